#include "fonda/os/FFileIntero.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using FONDA::FFileIntero;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

unsigned Mode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

void Chmod(const QString& path, unsigned mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

bool IsLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

unsigned Umasked(unsigned mode)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}

} // namespace

TEST(FFileIntero, AStaleTemporaryFromACrashIsReplacedAndNothingOfItStays)
{
    // A crash between write and rename leaves the old file and a ".tmp" with whatever it had.
    TestFolder dir;
    const QString path = dir.File("nivara.ini");
    WriteAll(path, "vecchio\n");
    Chmod(path, 0640);
    WriteAll(path + ".tmp", "a meta");
    Chmod(path + ".tmp", 0666);

    ASSERT_FALSE(FFileIntero::Sostituisci(path, "nuovo\n"));
    EXPECT_EQ(ReadAll(path), "nuovo\n");
    EXPECT_EQ(Mode(path), 0640u) << "the replaced file's permissions, not the stale one's";
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(FFileIntero, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough)
{
    TestFolder dir;
    const QString path = dir.File("config.json");
    const QString victim = dir.File("altrui");
    WriteAll(victim, "intatto");
    ASSERT_TRUE(QFile::link(victim, path + ".tmp"));

    ASSERT_FALSE(FFileIntero::Sostituisci(path, "{}"));
    EXPECT_EQ(ReadAll(path), "{}");
    EXPECT_FALSE(IsLink(path));
    EXPECT_EQ(ReadAll(victim), "intatto");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(FFileIntero, PermissionsOfTheNewFile)
{
    struct Case {
        const char* name;
        unsigned oldMode; // 0: no old file
        std::optional<unsigned> fixed;
        std::optional<unsigned> withoutOld;
        unsigned expected;
    };
    const Case cases[] = {
        {"new file, user only", 0, std::nullopt, 0600u, 0600},
        {"new file, as the system makes them", 0, std::nullopt, std::nullopt, Umasked(0666)},
        {"old file's kept", 0604, std::nullopt, 0600u, 0604},
        {"old file's kept, whatever the umask", 0666, std::nullopt, std::nullopt, 0666},
        {"fixed bits win", 0644, 0640u, 0600u, 0640},
    };
    for (const Case& c : cases) {
        TestFolder dir;
        const QString path = dir.File("f");
        if (c.oldMode != 0) {
            WriteAll(path, "old");
            Chmod(path, c.oldMode);
        }
        FFileIntero::Opzioni options;
        options.Permessi = c.fixed;
        options.SenzaVecchio = c.withoutOld;
        ASSERT_FALSE(FFileIntero::Sostituisci(path, "new", options)) << c.name;
        EXPECT_EQ(Mode(path), c.expected) << c.name;
        EXPECT_EQ(ReadAll(path), "new") << c.name;
    }
}

TEST(FFileIntero, FailuresNameTheStepAndLeaveTheOldFile)
{
    TestFolder dir;
    // No folder to make the temporary in.
    const QString orphan = dir.File("manca/f");
    auto error = FFileIntero::Sostituisci(orphan, "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Fallito, FFileIntero::Passo::Creazione);
    EXPECT_EQ(error->Percorso, orphan + ".tmp");
    EXPECT_EQ(error->Codice.value(), ENOENT);
    EXPECT_EQ(FFileIntero::Motivo(error->Codice), QStringLiteral("file o cartella inesistente"));

    // A folder with something in it cannot be renamed over: the temporary goes, the folder stays.
    const QString folder = dir.File("cartella");
    ASSERT_TRUE(QDir().mkpath(folder + "/dentro"));
    error = FFileIntero::Sostituisci(folder, "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Fallito, FFileIntero::Passo::Rinomina);
    EXPECT_EQ(error->Percorso, folder);
    EXPECT_FALSE(QFile::exists(folder + ".tmp"));
    EXPECT_TRUE(QFileInfo(folder + "/dentro").isDir());
}

TEST(FFileIntero, OnlyNewRefusesWhatIsThereAndALinkAboveAll)
{
    TestFolder dir;
    const QString victim = dir.File("altrui");
    WriteAll(victim, "intatto");
    const QString link = dir.File("copia.bak");
    ASSERT_TRUE(QFile::link(victim, link));
    const QString existing = dir.File("gia");
    WriteAll(existing, "primo");

    for (const QString& taken : {link, existing}) {
        const auto error = FFileIntero::Scrivi(taken, "secondo", FFileIntero::Modo::SoloNuovo, 0600);
        ASSERT_TRUE(error) << taken.toStdString();
        EXPECT_EQ(error->Fallito, FFileIntero::Passo::Creazione);
        EXPECT_EQ(error->Codice.value(), EEXIST);
    }
    EXPECT_TRUE(IsLink(link)) << "what was there stays";
    EXPECT_EQ(ReadAll(victim), "intatto");
    EXPECT_EQ(ReadAll(existing), "primo");

    const QString fresh = dir.File("nuova");
    ASSERT_FALSE(FFileIntero::Scrivi(fresh, "dati", FFileIntero::Modo::SoloNuovo, 0640));
    EXPECT_EQ(ReadAll(fresh), "dati");
    EXPECT_EQ(Mode(fresh), 0640u);

    // Sovrascrivi empties what is there and sets the bits asked for.
    ASSERT_FALSE(FFileIntero::Scrivi(existing, "2", FFileIntero::Modo::Sovrascrivi, 0604));
    EXPECT_EQ(ReadAll(existing), "2");
    EXPECT_EQ(Mode(existing), 0604u);
}

TEST(FFileIntero, ReadTellsMissingFromUnreadableWithoutWaitingOnAPipe)
{
    TestFolder dir;
    WriteAll(dir.File("f"), "testo");
    ASSERT_TRUE(QDir().mkpath(dir.File("cartella")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.File("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.File("nessuno"), dir.File("penzolante")));

    struct Case {
        const char* name;
        FFileIntero::Esito expected;
        int code;
    };
    const Case cases[] = {
        {"f", FFileIntero::Esito::Letto, 0},
        {"manca", FFileIntero::Esito::Manca, 0},
        {"penzolante", FFileIntero::Esito::Manca, 0},
        {"f/sotto", FFileIntero::Esito::Manca, 0},
        {"cartella", FFileIntero::Esito::Errore, EISDIR},
        {"fifo", FFileIntero::Esito::NonRegolare, 0},
    };
    for (const Case& c : cases) {
        const FFileIntero::Lettura read = FFileIntero::Leggi(dir.File(c.name));
        EXPECT_EQ(read.Risultato, c.expected) << c.name;
        EXPECT_EQ(read.Codice.value(), c.code) << c.name;
    }
    EXPECT_EQ(FFileIntero::Leggi(dir.File("f")).Byte, "testo");
}
