// A local program under the pseudo-terminal in a shown session: it starts in the record's folder with the
// view's size, hears every resize of the window, and its end is a lost connection told with its exit code.

#include "SessioneProva.h"

#include "connections/record/Tipi.h"
#include "shell/session/PreferenzeTerminale.h"

#include <QDir>

namespace Nivara {
namespace {

using Test::SessioneProva;

TEST_F(SessioneProva, ALocalProgramRunsInItsFolderAtTheViewsSizeHearsResizesAndTellsItsExitCode)
{
    Nivara::Test::TestFolder cartella;
    Connessione c;
    c.Nome = "locale";
    c.Tipo = Tipi::Locale;
    c.Programma = "sh";
    c.Argomenti = "-c \"trap 'echo misura $(stty size)' WINCH; echo qui $(pwd); echo misura $(stty size); "
                  "until read a; do :; done; exit 3\"";
    c.Cartella = cartella.Path();
    c.Salva(*settings);

    SessioneTerminale& s = Nuova();
    ASSERT_EQ(s.Connetti("locale"), std::nullopt);
    const FONDA::RENDER::FTerminale& t = s.Terminale();
    EXPECT_TRUE(SulloSchermo("qui " + QDir(cartella.Path()).canonicalPath())) << Schermo().toStdString();
    EXPECT_TRUE(SulloSchermo(QStringLiteral("misura %1 %2").arg(t.Righe()).arg(t.Colonne()))) << Schermo().toStdString();

    finestra->resize(600, 300);
    ASSERT_TRUE(Entro([&] { return t.Colonne() < 80; }));
    EXPECT_TRUE(SulloSchermo(QStringLiteral("misura %1 %2").arg(t.Righe()).arg(t.Colonne()))) << Schermo().toStdString();

    EXPECT_EQ(s.McpInvia("", true), "ok, mandati 1 byte");
    EXPECT_TRUE(SulloSchermo("[processo uscito con codice 3]")) << Schermo().toStdString();
    ASSERT_TRUE(Entro([&] { return !s.Connessa(); }));
    EXPECT_EQ(s.TestoStato(), Prefisso() + "processo uscito con codice 3");
    EXPECT_EQ(Schermo().count("[processo uscito con codice 3]"), 1);
    EXPECT_TRUE(s.TitoloAutomatico().contains("locale")) << s.TitoloAutomatico().toStdString();
}

TEST_F(SessioneProva, ChangedPreferencesReachAnOpenSessionAndAShorterScrollbackDropsTheOldestRows)
{
    SessioneTerminale& s = Nuova();
    FONDA::RENDER::FTerminaleVista* vista = s.Vista();
    {
        QByteArray righe;
        for (int i = 0; i < 3000; ++i)
            righe += "riga " + QByteArray::number(i) + "\r\n";
        vista->Terminale().Ricevi(righe);
    }
    ASSERT_GE(vista->Terminale().RigheStorico(), 2900);
    QString restera;
    {
        std::lock_guard blocco(vista->Terminale().Blocco);
        restera = vista->Terminale().RigaStorico(vista->Terminale().RigheStorico() - 1000)->Testo();
    }

    PreferenzeTerminale p = PreferenzeTerminale::Leggi(*settings);
    PreferenzeTerminale prima = p;
    p.Storico = 1000;
    p.Scrivi(*settings, prima);
    PreferenzeTerminale::Annuncia();
    {
        std::lock_guard blocco(vista->Terminale().Blocco);
        EXPECT_EQ(vista->Terminale().RigheStorico(), 1000);
        EXPECT_EQ(vista->Terminale().RigaStorico(0)->Testo(), restera);
        EXPECT_TRUE(vista->Terminale().Incoerenza().isEmpty()) << vista->Terminale().Incoerenza().toStdString();
    }

    prima = p;
    p.Interlinea = 1.3;
    p.FormaCursore = PreferenzeTerminale::Cursore::Sottolineato;
    p.F2 = true;
    p.Scrivi(*settings, prima);
    PreferenzeTerminale::Annuncia();
    EXPECT_EQ(vista->Interlinea(), 1.3);
    EXPECT_EQ(vista->CodiceCursore(), 4);
    EXPECT_EQ(vista->TastiLasciati(), QList<int>{Qt::Key_F2});
    EXPECT_EQ(vista->Terminale().MassimoStorico(), 1000);
}

} // namespace
} // namespace Nivara
