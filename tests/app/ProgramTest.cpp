// The program as its user starts it: run modes, settings folder, log slots of
// concurrent copies, and the stop order on close and on signals.
#include "support/TestFolder.h"

#include "fonda/version/FVersioneProgramma.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

// Polls until pred holds or the deadline passes (bounded wait, not a timing check).
template <typename Pred>
bool Attendi(Pred pred, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (pred())
            return true;
        QThread::msleep(20);
    }
    // One last check after the deadline, so that a condition that came true during the final 20 ms
    // sleep still counts.
    return pred();
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both are only names so far. cartella_ is left for the program to create, since one test
        // checks that console modes do not create it.
        runtime_ = dir_.File("run");
        cartella_ = dir_.File("dati");
        QDir().mkpath(runtime_);
        // The XDG rules ask for a runtime folder that only its owner can access.
        chmod(QFile::encodeName(runtime_).constData(), 0700);
    }

    QProcessEnvironment Ambiente() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime_);
        env.insert("XDG_CONFIG_HOME", dir_.File("config"));
        env.insert("NIVARA_CARTELLA", cartella_);
        // The automatic update check asks loopback only, where nobody answers.
        env.insert("NIVARA_AGGIORNAMENTI", "http://127.0.0.1:9/nivara.json");
        return env;
    }

    // Starts the program and returns once the process runs, which is earlier than its start line
    // in the log: callers that need that line wait with Attendi and Avviata. An empty env stands
    // for Ambiente(). A failed ASSERT in a test leaves no child behind, because the QProcess
    // destructor kills a process still running.
    std::unique_ptr<QProcess> Avvia(const QStringList& args = {}, QProcessEnvironment env = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env.isEmpty() ? Ambiente() : env);
        p->setProgram(NIVARA_BIN);
        p->setArguments(args);
        p->start();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString Log(const QString& name) const { return QString::fromUtf8(ReadAll(QDir(cartella_).filePath(name))); }

    // True once the file holds the start line of that process.
    bool Avviata(const QString& name, qint64 pid) const
    {
        return Log(name).contains(QRegularExpression("avviato su .*, pid " + QString::number(pid) + "\\b"));
    }

    // Sends the signal and waits for the exit, so the files can be read in their final state
    // afterwards. A failed ASSERT here leaves only this function; the test goes on.
    static void Termina(QProcess& p, int segnale = SIGTERM)
    {
        ::kill(static_cast<pid_t>(p.processId()), segnale);
        ASSERT_TRUE(p.waitForFinished(20000));
    }

    TestFolder dir_;
    QString runtime_;
    QString cartella_;
};

TEST_F(ProgramTest, ConsoleModesRunBeforeAnythingElse)
{
    struct Caso {
        QStringList args;
        int codice;
        const char* parola; // in standard output
    } casi[] = {
        // The bridge (--mcp, which wins over --aggiornamenti) is driven by the assistant's client in mcp/.
        {{"--aggiornamenti"}, 1, "Errore"},        // nobody answers on the list's address
        {{"--scarica", "--aggiornamenti"}, 1, "Errore"},
    };
    for (const Caso& c : casi) {
        QProcessEnvironment env = Ambiente();
        env.insert("NIVARA_AGGIORNAMENTI", "http://127.0.0.1:1/nivara.json");
        auto p = Avvia(c.args, env);
        ASSERT_TRUE(p->waitForFinished(30000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), c.codice) << c.args.join(' ').toStdString() << ": " << out.toStdString();
        EXPECT_TRUE(out.contains(c.parola)) << out.toStdString();
        EXPECT_FALSE(QDir(cartella_).exists()) << "no settings folder, no log in console modes";
    }
}

// The environment of a console with no display at all: neither X11, Wayland nor Qt's offscreen platform.
QProcessEnvironment SenzaSchermo(QProcessEnvironment env)
{
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(nome);
    return env;
}

TEST_F(ProgramTest, HelpAndVersionAnswerOnTheConsoleWithoutADisplay)
{
    const QString versione = QStringLiteral("NIVARA %1\nQt %2").arg(FONDA::FVersioneProgramma, QT_VERSION_STR);
    struct Caso {
        QStringList args;
        QStringList parole; // in standard output
    } casi[] = {
        {{"--help"}, {"Uso: nivara", "--mcp", "--aggiornamenti", "--scarica", "--version", "--platform", "--display"}},
        {{"-h"}, {"Uso: nivara"}},
        {{"--version"}, {versione}},
        {{"-v"}, {versione}},
        {{"--scarica", "--version"}, {versione}},
        {{"-platform", "xcb", "--help"}, {"Uso: nivara"}}, // answered before Qt would look for the display
    };
    for (const Caso& c : casi) {
        auto p = Avvia(c.args, SenzaSchermo(Ambiente()));
        ASSERT_TRUE(p->waitForFinished(10000)) << c.args.join(' ').toStdString();
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
        EXPECT_EQ(p->exitCode(), 0) << c.args.join(' ').toStdString();
        for (const QString& parola : c.parole)
            EXPECT_TRUE(out.contains(parola)) << c.args.join(' ').toStdString() << ": " << out.toStdString();
        EXPECT_TRUE(p->readAllStandardError().isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(QDir(cartella_).exists()) << "no settings folder, no log for an answer on the console";
    }
    EXPECT_TRUE(QString::fromLatin1(FONDA::FVersioneProgramma).contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));
}

TEST_F(ProgramTest, AnUnknownOptionIsRefusedOnStandardError)
{
    struct Caso {
        QStringList args;
        const char* parola; // in standard error
    } casi[] = {
        {{"--sconosciuta"}, "\u00ab--sconosciuta\u00bb"},
        {{"-x"}, "\u00ab-x\u00bb"},
        {{"--aggiornamenti", "--sconosciuta=1"}, "\u00ab--sconosciuta\u00bb"}, // before the update check
        {{"--platform"}, "\u00ab--platform\u00bb manca il valore"},
    };
    for (const Caso& c : casi) {
        auto p = Avvia(c.args, SenzaSchermo(Ambiente()));
        ASSERT_TRUE(p->waitForFinished(10000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 2) << c.args.join(' ').toStdString() << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.parola))) << err.toStdString();
        EXPECT_TRUE(err.contains("nivara --help")) << err.toStdString();
        EXPECT_TRUE(p->readAllStandardOutput().isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(QDir(cartella_).exists()) << "the window never starts";
    }
}

TEST_F(ProgramTest, QtOptionsStillReachQt)
{
    // No platform in the environment: the window starts only if Qt itself read the option.
    for (const QStringList& args : {QStringList{"-platform", "offscreen"}, QStringList{"--platform", "offscreen"},
                                    QStringList{"-platform", "offscreen", "-reverse", "-style", "Fusion"}}) {
        auto p = Avvia(args, SenzaSchermo(Ambiente()));
        ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); })) << args.join(' ').toStdString();
        Termina(*p);
        EXPECT_EQ(p->exitCode(), 0) << args.join(' ').toStdString();
    }
}

TEST_F(ProgramTest, ClosingSavesSettingsAndEndsTheLog)
{
    auto p = Avvia({"--scarica"}); // alone it has no effect: the desktop program starts
    // The signal goes out only after the start line is in the log; one sent too early could end
    // the process by its default action, with nothing saved.
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); }));
    Termina(*p);
    EXPECT_EQ(p->exitCode(), 0);
    const QString log = Log("nivara.log");
    EXPECT_TRUE(log.trimmed().endsWith("NIVARA chiuso")) << log.toStdString();
    // On the 800 × 800 screen, 75 % gives 600 each way; the remaining 200 is split in two, hence x
    // and y of 100.
    const QString ini = QString::fromUtf8(ReadAll(QDir(cartella_).filePath("nivara.ini")));
    EXPECT_TRUE(ini.contains("[finestra.principale]")) << ini.toStdString();
    // The offscreen screen is 800 × 800: 1100 × 700 is too big, so 75 % of it, centred.
    EXPECT_TRUE(ini.contains("x = 100\ny = 100\nwidth = 600\nheight = 600\n")) << ini.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(cartella_).filePath("nivara.ini.tmp")));
}

TEST_F(ProgramTest, SignalsStopInTheNormalOrder)
{
    // Both rounds use the same folder, so the pid in the start line is what tells the second run
    // from the first.
    for (int segnale : {SIGINT, SIGHUP}) {
        auto p = Avvia();
        ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); }));
        Termina(*p, segnale);
        // QProcess reports CrashExit for a process killed by a signal, so NormalExit shows that
        // the program caught it and ended by itself.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << segnale;
        EXPECT_TRUE(Log("nivara.log").trimmed().endsWith("NIVARA chiuso")) << segnale;
    }
}

TEST_F(ProgramTest, SecondCopyTakesTheNextSlotAndTheFirstSlotComesBack)
{
    auto a = Avvia();
    // Waiting here fixes the order: the first copy holds its slot before the second one looks for
    // its own.
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", a->processId()); }));
    auto b = Avvia();
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara-2.log", b->processId()); }));
    Termina(*a);
    auto c = Avvia();
    EXPECT_TRUE(Attendi([&] { return Avviata("nivara.log", c->processId()); }))
        << "after the first copy ends its slot is free again";
    Termina(*b);
    Termina(*c);
}

TEST_F(ProgramTest, TenCopiesUseNineSlotsAndAProcessIdFile)
{
    std::vector<std::unique_ptr<QProcess>> copie;
    // The ten start without waiting for each other, so which copy gets which slot is open; the
    // checks below compare sets of names, not an order.
    for (int i = 0; i < 10; ++i)
        copie.push_back(Avvia());

    // Each copy's start line names its pid; collect which file each landed in.
    std::set<QString> attesi = {"nivara.log"};
    for (int n = 2; n <= 9; ++n)
        attesi.insert("nivara-" + QString::number(n) + ".log");
    std::set<QString> visti;
    for (auto& p : copie) {
        QString dove;
        ASSERT_TRUE(Attendi([&] {
            // Listed again at each poll, because the log files appear while the copies are still
            // starting.
            const QStringList files = QDir(cartella_).entryList({"nivara*.log"}, QDir::Files);
            for (const QString& f : files)
                if (Avviata(f, p->processId())) {
                    dove = f;
                    return true;
                }
            return false;
        })) << "copy " << p->processId() << " never logged";
        visti.insert(dove);
        if (!attesi.count(dove)) {
            EXPECT_EQ(dove, "nivara-" + QString::number(p->processId()) + ".log");
        }
    }
    // Ten different names mean that no two copies share a log. With the nine slots all found
    // below, exactly one copy is left for the name made from its pid.
    EXPECT_EQ(visti.size(), 10u);
    for (const QString& f : attesi)
        EXPECT_TRUE(visti.count(f)) << f.toStdString();
    for (auto& p : copie)
        Termina(*p);
}

TEST_F(ProgramTest, EmptyFolderVariableMeansTheUsersOwnFolder)
{
    QProcessEnvironment env = Ambiente();
    // Set but empty, which is not the same as unset. The folder then comes from XDG_CONFIG_HOME,
    // which Ambiente points into the test folder, away from the real settings.
    env.insert("NIVARA_CARTELLA", "");
    auto p = Avvia({}, env);
    const QString propria = dir_.File("config") + "/NIVARA";
    ASSERT_TRUE(Attendi([&] { return QFile::exists(propria + "/nivara.log"); }));
    Termina(*p);
    EXPECT_TRUE(QFile::exists(propria + "/nivara.ini"));
}

TEST_F(ProgramTest, AFolderThatCannotBeMadeStopsTheStart)
{
    // A plain file as the parent makes creating the folder fail whatever the user's rights, root
    // included.
    WriteAll(dir_.File("file"), "x");
    QProcessEnvironment env = Ambiente();
    env.insert("NIVARA_CARTELLA", dir_.File("file") + "/sotto");
    auto p = Avvia({}, env);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains("sotto"));
}

// A settings folder the program cannot write to: the program starts, its log on standard error alone.
TEST_F(ProgramTest, AReadOnlySettingsFolderDoesNotStopTheStart)
{
    QDir().mkpath(cartella_);
    WriteAll(QDir(cartella_).filePath("nivara.ini"), "[terminale]\ncarattere = 12\n");
    // Root writes through any permission bits: a file system mounted read-only stops root too.
    bool montata = false;
    if (geteuid() == 0) {
        const QString sotto = dir_.File("ro");
        QDir().mkpath(sotto);
        montata = QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", sotto}) == 0;
        if (!montata)
            GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
        cartella_ = sotto;
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(cartella_).constData(), 0500), 0);
    }
    auto p = Avvia();
    QString err;
    const bool avviata = Attendi([&] {
        p->waitForReadyRead(50);
        err += QString::fromUtf8(p->readAllStandardError());
        // Both lines, in whatever chunks standard error brings them.
        return (err.contains("avviato su") && err.contains("impossibile aprire il file di log")) ||
               p->state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(avviata) << err.toStdString();
    EXPECT_EQ(p->state(), QProcess::Running) << err.toStdString();
    if (p->state() == QProcess::Running)
        Termina(*p);
    EXPECT_EQ(p->exitCode(), 0);
    if (montata)
        QProcess::execute("umount", {"-l", cartella_});
    else
        chmod(QFile::encodeName(cartella_).constData(), 0700);
}

// Hosts and user names are in the settings and the log: the folder and every file in it are the user's alone.
TEST_F(ProgramTest, TheSettingsFolderIsTheUsersAlone)
{
    auto p = Avvia();
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); }));
    Termina(*p);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(cartella_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const QString& nome : QDir(cartella_).entryList(QDir::Files | QDir::Hidden)) {
        ASSERT_EQ(stat(QFile::encodeName(QDir(cartella_).filePath(nome)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << nome.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QDir(cartella_).filePath("nivara.log")));
}

// A build without a maker's site asks nobody: the console mode says so and ends with 1.
TEST_F(ProgramTest, TheConsoleModeWithoutAnUpdateSite)
{
    QProcessEnvironment env = Ambiente();
    env.remove("NIVARA_AGGIORNAMENTI");
    auto p = Avvia({"--aggiornamenti"}, env);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 1);
    const QString out = QString::fromUtf8(p->readAllStandardOutput());
    EXPECT_TRUE(out == "Questa build non ha un sito per gli aggiornamenti.\n" ||
                out == "In questa build gli aggiornamenti arrivano dalla distribuzione.\n")
        << out.toStdString();
}

TEST_F(ProgramTest, DamagedSettingsAreKeptAsideAndReported)
{
    QDir().mkpath(cartella_);
    WriteAll(QDir(cartella_).filePath("nivara.ini"), "[a]\nnon una riga\n");
    auto p = Avvia();
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); }));
    ASSERT_TRUE(Attendi([&] { return Log("nivara.log").contains("impostazioni non lette: line 2"); }));
    Termina(*p);
    EXPECT_EQ(ReadAll(QDir(cartella_).filePath("nivara.ini.bad")), "[a]\nnon una riga\n");
}

TEST_F(ProgramTest, UnreadableSettingsAreNeverOverwritten)
{
    // A folder in the file's place cannot be read by anyone, root included.
    QDir().mkpath(QDir(cartella_).filePath("nivara.ini"));
    auto p = Avvia();
    ASSERT_TRUE(Attendi([&] { return Avviata("nivara.log", p->processId()); }));
    ASSERT_TRUE(Attendi([&] { return Log("nivara.log").contains("impostazioni non lette: "); }));
    Termina(*p);
    // Closing normally writes nivara.ini, so this is checked after the exit: the folder must still
    // be in its place.
    EXPECT_TRUE(QFileInfo(QDir(cartella_).filePath("nivara.ini")).isDir());
    EXPECT_TRUE(Log("nivara.log").trimmed().endsWith("NIVARA chiuso"));
}

} // namespace
