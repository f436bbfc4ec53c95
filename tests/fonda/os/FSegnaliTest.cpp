#include "fonda/os/FFileAccodato.h"
#include "fonda/os/FSegnaliArresto.h"
#include "fonda/os/FSegnaliFatali.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <functional>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using FONDA::FFileAccodato;
using FONDA::FSegnaliArresto;
using FONDA::FSegnaliFatali;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "nivara_fonda_os_file_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // for the whole test process
    return *QCoreApplication::instance();
}

// Runs the event loop until the condition holds (a generous limit keeps a broken test from hanging).
bool Until(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        App().processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

bool DefaultAction(int signal)
{
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

} // namespace

TEST(FSegnaliArresto, StopSignalsArriveOnTheEventLoopAlsoThoseBeforeIt)
{
    App();
    FSegnaliArresto::Prepara();
    // Before any receiver: the signal must wait for it instead of ending the process.
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    std::vector<int> got;
    {
        FSegnaliArresto receiver([&](int signal) { got.push_back(signal); });
        ASSERT_TRUE(Until([&] { return got.size() == 1; }));
        EXPECT_EQ(got[0], SIGINT);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(Until([&] { return got.size() == 2; }));
        EXPECT_EQ(got[1], SIGTERM);
        EXPECT_FALSE(DefaultAction(SIGHUP));
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_TRUE(DefaultAction(signal)) << signal;
}

namespace {

void LastWords(const char* name)
{
    FFileAccodato::ScriviDaSegnale("fatal ", 6);
    int n = 0;
    while (name[n] != '\0')
        ++n;
    FFileAccodato::ScriviDaSegnale(name, n);
    FFileAccodato::ScriviDaSegnale("\n", 1);
}

} // namespace

TEST(FSegnaliFataliDeathTest, TheHandlerWritesItsLineAndTheSignalStillEndsTheProcess)
{
    // Forked, not run again: the child must write into this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TestFolder dir;
    const QString path = dir.File("ultime.log");
    EXPECT_EXIT(
        {
            FFileAccodato file;
            std::error_code error;
            if (!file.Apri(path, 0644, error))
                ::_exit(3);
            file.Scrivi("prima\n", 6);
            file.PerISegnali();
            FSegnaliFatali::Installa(LastWords);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(ReadAll(path), "prima\nfatal SIGSEGV\n");
}

TEST(FFileAccodato, AClosedFileIsForgottenBySignalsAndEveryWriteGoesToTheEnd)
{
    TestFolder dir;
    const QString path = dir.File("log");
    std::error_code error;
    FFileAccodato a;
    FFileAccodato b;
    ASSERT_TRUE(a.Apri(path, 0644, error));
    ASSERT_TRUE(b.Apri(path, 0644, error));
    EXPECT_TRUE(a.Scrivi("uno\n", 4));
    EXPECT_TRUE(b.Scrivi("due\n", 4));
    EXPECT_TRUE(a.Scrivi("tre\n", 4));
    EXPECT_EQ(a.Dimensione(), 12);
    a.PerISegnali();
    a.Chiudi();
    FFileAccodato::ScriviDaSegnale("perso\n", 6);
    EXPECT_EQ(ReadAll(path), "uno\ndue\ntre\n");

    EXPECT_FALSE(a.Apri(dir.File("manca/log"), 0644, error));
    EXPECT_EQ(error.value(), ENOENT);
    EXPECT_FALSE(a.Scrivi("x", 1));
}

// A log an older build made readable by others gets the access asked for when opened again.
TEST(FFileAccodato, AnOwnFileOpenToOthersIsNarrowedToWhatIsAsked)
{
    TestFolder folder;
    const QString path = folder.File("nivara.log");
    Nivara::Test::WriteAll(path, "prima\n");
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    FFileAccodato file;
    std::error_code errore;
    ASSERT_TRUE(file.Apri(path, 0600, errore)) << errore.message();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(path), "prima\n");
}
