#include "fonda/os/FBloccoFile.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using FONDA::FBloccoFile;
using Nivara::Test::TestFolder;

TEST(FBloccoFile, ALockTakenByAnotherProcessIsBusyUntilThatProcessEnds)
{
    TestFolder dir;
    const QString path = dir.File("slot.lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        FBloccoFile held;
        QString reason;
        const char ok = held.Prova(path, reason) == FBloccoFile::Esito::Preso ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    FBloccoFile mine;
    QString reason;
    EXPECT_EQ(mine.Prova(path, reason), FBloccoFile::Esito::Occupato);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(mine.Preso());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.Prova(path, reason), FBloccoFile::Esito::Preso);
    EXPECT_TRUE(mine.Preso());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FBloccoFile, AChildStartedWhileHeldDoesNotKeepTheLock)
{
    TestFolder dir;
    const QString path = dir.File("slot.lock");
    FBloccoFile first;
    QString reason;
    ASSERT_EQ(first.Prova(path, reason), FBloccoFile::Esito::Preso);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    first.Lascia();
    FBloccoFile second;
    EXPECT_EQ(second.Prova(path, reason), FBloccoFile::Esito::Preso) << "the child inherited the lock";
    child.kill();
    child.waitForFinished();
}

TEST(FBloccoFile, ALinkInThePlaceOfTheFileIsRefused)
{
    TestFolder dir;
    const QString target = dir.File("altrove");
    const QString path = dir.File("slot.lock");
    ASSERT_TRUE(QFile::link(target, path));
    FBloccoFile lock;
    QString reason;
    EXPECT_EQ(lock.Prova(path, reason), FBloccoFile::Esito::Errore);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(QFile::exists(target)) << "nothing made at the link's target";
}
