// The primary selection through the X11 platform: a view in a process of its own on an Xvfb display the
// test starts (skipped where there is no Xvfb).
#include "VistaProva.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

using FONDA::RENDER::FTerminaleVista;
using Nivara::Test::VistaProva;

namespace {

class VistaPrimaria : public VistaProva {
protected:
    // What the process on the X display checks.
    void SulDisplay(FTerminaleVista& v);
};

void VistaPrimaria::SulDisplay(FTerminaleVista& v)
{
    VistaPrimaria& prova = *this;
    QByteArray& dati = dati_;
    QClipboard* appunti = QGuiApplication::clipboard();
    ASSERT_TRUE(appunti->supportsSelection());
    v.Terminale().Ricevi("ciao mondo\r\nseconda riga");

    // Dragging, double and triple clicking select into the primary selection; the clipboard stays.
    appunti->setText(QStringLiteral("negli appunti"));
    prova.Premi(0, 5);
    prova.Muovi(0, 9, Qt::LeftButton);
    prova.Rilascia(0, 9);
    EXPECT_EQ(appunti->text(QClipboard::Selection), "mondo");
    prova.Doppio(1, 1);
    EXPECT_EQ(appunti->text(QClipboard::Selection), "seconda");
    prova.Premi(1, 1);
    prova.Rilascia(1, 1);
    EXPECT_EQ(appunti->text(QClipboard::Selection), "seconda riga");
    EXPECT_EQ(appunti->text(), "negli appunti");

    // The middle button pastes the primary selection, Shift+Insert the clipboard.
    dati.clear();
    prova.Premi(2, 0, Qt::MiddleButton);
    prova.Rilascia(2, 0, Qt::MiddleButton);
    EXPECT_EQ(dati, "seconda riga");
    dati.clear();
    QTest::keyClick(&v, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(dati, "negli appunti");
    // Bracketed when the host asked.
    v.Terminale().Ricevi("\x1b[?2004h");
    dati.clear();
    prova.Premi(2, 0, Qt::MiddleButton);
    prova.Rilascia(2, 0, Qt::MiddleButton);
    EXPECT_EQ(dati, "\x1b[200~seconda riga\x1b[201~");
}

} // namespace

TEST_F(VistaPrimaria, LaSceltaVaNellaSelezionePrimariaEIlTastoCentraleLaIncolla)
{
    if (qEnvironmentVariableIsSet("NIVARA_PROVA_X11")) {
        FTerminaleVista& v = Vista(20, 4, 100);
        ASSERT_TRUE(Fuoco());
        SulDisplay(v);
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb non installato";
    // A display nobody uses.
    int numero = 120 + static_cast<int>(QCoreApplication::applicationPid() % 200);
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(numero)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(numero)))
        ++numero;
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(numero), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    const QString presa = QStringLiteral("/tmp/.X11-unix/X%1").arg(numero);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(presa) || server.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(server.state(), QProcess::Running) << server.readAllStandardError().toStdString();

    QProcess figlio;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ambiente.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(numero));
    ambiente.insert(QStringLiteral("NIVARA_PROVA_X11"), QStringLiteral("1"));
    figlio.setProcessEnvironment(ambiente);
    figlio.setProcessChannelMode(QProcess::MergedChannels);
    figlio.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=VistaPrimaria.LaSceltaVaNellaSelezionePrimariaEIlTastoCentraleLaIncolla")});
    const bool finito = figlio.waitForFinished(60000);
    if (!finito)
        figlio.kill();
    server.terminate();
    server.waitForFinished(5000);
    ASSERT_TRUE(finito);
    const QByteArray uscita = figlio.readAll();
    EXPECT_EQ(figlio.exitCode(), 0) << uscita.toStdString();
    EXPECT_TRUE(uscita.contains("[  PASSED  ] 1 test")) << uscita.toStdString();
}
