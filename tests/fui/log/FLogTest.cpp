#include "fui/log/FLog.h"

#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using FUI::FLog;
using FUI::FLogEntry;
using FUI::FLogLevel;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;

namespace {

// Empty parts are skipped, so the newline that closes the last line does not count as one more
// line.
QStringList FileLines(const QString& path)
{
    return QString::fromUtf8(ReadAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

bool AnyContains(const QStringList& lines, const QString& text)
{
    for (const QString& line : lines)
        if (line.contains(text))
            return true;
    return false;
}

// Looks for the exact text, with no wait: entries are kept by the adding call itself, even when
// the log is not running.
bool InRecent(const QString& text)
{
    for (const auto& entry : FLog::Recent())
        if (entry->Text == text)
            return true;
    return false;
}

// Records what Written delivers.
class Recorder {
public:
    Recorder()
    {
        // The handler runs on the writing thread while the test reads from its own, so both sides
        // take lock_.
        id_ = FLog::SubscribeWritten([this](const FLogEntry& e) {
            std::lock_guard guard(lock_);
            texts_.append(e.Text);
        });
    }
    // The handler holds this, so it must not stay subscribed longer than the recorder lives.
    ~Recorder() { FLog::UnsubscribeWritten(id_); }
    QStringList Texts()
    {
        std::lock_guard guard(lock_);
        // Returns a copy made under the lock, so the caller can search it while more entries
        // arrive.
        return texts_;
    }

private:
    std::mutex lock_;
    QStringList texts_;
    int id_ = 0;
};

// Gives each test its own folder and puts the static settings of FLog back afterwards. A test that
// changes another setting must have it restored here too, or later tests in the same process will
// run with it.
class ProgramLog : public testing::Test {
protected:
    void SetUp() override { FLog::ConsoleEcho = false; }
    void TearDown() override
    {
        // Stop comes first, so that the file is finished before the limits change and before
        // folder is destroyed, which happens after TearDown.
        FLog::Stop();
        FLog::Threshold = static_cast<int>(FLogLevel::Info);
        FLog::ConsoleEcho = true;
        // 10 * 1024 * 1024 bytes.
        FLog::MaxFileBytes = 10485760;
        FLog::MaxFiles = 5;
        FLog::MaxRecent = 2000;
    }
    QString LogPath() const { return folder.File("logs/nivara.log"); }
    TestFolder folder;
};

// The text colour is the entry's own if it has one, else that of its level; Info has none, so its
// text stays in the default colour. A level past the last one, such as 9, is treated as Trace.
TEST(FLogEntry, TagsColoursAndLine)
{
    struct Case {
        int level;
        const char* tag;
        QRgb colour;
        std::optional<QRgb> textColour; // of an entry without its own colour
    } cases[] = {
        {0, "ERR", 0xffe03131, 0xffe03131}, {1, "WRN", 0xffe8890c, 0xffe8890c}, {2, "INF", 0xff1c7ed6, std::nullopt},
        {3, "DBG", 0xff868e96, 0xff868e96}, {4, "TRC", 0xffadb5bd, 0xffadb5bd}, {9, "TRC", 0xffadb5bd, 0xffadb5bd},
    };
    const QDateTime time(QDate(2025, 3, 1), QTime(9, 15, 2, 137));
    for (const Case& c : cases) {
        const auto level = static_cast<FLogLevel>(c.level);
        EXPECT_EQ(FLogEntry::Tag(level), QString::fromLatin1(c.tag));
        EXPECT_EQ(FLogEntry::LevelColor(level), c.colour);
        const FLogEntry plain(QStringLiteral("t"), 1, level, 1, time, std::nullopt);
        EXPECT_EQ(plain.TextColor(), c.textColour) << c.level;
        const FLogEntry own(QStringLiteral("t"), 1, level, 1, time, qRgb(1, 2, 3));
        EXPECT_EQ(own.TextColor(), std::optional<QRgb>(qRgb(1, 2, 3)));
        EXPECT_EQ(plain.ToString(), QStringLiteral("2025-03-01 09:15:02.137 ") + c.tag + QStringLiteral(" [1] t"));
    }
    // Small parts are padded to a fixed width: 7 ms becomes 007 and 5 minutes 05, while the thread
    // number is printed as it is.
    EXPECT_EQ(FLogEntry(QStringLiteral("connesso a «x»"), 1, FLogLevel::Info, 12, QDateTime(QDate(2025, 12, 31), QTime(23, 5, 9, 7)),
                        std::nullopt)
                  .ToString(),
              QStringLiteral("2025-12-31 23:05:09.007 INF [12] connesso a «x»"));
}

TEST_F(ProgramLog, StartLineOpensTheFileAndStopWritesEverything)
{
    FLog::Start(QStringLiteral("NIVARA"), QStringLiteral("1.2.3"), LogPath());
    EXPECT_TRUE(FLog::Running());
    EXPECT_EQ(FLog::FilePath(), LogPath());
    for (int i = 0; i < 500; ++i)
        FLog::Info(QStringLiteral("riga %1").arg(i));
    FLog::Stop(); // no Flush: Stop itself waits for the queue
    EXPECT_FALSE(FLog::Running());
    EXPECT_EQ(FLog::Pending(), 0);
    const QStringList lines = FileLines(LogPath());
    ASSERT_EQ(lines.size(), 501);
    const QRegularExpression start(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INF \[1\] === NIVARA 1\.2\.3 avviato su .+, .+, Qt 6\.\d+\.\d+, pid %1$)")
                                       .arg(getpid()));
    EXPECT_TRUE(start.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[500].endsWith(QStringLiteral(" INF [1] riga 499")));

    // A second run appends to the same file.
    FLog::Start(QStringLiteral("NIVARA"), QStringLiteral("1.2.3"), LogPath());
    FLog::Stop();
    EXPECT_EQ(FileLines(LogPath()).size(), 502);
}

TEST_F(ProgramLog, FileIsUtf8WithoutByteOrderMark)
{
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    FLog::Warning(QStringLiteral("àèìòù «porta» ✓"));
    FLog::Stop();
    // The raw bytes are checked, because decoding to a QString could hide a byte order mark.
    const QByteArray bytes = ReadAll(LogPath());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(QStringLiteral(" WRN [1] àèìòù «porta» ✓\n").toUtf8()));
}

// Levels grow with detail: Info is 2, Debug 3 and Trace 4. With the threshold at Info the two
// higher ones are dropped before they reach the recent list, the file or a handler.
TEST_F(ProgramLog, DebugEntryIsFoundNowhere)
{
    Recorder recorder;
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    FLog::Debug(QStringLiteral("debug-nascosto"));
    FLog::Add(FLogLevel::Trace, QStringLiteral("trace-nascosto"));
    FLog::Info(QStringLiteral("info-visibile"));
    // The recorder is filled by the writing thread, so its texts are complete only after this.
    ASSERT_TRUE(FLog::Flush(10000));
    FLog::Stop();
    const QStringList lines = FileLines(LogPath());
    for (const QString& hidden : {QStringLiteral("debug-nascosto"), QStringLiteral("trace-nascosto")}) {
        EXPECT_FALSE(AnyContains(lines, hidden));
        EXPECT_FALSE(InRecent(hidden));
        EXPECT_FALSE(recorder.Texts().contains(hidden));
    }
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("info-visibile")));
    EXPECT_TRUE(recorder.Texts().contains(QStringLiteral("info-visibile")));

    // A raised threshold lets Debug through.
    FLog::Threshold = static_cast<int>(FLogLevel::Debug);
    // The log is already stopped; the threshold decides about the recent list all the same.
    FLog::Debug(QStringLiteral("debug-ora-visibile"));
    EXPECT_TRUE(InRecent(QStringLiteral("debug-ora-visibile")));
}

TEST_F(ProgramLog, EntriesBeforeStartAreRecentButNotInTheFile)
{
    FLog::Info(QStringLiteral("prima-dello-start"));
    // Without a running log nothing is queued, so a later Start has no old entries to write.
    EXPECT_EQ(FLog::Pending(), 0);
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    FLog::Info(QStringLiteral("dopo-lo-start"));
    FLog::Stop();
    EXPECT_TRUE(InRecent(QStringLiteral("prima-dello-start")));
    const QStringList lines = FileLines(LogPath());
    EXPECT_FALSE(AnyContains(lines, QStringLiteral("prima-dello-start")));
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("dopo-lo-start")));
}

// 2001 entries against a limit of 2000 push out exactly one, so the list begins with "recente 2".
// Whatever earlier tests left behind is pushed out as well.
TEST_F(ProgramLog, RecentKeepsTheLast2000)
{
    for (int i = 1; i <= 2001; ++i)
        FLog::Info(QStringLiteral("recente %1").arg(i));
    const auto recent = FLog::Recent();
    ASSERT_EQ(recent.size(), 2000u);
    EXPECT_EQ(recent.front()->Text, QStringLiteral("recente 2"));
    EXPECT_EQ(recent.back()->Text, QStringLiteral("recente 2001"));
    // Numbers rise by one for each kept entry, with no gaps.
    for (std::size_t i = 1; i < recent.size(); ++i)
        ASSERT_EQ(recent[i]->Number, recent[i - 1]->Number + 1);
}

TEST_F(ProgramLog, RotationKeepsFiveFilesWithTheOldestInTheFourth)
{
    FLog::MaxFileBytes = 300;
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    const int count = 60; // about 4 lines a file: well over five rotations
    for (int i = 0; i < count; ++i)
        FLog::Info(QStringLiteral("voce %1 abcdefghijklmnopqrstuvwxyz").arg(i, 3, 10, QChar(u'0')));
    FLog::Stop();

    const QString dir = folder.File("logs");
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"nivara.1.log", "nivara.2.log", "nivara.3.log", "nivara.4.log", "nivara.log"}));
    // Oldest first: .4, .3, .2, .1, then the current file; together a run of entries that ends with the last.
    QStringList all;
    for (const char* name : {"nivara.4.log", "nivara.3.log", "nivara.2.log", "nivara.1.log"}) {
        const QString path = dir + u'/' + QString::fromLatin1(name);
        EXPECT_GE(QFile(path).size(), 300) << name;
        all += FileLines(path);
    }
    all += FileLines(LogPath());
    EXPECT_FALSE(AnyContains(all, QStringLiteral("=== N 1 avviato"))); // lost with the fifth rotation
    const QRegularExpression number(QStringLiteral(R"(voce (\d{3}) )"));
    int previous = -1;
    for (const QString& line : all) {
        const int n = number.match(line).captured(1).toInt();
        if (previous >= 0) {
            EXPECT_EQ(n, previous + 1) << line.toStdString();
        }
        previous = n;
    }
    EXPECT_EQ(previous, count - 1);
}

// With a limit of one there is no numbered file to move the old lines to, so they are lost and the
// same file starts again from empty.
TEST_F(ProgramLog, OneFileOnlyIsEmptiedInsteadOfRotated)
{
    FLog::MaxFileBytes = 200;
    FLog::MaxFiles = 1;
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    for (int i = 0; i < 20; ++i)
        FLog::Info(QStringLiteral("voce %1 abcdefghijklmnopqrstuvwxyz").arg(i));
    FLog::Stop();
    EXPECT_EQ(QDir(folder.File("logs")).entryList(QDir::Files), QStringList{"nivara.log"});
    EXPECT_LT(QFile(LogPath()).size(), 200);
}

TEST_F(ProgramLog, FailingWrittenHandlerDoesNotStopTheOthersOrTheFile)
{
    // One handler throws a std::exception and the other a plain int, so catching std::exception
    // alone would not be enough to keep the writing thread alive.
    const int failing = FLog::SubscribeWritten([](const FLogEntry&) { throw std::runtime_error("handler rotto"); });
    const int failingOther = FLog::SubscribeWritten([](const FLogEntry&) { throw 42; });
    Recorder recorder;
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    FLog::Error(QStringLiteral("errore-uno"));
    FLog::Error(QStringLiteral("errore-due"));
    ASSERT_TRUE(FLog::Flush(10000));
    FLog::Stop();
    FLog::UnsubscribeWritten(failing);
    FLog::UnsubscribeWritten(failingOther);
    EXPECT_TRUE(recorder.Texts().contains(QStringLiteral("errore-uno")));
    EXPECT_TRUE(recorder.Texts().contains(QStringLiteral("errore-due")));
    const QStringList lines = FileLines(LogPath());
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("ERR [1] errore-uno")));
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("ERR [1] errore-due")));
}

// No entry is added here: the start line itself is enough to call the handler.
TEST_F(ProgramLog, WrittenRunsOnTheThreadNamedFLog)
{
    std::mutex lock;
    QByteArray name;
    const int id = FLog::SubscribeWritten([&](const FLogEntry&) {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        std::lock_guard guard(lock);
        name = buffer;
    });
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), QString());
    ASSERT_TRUE(FLog::Flush(10000));
    FLog::UnsubscribeWritten(id);
    std::lock_guard guard(lock);
    EXPECT_EQ(name, "FLog");
}

// A handler may stop the log from the writing thread itself: nothing hangs and the log can start again.
TEST_F(ProgramLog, StopFromAWrittenHandler)
{
    const int id = FLog::SubscribeWritten([](const FLogEntry& e) {
        if (e.Text == QStringLiteral("ferma-qui"))
            FLog::Stop();
    });
    FLog::Start(QStringLiteral("N"), QStringLiteral("1"), LogPath());
    FLog::Info(QStringLiteral("ferma-qui"));
    ASSERT_TRUE(FLog::Flush(10000));
    EXPECT_FALSE(FLog::Running());
    FLog::UnsubscribeWritten(id);
    FLog::Start(QStringLiteral("N"), QStringLiteral("2"), LogPath());
    FLog::Stop();
    EXPECT_TRUE(AnyContains(FileLines(LogPath()), QStringLiteral("=== N 2 avviato")));
}

TEST_F(ProgramLog, StartFailsWhenTheFileCannotBeOpened)
{
    // A plain file stands where the path needs a folder, so opening fails whatever rights the user
    // has.
    Nivara::Test::WriteAll(folder.File("file"), "not a folder");
    EXPECT_THROW(FLog::Start(QStringLiteral("N"), QStringLiteral("1"), folder.File("file/nivara.log")),
                 std::runtime_error);
    EXPECT_FALSE(FLog::Running());
    // After a failed Start the log behaves as if it had never been started: entries are kept in
    // memory and none is queued.
    FLog::Info(QStringLiteral("ancora-in-memoria"));
    EXPECT_TRUE(InRecent(QStringLiteral("ancora-in-memoria")));
    EXPECT_EQ(FLog::Pending(), 0);
}

// The failure is added to the text as "text: message (type)", with the type name in readable form.
// For nested exceptions FailureText walks inwards and joins the parts with "; caused by: ".
TEST_F(ProgramLog, ErrorWithFailureCarriesMessageAndType)
{
    FLog::Error(QStringLiteral("apertura"), std::invalid_argument("porta mancante"));
    EXPECT_TRUE(InRecent(QStringLiteral("apertura: porta mancante (std::invalid_argument)")));
    try {
        try {
            throw std::runtime_error("interno");
        } catch (...) {
            std::throw_with_nested(std::logic_error("esterno"));
        }
    } catch (const std::exception& e) {
        // std::throw_with_nested throws a type of the library's own that derives from
        // std::logic_error, so the outer type name is not fixed and only the opening bracket is
        // checked.
        EXPECT_TRUE(FLog::FailureText(e).startsWith(QStringLiteral("esterno (")));
        EXPECT_TRUE(FLog::FailureText(e).endsWith(QStringLiteral("; caused by: interno (std::runtime_error)")));
    }
}

// Thread numbers are the log's own, not those of the system. A thread keeps its number for life,
// and the number is not given out again when it ends: b is greater than a1 although the first
// thread is already gone.
TEST(FLogThreadId, MainIsOneOthersGetTheirOwn)
{
    EXPECT_EQ(FLog::CurrentThreadId(), 1u);
    std::uint32_t a1 = 0, a2 = 0, b = 0;
    std::thread([&] {
        a1 = FLog::CurrentThreadId();
        a2 = FLog::CurrentThreadId();
    }).join();
    std::thread([&] { b = FLog::CurrentThreadId(); }).join();
    EXPECT_GE(a1, 2u);
    EXPECT_EQ(a1, a2);
    EXPECT_GT(b, a1);
    // Recent still holds entries of earlier tests, so only those with a higher number than this
    // are looked at.
    const std::int64_t mark = FLog::Recent().empty() ? 0 : FLog::Recent().back()->Number;
    std::uint32_t entryThread = 0;
    std::thread([&] {
        FLog::Warning(QStringLiteral("dal-thread"));
        entryThread = FLog::CurrentThreadId();
    }).join();
    for (const auto& entry : FLog::Recent())
        if (entry->Number > mark && entry->Text == QStringLiteral("dal-thread")) {
            EXPECT_EQ(entry->ThreadId, entryThread);
        }
}

// Runs the child program and returns how it ended; optionally with standard output a pipe nobody reads.
int RunChild(const QString& logPath, const char* mode, bool brokenStdout = false)
{
    const QByteArray path = QFile::encodeName(logPath);
    int fds[2] = {-1, -1};
    if (brokenStdout && pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child is meant to crash, so no core file should be left behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (brokenStdout) {
            // The child inherits both ends of the pipe. If it kept the reading end, its own writes
            // would still have a reader and would not fail.
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[1]);
        }
        // execl returns only when it fails. _exit then ends the child without running the exit
        // handlers copied from the test program.
        execl(NIVARA_UNHANDLED_CHILD, NIVARA_UNHANDLED_CHILD, path.constData(), mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (brokenStdout) {
        // The parent must drop its reading end too, or the pipe would not be broken for the child.
        close(fds[0]);
        close(fds[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw wait status, to be read with WIFSIGNALED, WIFEXITED and the like.
    return status;
}

// An uncaught exception ends in std::terminate and so in SIGABRT, on the main thread and on others
// alike. The log must write its line and still let the process die from the original signal, so
// that whoever started it sees the real cause.
TEST(FLogUnhandled, TheLastLineReachesTheFileBeforeTheEnd)
{
    struct Case {
        const char* mode;
        int signal;
        const char* line;
    } cases[] = {
        {"thread", SIGABRT, "ERR [2] unhandled exception (the program ends): boom on a thread (std::runtime_error)"},
        {"main", SIGABRT, "ERR [1] unhandled exception (the program ends): boom on main (std::logic_error)"},
        {"signal", SIGSEGV, "ERR [1] fatal signal SIGSEGV (the program ends)"},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        const QString log = folder.File("child/nivara.log");
        const int status = RunChild(log, c.mode);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.mode << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        const QStringList lines = FileLines(log);
        // The start line, the entry before the failure and one line for the failure: an abort
        // after an exception must not add a second line.
        ASSERT_EQ(lines.size(), 3) << c.mode << "\n" << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("INF [1] before the failure")));
        EXPECT_TRUE(lines[2].endsWith(QString::fromLatin1(c.line))) << lines[2].toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ERR )"))
                        .match(lines[2])
                        .hasMatch())
            << lines[2].toStdString();
    }
}

// Console errors are swallowed: a console that has gone away does not end the program.
TEST(FLogUnhandled, ClosedConsoleDoesNotEndTheProgram)
{
    TestFolder folder;
    const QString log = folder.File("nivara.log");
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. A
    // normal exit with 0 shows that neither the signal nor the write error ended the child, and
    // the file still has its entry.
    const int status = RunChild(log, "console", true);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(AnyContains(FileLines(log), QStringLiteral("INF [1] before the failure")));
}

} // namespace
