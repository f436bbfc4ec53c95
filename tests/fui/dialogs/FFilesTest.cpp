#include "fui/dialogs/FFileFilter.h"
#include "fui/dialogs/FFiles.h"
#include "fui/kit/KitTestApp.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace FUI;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

TEST(FileFilter, ParsesNamesAndPatterns)
{
    struct Case {
        const char* text;
        const char* name;
        QStringList patterns;
        const char* nameFilter;
    };
    // The text before the bar is the name. The rest is split at semicolons, trimmed, and blank
    // pieces are dropped, so "*.log; ;*.txt" leaves two patterns. Without a bar the pattern is its
    // own name. An empty pattern list stays empty, but the filter text falls back to "*".
    const Case cases[] = {
        {"Logs|*.log; ;*.txt", "Logs", {"*.log", "*.txt"}, "Logs (*.log *.txt)"},
        {"*.txt", "*.txt", {"*.txt"}, "*.txt (*.txt)"},
        {"Tutti| * ", "Tutti", {"*"}, "Tutti (*)"},
        {"Vuoto|", "Vuoto", {}, "Vuoto (*)"},
    };
    for (const Case& c : cases) {
        const FFileFilter filter = FFileFilter::Parse(c.text);
        EXPECT_EQ(filter.Name, c.name) << c.text;
        EXPECT_EQ(filter.Patterns, c.patterns) << c.text;
        EXPECT_EQ(filter.NameFilter(), c.nameFilter) << c.text;
    }
}

TEST(FileFilter, FirstExtensionComesFromTheFirstFilter)
{
    struct Case {
        QStringList filters;
        std::optional<QString> extension;
    };
    // Within the first filter, patterns without a real extension are passed over: "*" is skipped
    // and "archivio.tar.gz" gives what follows its last dot, "gz". Later filters do not count, so
    // "Tutti|*" followed by "Testo|*.txt" gives none.
    const Case cases[] = {
        {{"Logs|*.log;;*.txt"}, QString("log")},
        {{"*.*"}, std::nullopt},
        {{"Tutti|*;archivio.tar.gz"}, QString("gz")},
        {{"Tutti|*", "Testo|*.txt"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FFileFilter::FirstExtension(c.filters), c.extension) << c.filters.join(",").toStdString();
}

TEST(FilesWrite, ReplacesAtomicallyAndMakesTheFolder)
{
    TestFolder folder;
    const QString path = folder.File("sotto/cartella/log.txt");
    // Neither folder level exists yet, so the write has to create both.
    FFiles::WriteText(path, QString::fromUtf8("prima «riga»\n"));
    EXPECT_EQ(ReadAll(path), QByteArray("prima \xC2\xABriga\xC2\xBB\n")); // UTF-8, no byte-order mark
    FFiles::WriteText(path, "seconda");
    EXPECT_EQ(ReadAll(path), "seconda");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    // Hidden files are listed too, so a leftover temporary file under some other name would also
    // show.
    EXPECT_EQ(QDir(folder.File("sotto/cartella")).entryList(QDir::Files | QDir::Hidden), QStringList{"log.txt"});

    // A folder in the way: the failure reaches the caller and the old file stays.
    WriteAll(folder.File("occupato"), "vecchio");
    // "occupato" is a plain file, so no folder can be made at that path.
    EXPECT_THROW(FFiles::WriteText(folder.File("occupato/dentro.txt"), "x"), std::runtime_error);
    QDir().mkpath(folder.File("dir.txt"));
    // Here the target name itself is taken by a folder, so the write fails at the target, and the
    // temporary file must not stay behind.
    EXPECT_THROW(FFiles::WriteText(folder.File("dir.txt"), "x"), std::runtime_error);
    EXPECT_FALSE(QFile::exists(folder.File("dir.txt.tmp")));
    EXPECT_EQ(ReadAll(folder.File("occupato")), "vecchio");
}

TEST(FilesWrite, ALinkAtTheTemporaryNameIsNotWrittenThroughAndAPrivateFileStaysPrivate)
{
    TestFolder folder;
    const QString path = folder.File("esportato.txt");
    const QString victim = folder.File("altrui");
    WriteAll(victim, "intatto");
    ASSERT_TRUE(QFile::link(victim, path + ".tmp"));
    WriteAll(path, "vecchio");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    FFiles::WriteText(path, "nuovo");
    EXPECT_EQ(ReadAll(path), "nuovo");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(victim), "intatto");
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(path) & others) << "a replaced file keeps its permissions";
}

class PickerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Nivara::Test::ResetTheme();
        FFiles::SetRememberedFolder(QString());
        owner.show();
    }
    // Expects exactly one open picker. The check is EXPECT because ASSERT cannot be used in a
    // function that returns a value; callers therefore test the pointer themselves. A finished
    // picker that is not yet deleted would be counted too, so Settle runs before the next one is
    // opened.
    QFileDialog* Picker()
    {
        const auto pickers = owner.findChildren<QFileDialog*>();
        EXPECT_EQ(pickers.size(), 1);
        return pickers.isEmpty() ? nullptr : pickers.first();
    }
    // Deferred deletes are sent by name, since processEvents leaves them waiting when no event
    // loop is running.
    void Settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Members are built in declaration order; placed after owner, this would let a QWidget be
    // constructed without an application, which Qt aborts on.
    QApplication& app = Nivara::Test::KitApp(); // before any widget
    QWidget owner;
    TestFolder folder;
};

TEST_F(PickerTest, SaveSuggestsTheNameAddsTheExtensionAndRemembersTheFolder)
{
    // The outer optional tells whether the callback ran, the inner one whether a path was chosen.
    std::optional<std::optional<QString>> chosen;
    FFiles::SaveAsync(&owner, "Salva il log", "nivara-log", {"Testo|*.txt;*.log", "Tutti|*"})
        .Then([&](const std::optional<QString>& path) { chosen = path; });
    EXPECT_FALSE(chosen.has_value());
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(picker->defaultSuffix(), "txt");
    EXPECT_FALSE(picker->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(picker->nameFilters(), (QStringList{"Testo (*.txt *.log)", "Tutti (*)"}));
    EXPECT_EQ(picker->windowTitle(), "Salva il log");
    picker->setDirectory(folder.Path());
    picker->selectFile(folder.File("uscita"));
    // QFileDialog::accept is protected; through the public QDialog::accept the virtual call still
    // reaches it.
    static_cast<QDialog*>(picker)->accept(); // QFileDialog::accept, as its Save or Open button
    ASSERT_TRUE(chosen.has_value());
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ(QFileInfo(**chosen).fileName(), "uscita.txt");
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link and so be spelled in two ways.
    EXPECT_EQ(QFileInfo(FFiles::RememberedFolder()).canonicalFilePath(), QFileInfo(folder.Path()).canonicalFilePath());
    Settle();

    // The next picker starts there; a cancelled one gives none and remembers nothing new.
    FFiles::SaveAsync(&owner, "Salva", "", {}).Then([&](const std::optional<QString>& path) { chosen = path; });
    picker = Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(QFileInfo(picker->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(folder.Path()).canonicalFilePath());
    picker->reject();
    ASSERT_TRUE(chosen.has_value());
    // The variable still held the path of uscita.txt, so an empty inner value shows that the
    // cancel reached the callback.
    EXPECT_FALSE(chosen->has_value());
    Settle();
}

TEST_F(PickerTest, OpenReturnsTheChosenFiles)
{
    WriteAll(folder.File("a.txt"), "a");
    WriteAll(folder.File("b.txt"), "b");
    std::optional<QStringList> chosen;
    FFiles::Open(&owner, "Apri", true, {"Testo|*.txt"}).Then([&](const QStringList& paths) { chosen = paths; });
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    picker->setDirectory(folder.Path());
    // Several names go in as quoted words, the form QFileDialog reads for a multiple selection.
    picker->selectFile("\"a.txt\" \"b.txt\"");
    static_cast<QDialog*>(picker)->accept(); // QFileDialog::accept, as its Save or Open button
    ASSERT_TRUE(chosen.has_value());
    QStringList names;
    for (const QString& path : *chosen)
        names << QFileInfo(path).fileName();
    // Sorted because the order of the chosen files is not part of what is checked.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.txt", "b.txt"}));
    Settle();

    std::optional<std::optional<QString>> single;
    FFiles::OpenAsync(&owner, "Apri", {}).Then([&](const std::optional<QString>& path) { single = path; });
    picker = Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFile);
    picker->reject();
    ASSERT_TRUE(single.has_value());
    EXPECT_FALSE(single->has_value());
    Settle();
}

} // namespace
