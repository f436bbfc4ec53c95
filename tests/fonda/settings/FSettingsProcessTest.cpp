/*
 * Runs a separate writer program against a settings file and checks what is left after it is
 * killed or exits. Child starts the program, signals it and collects its status. The kill test
 * repeats this at random moments on one path and passes each surviving file to
 * ExpectOneGeneration, which checks that count, sum and items all belong to the same save. The
 * exit test lets the program end by itself and compares the whole file.
 */
#include "fonda/settings/FIniSettings.h"
#include "fonda/settings/FSettings.h"
#include "SettingsGeneration.h"
#include "SettingsTestSupport.h"
#include "support/TestFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; it passes the current environment on to
// the child.
extern char** environ;

using FONDA::FSettings;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using namespace std::chrono_literals;

namespace {

class Child {
public:
    explicit Child(const std::vector<QByteArray>& args)
    {
        std::vector<QByteArray> all{QByteArray(NIVARA_SETTINGS_CHILD)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the arrays held by all, so all must be complete before this loop
        // and must not change until the spawn is done.
        for (QByteArray& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait(10s);
        }
    }

    bool Started() const { return pid_ > 0; }
    // Only sends the signal; Wait still has to collect the child, or it stays behind as a zombie.
    void Kill() { ::kill(pid_, SIGKILL); }

    // The exit status, or -1 when the child has not ended within limit.
    int Wait(std::chrono::milliseconds limit)
    {
        // Polls every 2 ms, since waitpid itself has no time limit and returns 0 while the child
        // runs. Death by a signal is reported the way shells do it, as 128 plus its number:
        // SIGKILL is 9, which gives 137.
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(2ms);
        }
        // The child is collected, so its pid may be reused; forgetting it keeps the destructor
        // from killing a stranger.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// What a settings file left by a killed writer must be: one whole generation.
void ExpectOneGeneration(const QString& path)
{
    const QByteArray bytes = ReadAll(path);
    ASSERT_TRUE(bytes.endsWith('\n'));
    FONDA::FIniSettings store(path);
    ASSERT_TRUE(store.Load()) << store.LoadError()->toStdString();
    const int generation = store.GetInt("controllo.generazione", -1);
    ASSERT_GT(generation, 0);
    const QStringList items = store.GetList("dati.voce");
    EXPECT_EQ(items, Nivara::Test::GenerationItems(generation)) << "generation " << generation;
    EXPECT_EQ(store.GetInt("controllo.voci", -1), items.size());
    EXPECT_EQ(store.GetString("controllo.somma", ""), Nivara::Test::GenerationSum(items));
    // The three extra keys are generazione, voci and somma; a leftover item from a longer
    // generation would raise the total.
    EXPECT_EQ(store.Keys().size(), items.size() + 3) << "no item of another generation";
}

TEST(SettingsProcess, KilledWriterLeavesAWholeFile)
{
    TestFolder folder;
    const QString path = folder.File("nivara.ini");
    std::mt19937 random(std::random_device{}());
    // The varying wait in milliseconds lets the kill land at different points, before, during or
    // between saves.
    std::uniform_int_distribution<int> delay(5, 150);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child({"loop", QFile::encodeName(path)});
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        child.Kill();
        // This status also proves that the child was still running when the signal came.
        ASSERT_EQ(child.Wait(10s), 128 + SIGKILL);
        // A child killed before its first save in the first round leaves no file, which is
        // allowed.
        if (QFileInfo::exists(path))
            ExpectOneGeneration(path);
        // An ASSERT inside the helper leaves only the helper, so the loop has to check for itself
        // whether to stop.
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(QFileInfo::exists(path)) << "the writer never got to save";
}

// The change is in the file although main returned without saving.
TEST(SettingsProcess, ExitSavesPendingChanges)
{
    for (const char* mode : {"exit", "drop"}) {
        SCOPED_TRACE(mode);
        TestFolder folder;
        const QString path = folder.File("nivara.ini");
        Child child({mode, QFile::encodeName(path), "valore di prova"});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Wait(20s), 0);
        EXPECT_EQ(ReadAll(path), "[prova]\nvalore = valore di prova\n");
    }
}

} // namespace
