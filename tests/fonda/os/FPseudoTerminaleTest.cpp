#include "fonda/os/FProcessi.h"
#include "fonda/os/FPseudoTerminale.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using FONDA::FProcessi;
using FONDA::FPseudoTerminale;
using FONDA::FSveglia;

namespace {

// Everything the child writes until its terminal closes (or the sveglia rings).
QByteArray TuttoIlTesto(const FPseudoTerminale& pty, const FSveglia& sveglia)
{
    QByteArray testo;
    char buffer[4096];
    while (pty.Attendi(sveglia) == FSveglia::Esito::Pronto) {
        const int letti = pty.Leggi(buffer, sizeof buffer);
        if (letti > 0)
            testo.append(buffer, letti);
        else if (letti == 0 || (errno != EAGAIN && errno != EINTR))
            break; // EIO: the child's side is closed
    }
    return testo;
}

bool Vivo(std::int64_t pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

TEST(FPseudoTerminale, TheChildRunsOnItsOwnTerminalWithTheGivenSizeEnvironmentAndFolder)
{
    Nivara::Test::TestFolder cartella;
    QString motivo;
    const std::shared_ptr<FPseudoTerminale> pty = FPseudoTerminale::Apri(&motivo);
    ASSERT_TRUE(pty) << motivo.toStdString();
    EXPECT_TRUE(pty->Schiavo().startsWith("/dev/"));
    pty->Finestra(91, 17);
    FSveglia sveglia;
    ASSERT_TRUE(sveglia.Apri());

    std::int64_t pid = -1;
    const QByteArray script = "stty size; echo \"$PROVA\"; pwd; test -t 0 && echo terminale; "
                              "ps -o sid= -p $$ | tr -d ' '; exit 7";
    ASSERT_EQ(pty->Genera("sh", {"sh", "-c", script}, {"PROVA=valore", "PATH=/usr/bin:/bin"},
                          QFile::encodeName(cartella.Path()), &pid),
              0);
    ASSERT_GT(pid, 0);
    const QByteArray testo = TuttoIlTesto(*pty, sveglia);
    EXPECT_TRUE(testo.contains("17 91")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("valore")) << testo.toStdString();
    EXPECT_TRUE(testo.contains(QFile::encodeName(cartella.Path()))) << testo.toStdString();
    EXPECT_TRUE(testo.contains("terminale")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("\r\n" + QByteArray::number(pid) + "\r\n")) << testo.toStdString(); // its own session
    EXPECT_EQ(FProcessi::Attendi(pid), 7);
    EXPECT_EQ(FProcessi::Attendi(pid), -1); // reaped already
}

TEST(FPseudoTerminale, FailuresAreNumbersAndWakeUpsEndWaits)
{
    const std::shared_ptr<FPseudoTerminale> pty = FPseudoTerminale::Apri(nullptr);
    ASSERT_TRUE(pty);
    std::int64_t pid = -1;
    EXPECT_EQ(pty->Genera("/nessun/programma", {"x"}, {}, {}, &pid), ENOENT);
    EXPECT_EQ(pid, -1);

    FSveglia sveglia;
    ASSERT_TRUE(sveglia.Apri());
    sveglia.Suona();
    EXPECT_EQ(pty->Attendi(sveglia), FSveglia::Esito::Suonata);
    EXPECT_EQ(pty->ScriviTutto(sveglia, "x", 1), FSveglia::Scrittura::Fatta); // room: no wait needed
}

TEST(FProcessi, UccidiAlberoKillsTheChildAndWhatItStarted)
{
    const std::shared_ptr<FPseudoTerminale> pty = FPseudoTerminale::Apri(nullptr);
    ASSERT_TRUE(pty);
    std::int64_t pid = -1;
    // A grandchild that leaves the group: only the walk through descendants finds it.
    ASSERT_EQ(pty->Genera("sh", {"sh", "-c", "setsid sleep 60 & echo $!; sleep 60"}, FProcessi::Ambiente(), {}, &pid),
              0);
    FSveglia sveglia;
    ASSERT_TRUE(sveglia.Apri());
    QByteArray riga;
    char c = 0;
    while (!riga.endsWith('\n') && pty->Attendi(sveglia) == FSveglia::Esito::Pronto)
        if (pty->Leggi(&c, 1) == 1)
            riga.append(c);
    const std::int64_t nipote = riga.trimmed().toLongLong();
    ASSERT_GT(nipote, 0) << riga.toStdString();
    ASSERT_TRUE(Vivo(nipote));

    FProcessi::UccidiAlbero(pid);
    EXPECT_EQ(FProcessi::Attendi(pid), 128 + SIGKILL);
    for (int i = 0; i < 1000 && Vivo(nipote); ++i)
        ::usleep(10000); // reaped by init once killed
    EXPECT_FALSE(Vivo(nipote));
}

TEST(FProcessi, EseguibileAndTheEnvironment)
{
    Nivara::Test::TestFolder cartella;
    const QString file = cartella.File(QStringLiteral("f"));
    Nivara::Test::WriteAll(file, "#!/bin/sh\n");
    EXPECT_FALSE(FProcessi::Eseguibile(file));
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(FProcessi::Eseguibile(file));
    EXPECT_FALSE(FProcessi::Eseguibile(cartella.Path())); // a folder
    EXPECT_FALSE(FProcessi::Eseguibile(file + QChar(0)));
    EXPECT_FALSE(FProcessi::Eseguibile(QString()));

    ::setenv("NIVARA_PROVA_AMBIENTE", "a=b", 1);
    const std::vector<QByteArray> voci = FProcessi::Ambiente();
    EXPECT_NE(std::find(voci.begin(), voci.end(), QByteArray("NIVARA_PROVA_AMBIENTE=a=b")), voci.end());
    ::unsetenv("NIVARA_PROVA_AMBIENTE");
}
