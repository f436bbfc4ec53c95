// The main window with the voice: the Voice menu that follows the voice client and the server's answer,
// its switches, the settings window reconfiguring the client, and the sessions' voice end to end against
// a stand-in voice server: spoken notices, Shift+F7, and a held-F8 dictation typed into a real connection.

#include "FinestraProva.h"

#include "fui/kit/FAva.h"
#include "shell/windows/FinestraImpostazioni.h"
#include "shell/windows/FinestraTerminale.h"
#include "terminal/view/FTerminaleVista.h"
#include "voice/features/Voce.h"
#include "voice/client/ServerCantor.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace Nivara {
namespace {

using Test::Ascolto;
using Test::Capo;
using Test::FinestraProva;
using Test::RichiestaRicevuta;
using Test::RispostaCantor;
using Test::ServerCantor;

const QString kCollegato = QStringLiteral("CANTOR collegato");
const QString kNonRisponde = QStringLiteral("CANTOR non risponde (cantor serve?)");

QAction* VoceDi(QMenu* menu, const QString& testo)
{
    for (QAction* voce : menu->actions())
        if (voce->text().section(u'\t', 0, 0) == FUI::FAva::Mnemonic(testo))
            return voce;
    return nullptr;
}

class FinestraVoce : public FinestraProva {
protected:
    // A stand-in voice server whose event stream stays open, and the settings that point at it.
    void Cantor()
    {
        server = std::make_unique<ServerCantor>();
        RispostaCantor eventi;
        eventi.flusso = true;
        eventi.restaAperto = true;
        server->Imposta("/v1/voce/eventi?livello=0", eventi);
        Risposta("/v1/voce/parla", R"({"id":"u1"})");
        Risposta("/v1/voce/zitto", R"({"zittite":1})");
        settings->Change("cantor.attivo", true);
        settings->Change("cantor.indirizzo", QString::fromStdString(server->Base()));
    }
    void Risposta(const std::string& percorso, const std::string& corpo)
    {
        RispostaCantor r;
        r.corpo = corpo;
        server->Imposta(percorso, r);
    }

    // The texts asked to be spoken, in order.
    QStringList Detti() const
    {
        QStringList detti;
        for (const RichiestaRicevuta& r : server->Richieste())
            if (r.percorso == "/v1/voce/parla")
                detti << QJsonDocument::fromJson(QByteArray::fromStdString(r.corpo)).object().value("testo").toString();
        return detti;
    }

    bool Detto(const QString& testo) const
    {
        return Entro([&] { return Detti().contains(testo); });
    }

    // What the peer receives until it ends with fine, read without blocking the UI thread.
    static QByteArray ArrivaFino(const Capo& capo, const QByteArray& fine)
    {
        QByteArray dati;
        Entro([&] {
            char buffer[256];
            const ssize_t letti = ::recv(capo.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (letti > 0)
                dati.append(buffer, letti);
            return dati.endsWith(fine);
        });
        return dati;
    }

    FinestraImpostazioni* Impostazioni(FinestraPrincipale& f, QMenu* menu, const QString& voce)
    {
        VoceDi(menu, voce)->trigger();
        auto* w = f.findChild<FinestraImpostazioni*>();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }

    void TearDown() override
    {
        FinestraProva::TearDown();
        // The dropped client is disposed on a background task: done before its server goes.
        EXPECT_TRUE(Voce::AttendiCompiti(10000));
        server.reset();
    }

    std::unique_ptr<ServerCantor> server;
};

TEST_F(FinestraVoce, WithoutTheVoiceTheMenuIsHiddenAndTheSessionsHaveNoVoice)
{
    FinestraPrincipale& f = Mostra();
    ASSERT_NE(f.MenuVoce(), nullptr);
    EXPECT_FALSE(f.MenuVoce()->menuAction()->isVisible());
    EXPECT_EQ(SessioneTerminale::Voce(), nullptr);
    // Shift+F7 is not taken from the terminal for a voice that is not there.
    EXPECT_FALSE(VoceDi(f.MenuVoce(), "_Zitto")->isEnabled());

    // The file menu: the settings between two dividers, before "Esci".
    QMenu* file = f.BarraMenu()->actions().front()->menu();
    QStringList testi;
    for (QAction* voce : file->actions())
        testi << voce->text().section(u'\t', 0, 0);
    const qsizetype i = testi.indexOf(FUI::FAva::Mnemonic("_Impostazioni…"));
    ASSERT_GT(i, 0);
    ASSERT_EQ(i + 2, testi.size() - 1);
    EXPECT_EQ(testi[i - 1], "");
    EXPECT_EQ(testi[i - 2], FUI::FAva::Mnemonic("Collega _Claude (Code e Desktop)…"));
    EXPECT_EQ(testi[i + 1], "");
    EXPECT_EQ(testi[i + 2], FUI::FAva::Mnemonic("_Esci"));
}

TEST_F(FinestraVoce, TheVoiceMenuFollowsTheClientAndTheServer)
{
    Cantor();
    FinestraPrincipale& f = Mostra();
    QMenu* menu = f.MenuVoce();
    EXPECT_TRUE(menu->menuAction()->isVisible());
    EXPECT_NE(SessioneTerminale::Voce(), nullptr);

    // After the macro menu, before "?".
    const QList<QAction*> barra = f.BarraMenu()->actions();
    const qsizetype posto = barra.indexOf(menu->menuAction());
    ASSERT_GT(posto, 0);
    EXPECT_EQ(barra[posto - 1]->text(), FUI::FAva::Mnemonic("M_acro"));
    EXPECT_EQ(barra[posto + 1]->text(), FUI::FAva::Mnemonic("_?"));

    QStringList testi;
    for (QAction* voce : menu->actions())
        testi << (voce == f.StatoVoce() ? QStringLiteral("(stato)") : voce->text());
    EXPECT_EQ(testi, QStringList({"(stato)", "", FUI::FAva::Mnemonic("_Leggi la selezione (o lo schermo)") + "\tF7",
                                  FUI::FAva::Mnemonic("_Zitto"),
                                  FUI::FAva::Mnemonic("_Detta: tieni premuto F8 (il testo va al terminale)"), "",
                                  FUI::FAva::Mnemonic("Leggi le _righe ricevute"),
                                  FUI::FAva::Mnemonic("_Avvisi vocali"),
                                  FUI::FAva::Mnemonic("_Invio dopo la dettatura"), "",
                                  FUI::FAva::Mnemonic("_Impostazioni CANTOR…")}));
    EXPECT_FALSE(f.StatoVoce()->isEnabled());
    EXPECT_FALSE(VoceDi(menu, "_Detta: tieni premuto F8 (il testo va al terminale)")->isEnabled());
    EXPECT_EQ(VoceDi(menu, "_Zitto")->shortcut(), QKeySequence("Shift+F7"));
    EXPECT_TRUE(VoceDi(menu, "_Zitto")->isEnabled());

    // The status item follows the server: connected once its event stream is open, and back when it goes.
    EXPECT_TRUE(Entro([&] { return f.StatoVoce()->text() == kCollegato; }));
    server.reset();
    EXPECT_TRUE(Entro([&] { return f.StatoVoce()->text() == kNonRisponde; }));
    EXPECT_TRUE(menu->menuAction()->isVisible()) << "the client is still there";

    // Each switch shows its stored value and stores the new one.
    // The voice, which keeps them in memory, follows at once.
    struct Opzione {
        const char* testo;
        const char* chiave;
        bool predefinito;
        bool (*inVoce)();
    };
    for (const Opzione& o : {Opzione{"Leggi le _righe ricevute", "cantor.leggi_righe", false, &Voce::LeggiRighe},
                             Opzione{"_Avvisi vocali", "cantor.avvisi", true, &Voce::Avvisi},
                             Opzione{"_Invio dopo la dettatura", "cantor.invio_dettatura", true, &Voce::InvioDettatura}}) {
        QAction* voce = VoceDi(menu, o.testo);
        ASSERT_NE(voce, nullptr) << o.testo;
        EXPECT_TRUE(voce->isCheckable());
        EXPECT_EQ(voce->isChecked(), o.predefinito) << o.testo;
        EXPECT_EQ(o.inVoce(), o.predefinito) << o.chiave;
        voce->trigger();
        EXPECT_EQ(settings->GetBool(o.chiave, o.predefinito), !o.predefinito) << o.chiave;
        EXPECT_EQ(o.inVoce(), !o.predefinito) << o.chiave;
        voce->trigger();
        EXPECT_EQ(settings->GetBool(o.chiave, !o.predefinito), o.predefinito) << o.chiave;
        EXPECT_EQ(o.inVoce(), o.predefinito) << o.chiave;
    }
}

TEST_F(FinestraVoce, SavedSettingsReconfigureTheVoiceAndCancelledOnesDoNot)
{
    Cantor();
    FinestraPrincipale& f = Mostra();
    ASSERT_TRUE(Entro([&] { return f.StatoVoce()->text() == kCollegato; }));
    const auto salvate = [&] { return Log().count("impostazioni salvate"); };

    // Closed without saving: nothing changes.
    FinestraImpostazioni* w = Impostazioni(f, f.MenuVoce(), "_Impostazioni CANTOR…");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isModal());
    w->findChild<QCheckBox*>("attivo")->setChecked(false);
    w->close();
    Smaltisci();
    EXPECT_EQ(f.findChild<FinestraImpostazioni*>(), nullptr);
    EXPECT_EQ(salvate(), 0);
    EXPECT_TRUE(f.MenuVoce()->menuAction()->isVisible());

    // Saved with the voice off: the menu goes, and so does the sessions' voice.
    QMenu* file = f.BarraMenu()->actions().front()->menu();
    w = Impostazioni(f, file, "_Impostazioni…");
    ASSERT_NE(w, nullptr);
    w->findChild<QCheckBox*>("attivo")->setChecked(false);
    QTest::mouseClick(w->findChild<QPushButton*>("salva"), Qt::LeftButton);
    EXPECT_EQ(salvate(), 1);
    EXPECT_FALSE(f.MenuVoce()->menuAction()->isVisible());
    EXPECT_EQ(SessioneTerminale::Voce(), nullptr);
    EXPECT_FALSE(VoceDi(f.MenuVoce(), "_Zitto")->isEnabled());
    EXPECT_FALSE(FONDA::FSettings::Open(cartella.File("nivara.ini"))->GetBool("cantor.attivo", true));
}

TEST_F(FinestraVoce, NoticesShiftF7AndADictationGoThroughTheVoiceServer)
{
    Cantor();
    Risposta("/v1/voce/ascolta/inizio", R"({"id":"d7"})");
    // Recognised text with a control character and a line break in it.
    Risposta("/v1/voce/ascolta/fine", "{\"id\":\"d7\",\"testo\":\" ls -la\\u0007\\nfine \",\"secondi\":1.25}");
    Ascolto ascolto;
    Rete("eco", ascolto.Porta());
    FinestraPrincipale& f = Mostra();
    SessioneTerminale* s = f.Attiva();

    ASSERT_FALSE(s->Connetti("eco"));
    Capo capo = ascolto.Accetta();
    ASSERT_TRUE(capo.Valido());
    EXPECT_TRUE(Detto("connesso a eco"));

    // Held F8: the server's recognised text is typed, printable only, then Enter.
    s->Vista()->setFocus();
    QTest::keyPress(s->Vista(), Qt::Key_F8);
    EXPECT_TRUE(s->Dettatura());
    QTest::keyRelease(s->Vista(), Qt::Key_F8);
    EXPECT_EQ(ArrivaFino(capo, "\r"), "ls -la fine\r");
    EXPECT_EQ(server->Conta("/v1/voce/ascolta/inizio"), 1);
    EXPECT_EQ(server->Conta("/v1/voce/ascolta/fine"), 1);

    // Shift+F7 silences the server: the window's key, and the session's own in a window of its own.
    QTest::keyClick(s->Vista(), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_TRUE(server->Aspetta("/v1/voce/zitto", 1));
    f.Stacca(s);
    ASSERT_NE(f.Staccate().count(s), 0u);
    Attiva(f.Staccate().at(s));
    QTest::keyClick(s->Vista(), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_TRUE(server->Aspetta("/v1/voce/zitto", 2));

    // The peer goes away: the loss is spoken.
    capo.Chiudi();
    EXPECT_TRUE(Detto("connessione eco persa"));
    EXPECT_EQ(Detti().count("connesso a eco"), 1);
}

} // namespace
} // namespace Nivara
