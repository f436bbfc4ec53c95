#include "fonda/lock/FNamedLock.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using FONDA::FNamedLock;
using Nivara::Test::TestFolder;

TEST(FNamedLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    TestFolder dir;
    FNamedLock a, b;
    ASSERT_TRUE(a.TryAcquire(dir.Path(), "NIVARA_LOG_u_1"));
    EXPECT_FALSE(b.TryAcquire(dir.Path(), "NIVARA_LOG_u_1"));
    EXPECT_TRUE(b.Errore().isEmpty()) << "a held lock is not an error";
    EXPECT_TRUE(b.TryAcquire(dir.Path(), "NIVARA_LOG_u_2"));
    a.Release();
    EXPECT_TRUE(b.TryAcquire(dir.Path(), "NIVARA_LOG_u_1"));

    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(dir.File("NIVARA_LOG_u_1.lock")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FNamedLock, ALockOfAnEndedProcessIsFreeAgain)
{
    TestFolder dir;
    // The child writes one byte after its attempt, so the parent doesn't try the lock before the
    // child has it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        FNamedLock held;
        const char ok = held.TryAcquire(dir.Path(), "slot") ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    FNamedLock mine;
    EXPECT_FALSE(mine.TryAcquire(dir.Path(), "slot"));
    // SIGKILL runs no destructors, so the lock can only come free through the end of the process;
    // waitpid makes sure that has happened.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.TryAcquire(dir.Path(), "slot"));
    close(ready[0]);
    close(ready[1]);
}

TEST(FNamedLock, ASymbolicLinkIsNotFollowed)
{
    TestFolder dir;
    const QString target = dir.File("elsewhere");
    // The link dangles on purpose: an open that followed it and created the file would leave a
    // visible target.
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.File("slot.lock")).constData()), 0);
    FNamedLock lock;
    EXPECT_FALSE(lock.TryAcquire(dir.Path(), "slot"));
    EXPECT_FALSE(lock.Errore().isEmpty());
    EXPECT_FALSE(QFile::exists(target)) << "the link's target must not be created";
}

TEST(FNamedLock, RuntimeFolderNeedsAPrivateDirectory)
{
    TestFolder dir;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";

    chmod(QFile::encodeName(dir.Path()).constData(), 0700);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.Path()).constData(), 1);
    EXPECT_EQ(FNamedLock::RuntimeFolder("/fallback"), dir.Path());

    chmod(QFile::encodeName(dir.Path()).constData(), 0777);
    EXPECT_EQ(FNamedLock::RuntimeFolder("/fallback"), "/fallback") << "a folder others can write is not used";

    chmod(QFile::encodeName(dir.Path()).constData(), 0700);
    const QString link = dir.Path() + ".link";
    ASSERT_TRUE(QFile::link(dir.Path(), link));
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(link).constData(), 1);
    EXPECT_EQ(FNamedLock::RuntimeFolder("/fallback"), "/fallback") << "a link to a private folder is not the folder";
    QFile::remove(link);

    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(FNamedLock::RuntimeFolder("/fallback"), "/fallback");
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}
