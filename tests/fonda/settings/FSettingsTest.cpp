#include "fonda/settings/FIniSettings.h"
#include "fonda/settings/FJsonSettings.h"
#include "fonda/settings/FSettings.h"
#include "fonda/settings/FSettingsReadError.h"
#include "SettingsTestSupport.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

using FONDA::FSettings;
using FLogLevel = FONDA::FLog::Notice;
using Nivara::Test::LogWatch;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

// Opens a store whose timer will not fire during a test, so a write comes only from Save or from
// destroying the store.
std::unique_ptr<FSettings> OpenQuiet(const QString& path)
{
    auto store = FSettings::Open(path);
    store->SetSaveDelay(600000);
    return store;
}

TEST(Settings, InvariantText)
{
    // The text does not depend on a locale: the decimal sign is a point, 100.0 loses its fraction,
    // exponents have at least two digits, and a large qint64 keeps every digit instead of passing
    // through a double. An invalid QVariant becomes empty text.
    const struct {
        QVariant value;
        const char* text;
    } cases[] = {{true, "true"},
                 {false, "false"},
                 {0.1, "0.1"},
                 {100.0, "100"},
                 {-2.5e-7, "-2.5e-07"},
                 {1e21, "1e+21"},
                 {5, "5"},
                 {qint64(-9007199254740993), "-9007199254740993"},
                 {QString("x y"), "x y"},
                 {"c text", "c text"},
                 {QVariant(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FSettings::Invariant(c.value), c.text) << c.text;
}

TEST(Settings, TypedGettersReadStoredText)
{
    TestFolder folder;
    WriteAll(folder.File("s.ini"), QByteArray());
    auto store = OpenQuiet(folder.File("s.ini"));
    // The numbers 99 and 9 mark a text that the getter must refuse; no row stores 99, so a
    // returned default cannot be taken for a value. For example, 2147483648 is one above the
    // largest int, so GetInt gives the default 99 while GetDouble reads it. Surrounding spaces are
    // ignored, but a thousands separator or a trailing letter spoils the number.
    const struct {
        const char* stored;
        int asInt;       // 99: not understood
        double asDouble; // 99: not understood
        int asBool;      // 9: not understood
    } cases[] = {
        {"42", 42, 42, 9},          {" +42 ", 42, 42, 9},     {"-7", -7, -7, 9},
        {"9600x", 99, 99, 9},       {"2147483648", 99, 2147483648.0, 9}, {"1,000", 99, 99, 9},
        {"1.5e3", 99, 1500, 9},     {"-.5", 99, -0.5, 9},     {"", 99, 99, 9},
        {"1", 1, 1, 1},             {"0", 0, 0, 0},           {" TRUE ", 99, 99, 1},
        {"Yes", 99, 99, 1},         {"on", 99, 99, 1},        {"si", 99, 99, 1},
        {" S\xC3\xAC ", 99, 99, 1}, {"False", 99, 99, 0},     {"NO", 99, 99, 0},
        {"off", 99, 99, 0},         {"maybe", 99, 99, 9},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        store->Change("v.x", stored);
        EXPECT_EQ(store->GetInt("v.x", 99), c.asInt) << c.stored;
        EXPECT_EQ(store->GetDouble("v.x", 99), c.asDouble) << c.stored;
        // Asked with both defaults, because a single one could not tell a refused text from a
        // value that happens to equal it. "maybe" has to give true here and false on the next
        // line.
        EXPECT_EQ(store->GetBool("v.x", true), c.asBool == 9 ? true : c.asBool == 1) << c.stored;
        EXPECT_EQ(store->GetBool("v.x", false), c.asBool == 9 ? false : c.asBool == 1) << c.stored;
        EXPECT_EQ(store->GetString("v.x", "?"), stored) << "a bad text is never replaced";
    }
}

TEST(Settings, NotUnderstoodWarnsEachReadAndKeepsTheText)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    WriteAll(path, "[m]\nbaud = 9600x\n");
    auto store = OpenQuiet(path);
    const LogWatch log;
    EXPECT_EQ(store->GetInt("m.baud", 5), 5);
    // The warning names the file, the key, the stored text and the default used, so it must match
    // in full.
    const QString warning =
        "settings " + path + QString::fromUtf8(": \u00ABm.baud = 9600x\u00BB not understood, using 5");
    EXPECT_EQ(log.Count(FLogLevel::Warning, warning), 1);
    // The same read again must log again; the count below goes from 1 to 2.
    EXPECT_EQ(store->GetInt("m.baud", 5), 5);
    EXPECT_EQ(log.Count(FLogLevel::Warning, warning), 2);
    EXPECT_FALSE(store->Dirty());
    store->Change("m.altro", 1);
    store->Save();
    // Saving another key must carry the text 9600x along unchanged.
    EXPECT_EQ(ReadAll(path), "[m]\nbaud = 9600x\naltro = 1\n");
}

TEST(Settings, DefaultsAreWrittenOnlyWhenAskedTo)
{
    TestFolder folder;
    auto store = OpenQuiet(folder.File("nivara.ini"));
    int calls = 0;
    store->SetChanged([&](const QString&) { ++calls; });
    // The key is missing, so this read also stores "x" and leaves the store dirty.
    EXPECT_EQ(store->GetString("a.s", "x"), "x");
    EXPECT_TRUE(store->Dirty());
    store->SetWriteDefaults(false);
    EXPECT_EQ(store->GetDouble("a.d", 1.5), 1.5);
    EXPECT_FALSE(store->Contains("a.d"));
    EXPECT_EQ(calls, 0) << "writing a default is no change for the callback";
    // Only the default read while writing was on is there; a.d was returned but not stored.
    EXPECT_EQ(store->Keys(), QStringList{"a.s"});
}

TEST(Settings, ChangeCallbackOnlyForRealChangesAndOutsideTheLock)
{
    TestFolder folder;
    auto store = OpenQuiet(folder.File("nivara.ini"));
    QStringList seen;
    std::future<QStringList> fromOtherThread;
    store->SetChanged([&](const QString& key) {
        seen.append(key);
        // Another thread can use the store while the callback runs.
        if (!fromOtherThread.valid())
            fromOtherThread = std::async(std::launch::async, [&] { return store->Keys(); });
        // If the callback ran under the store's lock, Keys in the other thread would wait for it
        // and this limit would run out.
        EXPECT_EQ(fromOtherThread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    });
    store->Change("a.n", 5);
    // Clears the dirty flag, so the check after the three calls that change nothing has a clean
    // start.
    store->Save();
    store->Change("a.n", "5");      // same text
    store->SetList("a.l", {});      // nothing over nothing
    store->Remove("a.none");
    EXPECT_FALSE(store->Dirty());
    store->SetList("a.l", {"x"});
    // An equal list is no change, so a.l is seen twice in all: once when set and once when
    // removed.
    store->SetList("a.l", {"x"});
    store->Remove("a.l");
    EXPECT_EQ(seen, (QStringList{"a.n", "a.l", "a.l"}));
    EXPECT_TRUE(store->Dirty());
}

TEST(Settings, OpenChoosesTheFormatByExtension)
{
    const struct {
        const char* name;
        bool ini;
    } cases[] = {{"nivara.ini", true}, {"NIVARA.INI", true}, {"a.b.Ini", true},
                 {"nivara.json", false}, {"nivara", false}, {"ini", false}};
    TestFolder folder;
    for (const auto& c : cases) {
        auto store = OpenQuiet(folder.File(c.name));
        // Letter case does not matter and only the last extension counts, as in "a.b.Ini". A name
        // without a dot is not an INI file, even when it is just "ini".
        EXPECT_EQ(dynamic_cast<FONDA::FIniSettings*>(store.get()) != nullptr, c.ini) << c.name;
        EXPECT_TRUE(store->WriteDefaults() && store->AutoSave());
        EXPECT_EQ(store->Path(), folder.File(c.name));
        store->SetAutoSave(false);
    }
}

TEST(Settings, ByteOrderMarkDecidesTheEncoding)
{
    // The two characters take two and three bytes in UTF-8, and the second lies outside Latin-1,
    // so a wrong guess at the encoding would show.
    const QString text = QString::fromUtf8("[s]\nk = \u00E8\u20AC\n");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf8", text.toUtf8()},
        {"utf8-bom", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf16le-bom", QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text)},
        {"utf16be-bom", QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom)(text)},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        const QString path = folder.File("nivara.ini");
        WriteAll(path, c.bytes);
        auto store = OpenQuiet(path);
        ASSERT_FALSE(store->LoadError()) << c.name;
        EXPECT_EQ(store->GetString("s.k", ""), QString::fromUtf8("\u00E8\u20AC")) << c.name;
        store->Change("s.k", "x");
        store->Save();
        EXPECT_EQ(ReadAll(path), "[s]\nk = x\n") << c.name << ": saved as UTF-8 without a mark";
    }
}

TEST(Settings, DamagedFileIsKeptAsBad)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    const QByteArray damaged = "[a]\nb = 1\nnot a pair\n";
    WriteAll(path, damaged);
    WriteAll(path + ".bad", "older copy");
    const LogWatch log;
    auto store = OpenQuiet(path);
    const QString message = QString::fromUtf8("line 3 is not \u00ABkey = value\u00BB: not a pair");
    ASSERT_EQ(store->LoadError(), message);
    // The reason is the caller's to log (LoadError): the damaged text reaches the log once.
    EXPECT_EQ(log.Count(FLogLevel::Warning, "settings " + path + " damaged, kept as " + path + ".bad"), 1);
    EXPECT_EQ(ReadAll(path + ".bad"), damaged);
    EXPECT_TRUE(store->Keys().isEmpty());
    EXPECT_FALSE(store->SavingDisabled());
    EXPECT_FALSE(store->Load());

    // The program goes on with fresh settings over the damaged file.
    WriteAll(path, "[a]\nb = 2\n");
    EXPECT_TRUE(store->Load());
    EXPECT_FALSE(store->LoadError());
    EXPECT_EQ(store->GetInt("a.b", 0), 2);
}

TEST(Settings, DamagedCopyNeverWritesThroughALink)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    const QString victim = folder.File("victim");
    WriteAll(victim, "someone else's file\n");
    ASSERT_TRUE(QFile::link(victim, path + ".bad"));
    WriteAll(path, "damaged\n");
    auto store = OpenQuiet(path);
    ASSERT_TRUE(store->LoadError());
    EXPECT_EQ(ReadAll(victim), "someone else's file\n");
    EXPECT_FALSE(QFileInfo(path + ".bad").isSymLink());
    EXPECT_EQ(ReadAll(path + ".bad"), "damaged\n");
    EXPECT_FALSE(QFileInfo::exists(path + ".bad.tmp"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path + ".bad").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A damaged line of any size or content: the error quotes at most its first 200 characters, escaped, and
// the log holds it once.
TEST(Settings, DamagedTextIsQuotedShortAndEscaped)
{
    const QByteArray huge(2 * 1024 * 1024, 'h');
    QByteArray binary("\x01\x02\x1b[2J\xff\xfe\x7f");
    binary += QByteArray(300, '\x03');
    const struct {
        const char* name;
        const char* file;
        QByteArray text;
        const char* quoted; // the start of the quote in the error
    } cases[] = {
        {"a long INI line", "nivara.ini", "[a]\n" + huge + "\n", "hhhhhhhh"},
        {"a binary INI line", "nivara.ini", "[a]\n" + binary + "\n", "\\x01\\x02\\x1b[2J\\u{fffd}"},
        {"a long JSON token", "nivara.json", "{\"a\": " + huge + "}", "[json.exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const QString path = folder.File(c.file);
        WriteAll(path, c.text);
        const LogWatch log;
        auto store = OpenQuiet(path);
        ASSERT_TRUE(store->LoadError());
        const QString error = *store->LoadError();
        EXPECT_LT(error.size(), 1200) << error.left(400).toStdString(); // 200 characters, each at most \u{NNNNN}
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.quoted))) << error.toStdString();
        for (const QChar ch : error)
            EXPECT_TRUE(ch.isPrint()) << "raw control character " << int(ch.unicode()) << " in " << error.toStdString();
        // Nothing of the damaged text in the store's own log lines.
        for (const auto& notice : Nivara::Test::NoticeRecord::Instance().Snapshot())
            EXPECT_FALSE(notice.Text.contains("hhhhhhhhhh") || notice.Text.contains(u'\x01'))
                << notice.Text.left(300).toStdString();
        EXPECT_EQ(ReadAll(path + ".bad"), c.text);
    }
}

TEST(Settings, DamagedFileWithoutItsCopyIsNotOverwritten)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    WriteAll(path, "damaged\n");
    // A folder under the name of the copy makes the copy fail.
    ASSERT_TRUE(QDir().mkpath(path + ".bad"));
    const LogWatch log;
    auto store = OpenQuiet(path);
    ASSERT_TRUE(store->LoadError());
    EXPECT_TRUE(store->SavingDisabled());
    EXPECT_EQ(log.CountStarting(FLogLevel::Warning, "settings " + path + " damaged, not overwritten"), 1);
    store->Change("a.b", 1);
    // The original is now the only place that holds the damaged text, so even a direct save must
    // refuse.
    EXPECT_THROW(store->Save(), std::runtime_error);
    EXPECT_EQ(ReadAll(path), "damaged\n");
}

// A settings file that is there but cannot be read must survive the run untouched.
TEST(Settings, UnreadableFileIsNeverOverwritten)
{
    const struct {
        const char* name;
        bool asFolder;
        bool asPipe;
    } cases[] = {{"folder in its place", true, false}, {"pipe in its place", false, true},
                 {"no read permission", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const QString path = folder.File("nivara.ini");
        if (c.asFolder) {
            // The inner folder makes sure that the one in the file's place is not empty and cannot
            // simply be removed.
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
        } else if (c.asPipe) {
            // A blocking open for reading would wait here until a writer came, so this row also
            // shows that opening the store returns.
            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            if (geteuid() == 0)
                continue; // root reads any file
            WriteAll(path, "[a]\nb = 1\n");
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
        }

        auto store = FSettings::Open(path);
        ASSERT_TRUE(store->LoadError());
        EXPECT_TRUE(store->LoadError()->startsWith("cannot read the settings " + path + ": "))
            << store->LoadError()->toStdString();
        EXPECT_TRUE(store->SavingDisabled());
        // The store remains usable in memory and answers with the default.
        EXPECT_EQ(store->GetInt("a.b", 7), 7);
        store->Change("a.c", 1);
        EXPECT_TRUE(store->Dirty());
        EXPECT_THROW(store->Save(), std::runtime_error);
        // Open keeps this error in LoadError so that the program can go on; a direct Load throws
        // it to its caller.
        EXPECT_THROW(store->Load(), FONDA::FSettingsReadError);
        store->Change("a.d", 1);
        store.reset(); // neither the destructor nor the exit hook may write it

        // No temporary file and no copy may appear, so the save has to be refused before it
        // touches the folder.
        EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
        EXPECT_FALSE(QFileInfo::exists(path + ".bad"));
        if (c.asFolder) {
            EXPECT_TRUE(QFileInfo(path).isDir());
        } else if (c.asPipe) {
            // A save that went through would have renamed an ordinary file over the pipe.
            EXPECT_FALSE(QFileInfo(path).isFile());
        } else {
            // The mode 0 also blocks the test itself, so reading is allowed again before the
            // comparison.
            chmod(QFile::encodeName(path).constData(), 0600);
            EXPECT_EQ(ReadAll(path), "[a]\nb = 1\n");
        }
    }
}

// FSettings::Folder("NIVARA") with XDG_CONFIG_HOME set to config for the call only.
QString FolderIn(const QString& config)
{
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString made = FSettings::Folder("NIVARA");
    if (had)
        qputenv("XDG_CONFIG_HOME", old);
    else
        qunsetenv("XDG_CONFIG_HOME");
    return made;
}

TEST(Settings, FolderIsMadeInTheConfigFolder)
{
    TestFolder folder;
    const QString made = FolderIn(folder.File("config"));
    EXPECT_EQ(made, folder.File("config/NIVARA"));
    EXPECT_TRUE(QFileInfo(made).isDir());
    // Hosts, user names and the log live in it: its user's alone, whatever the umask.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(FSettings::MakeFolder(folder.File("a/b/c")).isEmpty());
    ASSERT_EQ(stat(QFile::encodeName(folder.File("a/b/c")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    WriteAll(folder.File("file"), "x");
    EXPECT_FALSE(FSettings::MakeFolder(folder.File("file")).isEmpty());
    EXPECT_FALSE(FSettings::MakeFolder(folder.File("file/sotto")).isEmpty());
}

// A folder an older build made open to others is closed when the program finds it again.
TEST(FSettingsFolder, AnOpenFolderOfAnOlderBuildIsClosed)
{
    TestFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.File("config/NIVARA")));
    ASSERT_EQ(chmod(QFile::encodeName(folder.File("config/NIVARA")).constData(), 0755), 0);
    const QString made = FolderIn(folder.File("config"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

} // namespace
