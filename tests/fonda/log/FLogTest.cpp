#include "fonda/log/FLog.h"

#include "support/TestFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using FONDA::FLog;
using FONDA::FLogFailure;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;

namespace {

const QString Esc = QString(QChar(0x1b));

// Collects what the log hands out: request texts, stamped lines and its own notices.
class Capture {
public:
    Capture()
    {
        request_ = FLog::SubscribeRequest([this](const QString& t) { Add(requests_, t); });
        after_ = FLog::SubscribeAfter([this](const QString& t) { Add(lines_, t); });
        FLog::SetDiagnosticWriter([this](const QString& t) { Add(notices_, t); });
    }
    ~Capture()
    {
        // Pending texts are delivered first, because the handlers and the writer hold this object
        // and must be gone before its lists are.
        FLog::Flush(10000);
        FLog::UnsubscribeRequest(request_);
        FLog::UnsubscribeAfter(after_);
        FLog::SetDiagnosticWriter({});
    }
    QStringList Requests() { return Get(requests_); }
    QStringList Lines() { return Get(lines_); }
    QStringList Notices() { return Get(notices_); }
    void ClearNotices()
    {
        std::lock_guard guard(lock_);
        notices_.clear();
    }

private:
    // One mutex covers all three lists, since handlers may append while the test thread reads. The
    // list is passed by reference and touched only under the lock.
    void Add(QStringList& list, const QString& text)
    {
        std::lock_guard guard(lock_);
        list.append(text);
    }
    // The copy is made under the lock, so a caller can go on using it while handlers append.
    QStringList Get(const QStringList& list)
    {
        std::lock_guard guard(lock_);
        return list;
    }
    std::mutex lock_;
    QStringList requests_, lines_, notices_;
    int request_ = 0;
    int after_ = 0;
};

// Every test starts from the defaults; the log itself is started once per process, as in the program.
class FondaLog : public testing::Test {
protected:
    void SetUp() override
    {
        // From the second test on, Start reports that it is ignored. The writer is silenced for
        // that one notice and then cleared, so it can't turn up among the notices a test compares.
        FLog::SetDiagnosticWriter([](const QString&) {});
        FLog::Start();
        FLog::SetDiagnosticWriter({});
    }
    void TearDown() override
    {
        // Lines still queued must be handled under the test's own switches and file name, so the
        // flush comes before any of them is reset.
        FLog::Flush(10000);
        FLog::AnsiAttributes = true;
        FLog::ConsoleEcho = false;
        FLog::FileOutput = false;
        FLog::LogOn = false;
        FLog::FineLogOn = false;
        FLog::AllLogOn = false;
        FLog::StripInFile = false;
        FLog::Rotation = false;
        FLog::MaxFiles = 5;
        FLog::MaxFileBytes = 10485760;
        FLog::SetFileName(QStringLiteral("log.txt"));
    }
    TestFolder folder;
};

TEST_F(FondaLog, OffByDefaultWritesNothing)
{
    Capture capture;
    FLog::SetFileName(folder.File("log.txt"));
    FLog::Log(QStringLiteral("a"));
    FLog::Log(QStringLiteral("b"), std::runtime_error("c"));
    FLog::FineLog(QStringLiteral("d"));
    FLog::AllLog(QStringLiteral("e"));
    ASSERT_TRUE(FLog::Flush(10000));
    EXPECT_TRUE(capture.Requests().isEmpty());
    EXPECT_TRUE(capture.Lines().isEmpty());
    EXPECT_TRUE(capture.Notices().isEmpty());
    // The file name was set, so this also shows that the file isn't created ahead of the first
    // line.
    EXPECT_FALSE(QFile::exists(folder.File("log.txt")));
}

TEST_F(FondaLog, SecondStartIsReportedAndIgnored)
{
    Capture capture;
    FLog::Start();
    // There is no Flush before this check: the notice has to be handed over by the time Start
    // returns.
    EXPECT_EQ(capture.Notices(), QStringList{QStringLiteral("[FLog] Start ignorato: gia' avviato.")});
    EXPECT_TRUE(FLog::Started());
}

TEST_F(FondaLog, SwitchesChooseWhatProducesLines)
{
    // AllLog goes by its own switch alone, as the row with only "all" set shows, where Log also
    // passes because one switch is enough for it. The codes around the texts are ANSI colours: 33
    // yellow, 32 green and 0 to reset.
    struct Case {
        bool log, fine, all;
        QStringList expected;
    } cases[] = {
        {false, false, false, {}},
        {true, false, false, {"log"}},
        {false, true, false, {"log"}}, // Log needs any switch; FineLog needs both
        {true, true, false, {"log", Esc + "[33m[FINE] fine" + Esc + "[0m"}},
        {false, false, true, {"log", Esc + "[32m[ALL] all" + Esc + "[0m"}},
        {true, true, true, {"log", Esc + "[33m[FINE] fine" + Esc + "[0m", Esc + "[32m[ALL] all" + Esc + "[0m"}},
    };
    for (const Case& c : cases) {
        Capture capture;
        FLog::LogOn = c.log;
        FLog::FineLogOn = c.fine;
        FLog::AllLogOn = c.all;
        FLog::Log(QStringLiteral("log"));
        FLog::FineLog(QStringLiteral("fine"));
        FLog::AllLog(QStringLiteral("all"));
        ASSERT_TRUE(FLog::Flush(10000));
        EXPECT_EQ(capture.Requests(), c.expected) << c.log << c.fine << c.all;
    }
    // This part sets no switches and relies on the last row above having left all three on, so
    // that row has to stay last.
    Capture plain;
    FLog::AnsiAttributes = false;
    FLog::FineLog(QStringLiteral("x"));
    FLog::AllLog(QStringLiteral("y"));
    ASSERT_TRUE(FLog::Flush(10000));
    EXPECT_EQ(plain.Requests(), (QStringList{"[FINE] x", "[ALL] y"}));
}

TEST_F(FondaLog, ExceptionBlockShape)
{
    FLogFailure failure;
    failure.Message = QStringLiteral("porta occupata");
    failure.HelpLink = QStringLiteral("http://aiuto");
    failure.Source = QStringLiteral("Seriale");
    failure.StackTrace = QStringLiteral("   at Porta.Apri(String nome) in porta.cs:line 12\n   at Main()");
    const QStringList lines = FLog::ExceptionBlock(QStringLiteral("apertura"), failure).split(QStringLiteral("\r\n"));
    // Header, title, five parts and footer make eight. The stack trace breaks its lines with a
    // bare \n, so splitting at \r\n leaves it in one piece.
    ASSERT_EQ(lines.size(), 8);
    // Adds back the \r\n that the split took away: 84 characters and 2 make 86.
    EXPECT_EQ(lines[0].size() + 2, 86);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("~=~=")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" EXCEPTION ")));
    EXPECT_EQ(lines[1], QStringLiteral("apertura"));
    EXPECT_EQ(lines[2], QStringLiteral("~=~= MSG  :porta occupata"));
    EXPECT_EQ(lines[3], QStringLiteral("~=~= HELP :http://aiuto"));
    EXPECT_EQ(lines[4], QStringLiteral("~=~= SRC  :Seriale"));
    EXPECT_EQ(lines[5], QStringLiteral("~=~= STACK:") + failure.StackTrace);
    // Derived from the first stack line: what stands between "at " and " in " is taken, and the
    // file and line number are left out.
    EXPECT_EQ(lines[6], QStringLiteral("~=~= TARG :Porta.Apri(String nome)"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("~=~=")));
    EXPECT_FALSE(lines[7].contains(u' '));

    // Only the parts a failure has; a C++ exception has its message.
    const QStringList brief =
        FLog::ExceptionBlock(QStringLiteral("t"), FLogFailure::From(std::runtime_error("m"))).split(QStringLiteral("\r\n"));
    // Without help, source and stack only the header, the title, the message and the footer
    // remain.
    ASSERT_EQ(brief.size(), 4);
    EXPECT_EQ(brief[2], QStringLiteral("~=~= MSG  :m"));
}

TEST_F(FondaLog, ExceptionBlockIsBrightRedAndSplitIntoLines)
{
    Capture capture;
    FLog::LogOn = true;
    FLog::Log(QStringLiteral("guasto"), std::runtime_error("rotto"));
    ASSERT_TRUE(FLog::Flush(10000));
    // The whole block travels as one text, so a request handler sees one item where the line
    // handlers see four.
    ASSERT_EQ(capture.Requests().size(), 1);
    const QString text = capture.Requests()[0];
    // Code 1 switches to bold and 31 to red; both come before the header, and a single reset ends
    // the block.
    EXPECT_TRUE(text.startsWith(Esc + "[1m" + Esc + "[31m~=~="));
    EXPECT_TRUE(text.endsWith(Esc + "[0m"));
    const QStringList lines = capture.Lines();
    ASSERT_EQ(lines.size(), 4);
    // The stamp changes with the clock, so only its shape is matched: two-digit groups and a
    // four-digit fraction.
    const QRegularExpression stamped(QStringLiteral(R"(^NONAME\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4}\]:)"));
    for (const QString& line : lines) {
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\r'));
    }
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("]:guasto")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("]:~=~= MSG  :rotto")));
}

TEST_F(FondaLog, FileGetsStampedLinesWithEmptyOnesDropped)
{
    struct Case {
        bool strip;
        QString second;
    } cases[] = {{false, Esc + "[33m[FINE] b" + Esc + "[0m"}, {true, QStringLiteral("[FINE] b")}};
    int round = 0;
    for (const Case& c : cases) {
        // The round number gives each case a file of its own, so lines from the first can't be
        // counted in the second.
        const QString path = folder.File(QStringLiteral("sub%1/log.txt").arg(round++));
        FLog::SetFileName(path);
        FLog::FileOutput = true;
        FLog::LogOn = true;
        FLog::FineLogOn = true;
        FLog::StripInFile = c.strip;
        // The trailing line breaks leave only "a", while "c\nd" becomes two lines; with the fine
        // line that makes the four expected below.
        FLog::Log(QStringLiteral("a\r\n\r\n"));
        FLog::FineLog(QStringLiteral("b"));
        FLog::Log(QStringLiteral("c\nd"));
        ASSERT_TRUE(FLog::Flush(10000));
        const QStringList lines = QString::fromUtf8(ReadAll(path)).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << c.strip;
        QStringList texts;
        // Keeps what follows the first "]:", which cuts off the changing stamp.
        for (const QString& line : lines)
            texts << line.section(QStringLiteral("]:"), 1);
        EXPECT_EQ(texts, (QStringList{"a", c.second, "c", "d"})) << c.strip;
    }
}

TEST_F(FondaLog, RotationMovesNumberedFilesUp)
{
    Capture capture;
    const QString path = folder.File("diag.log");
    FLog::SetFileName(path);
    FLog::FileOutput = true;
    FLog::LogOn = true;
    FLog::Rotation = true;
    FLog::MaxFileBytes = 1; // every size check rotates
    for (int i = 1; i <= 3 * FLog::RotationCheckLines; ++i)
        FLog::Log(QStringLiteral("riga %1").arg(i));
    ASSERT_TRUE(FLog::Flush(10000));
    const auto name = [&](const char* suffix) { return folder.File(QStringLiteral("diag%1.log").arg(suffix)); };
    // Within one rotation the highest number moves first, so no file lands on one that still has
    // to move. The third round goes _2 to _3, _1 to _2 and then the current file to _1.
    const QStringList expected{
        "[FINE] Log Rotate " + path + " => " + name("_1"),
        "[FINE] Log Rotate " + name("_1") + " => " + name("_2"),
        "[FINE] Log Rotate " + path + " => " + name("_1"),
        "[FINE] Log Rotate " + name("_2") + " => " + name("_3"),
        "[FINE] Log Rotate " + name("_1") + " => " + name("_2"),
        "[FINE] Log Rotate " + path + " => " + name("_1"),
    };
    EXPECT_EQ(capture.Notices(), expected);
    EXPECT_TRUE(ReadAll(path).isEmpty());
    EXPECT_TRUE(ReadAll(name("_1")).endsWith("]:riga 600\n"));
    EXPECT_TRUE(ReadAll(name("_2")).endsWith("]:riga 400\n"));
    EXPECT_TRUE(ReadAll(name("_3")).endsWith("]:riga 200\n"));
    EXPECT_FALSE(QFile::exists(name("_4")));
}

// The consumer blocks in a request handler while the producers fill the queue.
TEST_F(FondaLog, FullQueueDropsTheLineAndSaysSo)
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    const int gate = FLog::SubscribeRequest([&](const QString& text) {
        // Only the first text blocks; the rest pass straight through, so the queue can drain once
        // the gate opens.
        if (text != QStringLiteral("first"))
            return;
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    Capture capture;
    FLog::LogOn = true;
    FLog::FineLogOn = true;
    FLog::AllLogOn = true;
    FLog::Log(QStringLiteral("first"));
    {
        // Waits until the consumer has taken "first" off the queue and is stuck in the handler.
        // Without this, "first" could still hold a slot and one of the fill lines would be dropped
        // too early.
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    for (int i = 0; i < FLog::QueueCapacity; ++i)
        FLog::Log(QStringLiteral("fill"));
    EXPECT_TRUE(capture.Notices().isEmpty());
    // The queue is now exactly full, so each of these three is refused, and each kind of call
    // reports it under its own prefix.
    FLog::Log(QStringLiteral("over"));
    FLog::FineLog(QStringLiteral("over"));
    FLog::AllLog(QStringLiteral("over"));
    {
        std::lock_guard guard(lock);
        // Set under the mutex the handler waits with, so the wake-up can't slip in between its
        // check and its wait.
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(FLog::Flush(60000));
    FLog::UnsubscribeRequest(gate);
    EXPECT_EQ(capture.Notices(), (QStringList{"[LOG] Coda Piena: over",
                                              "[FINELOG] Coda Piena: " + Esc + "[33m[FINE] over" + Esc + "[0m",
                                              "[ALLLOG] Coda Piena: " + Esc + "[32m[ALL] over" + Esc + "[0m"}));
    // All the fill lines plus "first" arrive; the three refused ones do not.
    EXPECT_EQ(capture.Requests().size(), FLog::QueueCapacity + 1);
}

TEST_F(FondaLog, FailingHandlerDoesNotStopTheOthers)
{
    // Subscribed before the capture, so a delivery loop that gave up at the first exception would
    // leave the capture empty.
    const int bad = FLog::SubscribeRequest([](const QString&) { throw std::runtime_error("handler"); });
    Capture capture;
    FLog::LogOn = true;
    FLog::Log(QStringLiteral("x"));
    ASSERT_TRUE(FLog::Flush(10000));
    FLog::UnsubscribeRequest(bad);
    EXPECT_EQ(capture.Requests(), QStringList{"x"});
    EXPECT_EQ(capture.Lines().size(), 1);
}

// Notices ignore the switches and come on the caller's thread; those made before anyone listens wait for
// the first listener. A fresh process, so that nothing else has listened yet.
bool NoticesHeldThenAtOnce()
{
    FLog::Warning(QStringLiteral("prima"));
    FLog::Error(QStringLiteral("seconda"));
    QStringList heard;
    const auto listen = [&heard](FLog::Notice notice, const QString& text) {
        heard << (notice == FLog::Notice::Error ? QStringLiteral("E:") : QStringLiteral("W:")) + text;
    };
    const int first = FLog::SubscribeNotice(listen);
    const bool held = heard == QStringList{QStringLiteral("W:prima"), QStringLiteral("E:seconda")};
    FLog::SubscribeNotice(listen); // a second listener gets only what comes from now on
    FLog::Warning(QStringLiteral("terza"));
    const bool atOnce = heard.size() == 4 && heard[2] == QStringLiteral("W:terza") && heard[3] == heard[2];
    FLog::UnsubscribeNotice(first);
    FLog::Error(QStringLiteral("quarta"));
    const bool gone = heard.size() == 5 && heard[4] == QStringLiteral("E:quarta");
    return held && atOnce && gone;
}

TEST(FondaLogDeathTest, NoticesWaitForTheFirstSubscriberThenComeAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(NoticesHeldThenAtOnce() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Stopping is for good, so it runs in a fresh process of its own.
TEST(FondaLogDeathTest, StopWritesWhatIsQueuedAndEnds)
{
    // In this style the child runs the test binary afresh, so it begins without the log thread the
    // earlier tests started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestFolder folder;
    const QString path = folder.File("last.txt");
    // The child reports through its exit code whether the file holds the right lines, and the
    // writer prints notices to stderr because that is where the expected text is matched. It
    // removes the folder by hand, since std::exit skips the destructors of local objects.
    EXPECT_EXIT(
        {
            FLog::SetDiagnosticWriter([](const QString& t) { fprintf(stderr, "%s\n", t.toUtf8().constData()); });
            FLog::SetFileName(path);
            FLog::FileOutput = true;
            FLog::LogOn = true;
            FLog::Start();
            FLog::Log(QStringLiteral("ultima"));
            FLog::Stop();
            FLog::Log(QStringLiteral("dopo")); // not queued any more
            FLog::Stop();
            const QByteArray text = ReadAll(path);
            QDir(folder.Path()).removeRecursively();
            std::exit(text.contains("]:===== START LOG THREAD =====\n") && text.contains("]:ultima\n") &&
                              !text.contains("dopo")
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "LOG TERMINATO");
}

} // namespace
