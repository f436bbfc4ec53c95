#include "fonda/os/FErroriSistema.h"
#include "fonda/settings/FSettings.h"
#include "SettingsTestSupport.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using FONDA::FSettings;
using FLogLevel = FONDA::FLog::Notice;
using Nivara::Test::Eventually;
using Nivara::Test::LogWatch;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;
using namespace std::chrono_literals;

namespace {

// Counts the saves of one file: each one renames a ".tmp" over it.
class SaveCounter {
public:
    // The watch is on the folder because a rename puts a new inode under the name, and a watch on
    // the old file would not follow it.
    SaveCounter(const QString& folder, const QString& name) : name_(QFile::encodeName(name))
    {
        // Non-blocking mode lets Count stop when no event is waiting instead of hanging in read.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO);
    }
    ~SaveCounter() { ::close(fd_); }

    // Drains the waiting events and returns the total since construction, so calling it again does
    // not start from zero.
    int Count()
    {
        // The kernel writes whole event records here, and reading them through the struct needs
        // its alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return count_;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name)
                    ++count_;
                // Records vary in length: a fixed header, then len bytes holding the name and its
                // padding.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int count_ = 0;
};

TEST(SettingsSave, DefaultIsSavedAfterTheDelay)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    auto store = FSettings::Open(path);
    EXPECT_EQ(store->SaveDelay(), 500);
    store->SetSaveDelay(1500);
    EXPECT_EQ(store->GetInt("a.b", 5), 5);
    EXPECT_FALSE(QFileInfo::exists(path)) << "not written right after the change";
    ASSERT_TRUE(Eventually([&] { return QFileInfo::exists(path); }));
    EXPECT_EQ(ReadAll(path), "[a]\nb = 5\n");
    EXPECT_FALSE(store->Dirty());
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
}

// Changes closer together than the delay push the save back: one write, after the last.
TEST(SettingsSave, ChangesWithinTheDelayMakeOneWrite)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    SaveCounter saves(folder.Path(), "nivara.ini");
    auto store = FSettings::Open(path);
    store->SetSaveDelay(1000);
    for (int i = 1; i <= 6; ++i) {
        // The changes come 250 ms apart, well inside the 1000 ms delay, so each pushes the save
        // back. The last falls at about 1250 ms and the write at about 2250 ms.
        store->Change("a.n", i);
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(Eventually([&] { return saves.Count() > 0; }));
    // Longer than the delay, so a second save still on its way would be counted.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(saves.Count(), 1);
    EXPECT_EQ(ReadAll(path), "[a]\nn = 6\n");
}

TEST(SettingsSave, DirectSaveCancelsTheTimer)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    SaveCounter saves(folder.Path(), "nivara.ini");
    auto store = FSettings::Open(path);
    store->SetSaveDelay(100);
    store->Change("a", 1);
    store->Save();
    // Nothing has changed since the first save, so this one must not write again.
    store->Save();
    // Six times the delay: a timer left armed by Change would have fired by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(saves.Count(), 1);
}

TEST(SettingsSave, FailedTimerSaveIsLoggedAndStaysDirty)
{
    TestFolder folder;
    WriteAll(folder.File("file"), "not a folder");
    // The parent of this path is an ordinary file, so the save fails for every user, root
    // included.
    const QString path = folder.File("file/nivara.ini");
    const LogWatch log;
    auto store = FSettings::Open(path);
    store->SetSaveDelay(0);
    store->Change("a", 1);
    const QString prefix = "cannot save the settings " + path + ": ";
    // Only the start of the message is compared, because the reason after it comes from the
    // failure itself.
    ASSERT_TRUE(Eventually([&] { return log.CountStarting(FLogLevel::Error, prefix) == 1; }));
    EXPECT_TRUE(store->Dirty());
    store->Change("a", 2); // arms the save again
    ASSERT_TRUE(Eventually([&] { return log.CountStarting(FLogLevel::Error, prefix) == 2; }));
    EXPECT_THROW(store->Save(), std::runtime_error) << "a direct save reports to its caller";
    // The store is still dirty, and with auto save on its destruction would try the save once
    // more.
    store->SetAutoSave(false);
}

// A small file system of its own, filled to the last block: the real "No space left on device".
class FullDisk {
public:
    explicit FullDisk(const QString& mountPoint) : at_(mountPoint)
    {
        QDir().mkpath(at_);
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", at_}) == 0;
        if (!mounted_)
            return;
        QFile filler(at_ + "/filler");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ~FullDisk()
    {
        if (mounted_)
            QProcess::execute("umount", {"-l", at_});
    }
    bool Mounted() const { return mounted_; }
    void Free() { QFile::remove(at_ + "/filler"); }

private:
    QString at_;
    bool mounted_ = false;
};

TEST(SettingsSave, SaveThatMissedTheDiskIsToldAndRetried)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TestFolder folder;
    FullDisk disk(folder.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QString path = folder.File("disk/nivara.ini");
    const QString full = FONDA::FErroriSistema::Testo(ENOSPC);

    std::mutex lock;
    std::vector<QString> told;
    auto store = FSettings::Open(path);
    store->SetSaveFailed([&](const QString& reason) {
        std::lock_guard guard(lock);
        told.push_back(reason);
    });
    store->SetSaveDelay(0);
    // The delayed save, and a change made while it is pending (coalesced into the same save).
    store->Change("connessione.a.host", "127.0.0.1");
    store->Change("connessione.a.numero", 2323);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return !told.empty();
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(told.front().contains(full)) << told.front().toStdString();
    }
    ASSERT_TRUE(store->SaveError());
    EXPECT_TRUE(store->SaveError()->contains(full));
    EXPECT_TRUE(store->Dirty());
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing half-written";
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    // A direct save while the disk is still full says why, even with nothing new to write.
    store->SetAutoSave(false);
    try {
        store->Save();
        ADD_FAILURE() << "a save that did not reach the disk reported success";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(full)) << e.what();
    }

    // Room again: the next save writes everything the failed ones held.
    disk.Free();
    store->Save();
    EXPECT_FALSE(store->SaveError());
    EXPECT_FALSE(store->Dirty());
    EXPECT_EQ(ReadAll(path), "[connessione.a]\nhost = 127.0.0.1\nnumero = 2323\n");
}

TEST(SettingsSave, PermissionsAreUserOnlyOrKept)
{
    TestFolder folder;
    const QString fresh = folder.File("fresh.ini");
    const QString kept = folder.File("kept.ini");
    WriteAll(kept, "a = 0\n");
    // The mode 0640 differs from the 0600 of a new file, so the check can tell a kept mode from a
    // default one.
    ASSERT_EQ(chmod(QFile::encodeName(kept).constData(), 0640), 0);
    for (const QString& path : {fresh, kept}) {
        auto store = FSettings::Open(path);
        store->Change("a", 1);
        store->Save();
    }
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(fresh).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(kept), "a = 1\n");
}

TEST(SettingsSave, StaleTemporaryFileIsReplaced)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    // Opening this dangling link for writing would follow it to a folder that does not exist, so
    // the save works only if the link itself is replaced.
    ASSERT_EQ(symlink("/nonexistent/elsewhere", QFile::encodeName(path + ".tmp").constData()), 0);
    auto store = FSettings::Open(path);
    store->Change("a", 1);
    store->Save();
    EXPECT_EQ(ReadAll(path), "a = 1\n");
    EXPECT_FALSE(QFileInfo(path + ".tmp").isSymLink());
}

TEST(SettingsSave, DestroyedStoreSavesWhatIsPending)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    auto store = FSettings::Open(path);
    // With ten minutes to go the timer cannot be what saves; the write has to come from the
    // destruction.
    store->SetSaveDelay(600000);
    store->Change("a", 1);
    store.reset();
    EXPECT_EQ(ReadAll(path), "a = 1\n");
}

// Stores come and go while their timers fire: no save may reach a destroyed store.
TEST(SettingsSave, StoresDestroyedWhileTimersFire)
{
    TestFolder folder;
    for (int i = 0; i < 200; ++i) {
        auto store = FSettings::Open(folder.File("s" + QString::number(i % 4) + ".ini"));
        // Delays of 0 to 2 ms against lifetimes of about 0 to 2 ms make some timers fire before
        // the destruction, some after it and some close to it.
        store->SetSaveDelay(i % 3);
        store->Change("n", i);
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 5)));
    }
    auto last = FSettings::Open(folder.File("s3.ini"));
    // The last round has i = 199, and 199 % 4 is 3, so s3.ini must end with 199 whether the timer
    // or the destructor saved it.
    EXPECT_EQ(last->GetInt("n", -1), 199);
}

TEST(SettingsSave, ManyThreadsChangeOneStore)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    auto store = FSettings::Open(path);
    store->SetSaveDelay(1);
    // Each callback runs on the thread that made the change, so several may count at once.
    std::atomic<int> callbacks{0};
    store->SetChanged([&](const QString&) { ++callbacks; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                store->Change("t" + QString::number(t) + ".n", i);
                store->GetInt("t" + QString::number(t) + ".m", i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    store->Save();
    // Four threads with 200 new values each give 800. The reads of ".m" add nothing, since a
    // written default is no change for the callback.
    EXPECT_EQ(callbacks.load(), 800);
    auto check = FSettings::Open(path);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(check->GetInt("t" + QString::number(t) + ".n", -1), 199);
        // The first read stores its default 0 and the later ones find it, so larger defaults leave
        // no trace.
        EXPECT_EQ(check->GetInt("t" + QString::number(t) + ".m", -1), 0);
    }
    check->SetAutoSave(false);
}

} // namespace
