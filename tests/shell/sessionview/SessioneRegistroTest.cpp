// The session log and the line times as the user drives them: the dialog, the name in the status bar, the
// assistant's answers; the gutter kept per session.
#include "SessioneProva.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>

namespace Nivara::Test {
namespace {

TEST_F(SessioneProva, TheLogFromTheDialogShowsItsFileInTheStatusBarUntilItStops)
{
    settings->Change(QStringLiteral("registro.cartella"), cartella.File(QStringLiteral("registri")));
    SessioneTerminale& s = Nuova();
    auto* etichetta = s.findChild<QLabel*>(QStringLiteral("StatoRegistro"));
    ASSERT_TRUE(etichetta);
    EXPECT_FALSE(etichetta->isVisible());

    s.ChiediRegistro();
    auto* dialogo = s.findChild<QDialog*>(QStringLiteral("DialogoRegistro"));
    ASSERT_TRUE(dialogo);
    auto* formato = dialogo->findChild<QComboBox*>(QStringLiteral("FormatoRegistro"));
    auto* orari = dialogo->findChild<QCheckBox*>(QStringLiteral("OrariRegistro"));
    ASSERT_TRUE(formato && orari);
    EXPECT_TRUE(orari->isChecked());
    formato->setCurrentIndex(formato->findData(QStringLiteral("grezzo")));
    dialogo->accept();
    ASSERT_TRUE(s.Registrando());
    const QString file = s.FileRegistro();
    EXPECT_TRUE(etichetta->isVisible());
    EXPECT_EQ(etichetta->text(), QStringLiteral("registro: ") + QFileInfo(file).fileName());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Terminale %1_").arg(s.Id())));

    // The assistant's answers, each way; a second stop has nothing to stop.
    EXPECT_EQ(s.McpRegistra(false, QStringLiteral("testo"), true), QStringLiteral("ok: registro chiuso (0 byte)"));
    EXPECT_FALSE(etichetta->isVisible());
    EXPECT_EQ(s.McpRegistra(false, QStringLiteral("testo"), true),
              QStringLiteral("sessione %1: nessun registro in corso").arg(s.Id()));
    EXPECT_EQ(s.McpRegistra(true, QStringLiteral("binario"), true),
              QStringLiteral("formato non valido: binario (testo, grezzo o esadecimale)"));
    const QString risposta = s.McpRegistra(true, QStringLiteral("esadecimale"), false);
    EXPECT_EQ(risposta, QStringLiteral("ok: registro in ") + s.FileRegistro());
    // Started within the same second: a name of its own, the first file untouched.
    EXPECT_NE(s.FileRegistro(), file);
    EXPECT_TRUE(QFileInfo::exists(file));
    (void)s.FermaRegistro();
}

TEST_F(SessioneProva, TheLineTimesAreKeptPerSession)
{
    SessioneTerminale& s = Nuova();
    const int colonne = s.Terminale().Colonne();
    s.ImpostaOrariRighe(true);
    EXPECT_TRUE(s.OrariRighe());
    EXPECT_TRUE(s.Vista()->Orari());
    EXPECT_EQ(s.Terminale().Colonne(), colonne - 13);
    // The session's own grid size follows, as the connection's would.
    EXPECT_EQ(s.ColonneVista(), colonne - 13);
    SessioneTerminale altra(*settings, std::nullopt);
    EXPECT_FALSE(altra.OrariRighe());
    s.ImpostaOrariRighe(false);
    EXPECT_EQ(s.Terminale().Colonne(), colonne);
    altra.Termina();
}

} // namespace
} // namespace Nivara::Test
