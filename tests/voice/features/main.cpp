// The voice features' tests run on a session bus and a Secret Service of their own (dbus-run-session and
// gnome-keyring-daemon, with HOME and XDG_DATA_HOME in a temporary folder), so that they never touch the
// user's real keyring. main starts them under it, then runs GoogleTest; a few cases start this program
// again in a child mode (see ModiFiglio.h).

#include "ModiFiglio.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Chiede(int argc, char** argv, const char* opzione)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], opzione, std::strlen(opzione)) == 0)
            return true;
    return false;
}

// Runs this program again under a private bus and keyring; its exit status.
int SottoBusPrivato(int argc, char** argv)
{
    Nivara::Test::TestFolder casa;
    const std::string home = casa.Path().toStdString();
    const std::string dati = home + "/dati";
    QDir().mkpath(QString::fromStdString(dati));

    const pid_t figlio = fork();
    if (figlio < 0) {
        std::perror("fork");
        return 1;
    }
    if (figlio == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", dati.c_str(), 1);
        setenv(Nivara::Test::kVariabileBus, "1", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::vector<std::string> parti = {
            "dbus-run-session", "--", "sh", "-c",
            "echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 97; exec \"$0\" \"$@\""};
        for (int i = 0; i < argc; ++i)
            parti.emplace_back(argv[i]);
        std::vector<char*> args;
        for (auto& p : parti)
            args.push_back(p.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("dbus-run-session (package dbus)");
        _exit(98);
    }
    int stato = 0;
    while (waitpid(figlio, &stato, 0) < 0) {
    }
    if (WIFEXITED(stato)) {
        if (WEXITSTATUS(stato) == 97)
            std::fprintf(stderr, "gnome-keyring-daemon did not start (package gnome-keyring)\n");
        return WEXITSTATUS(stato);
    }
    return 128 + (WIFSIGNALED(stato) ? WTERMSIG(stato) : 0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        static const std::string runtime = Nivara::Test::PrivateRuntimeDir();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // Listing the cases (CTest's discovery at build time) needs no bus.
    if (!std::getenv(Nivara::Test::kVariabileBus) && !Chiede(argc, argv, "--gtest_list_tests"))
        return SottoBusPrivato(argc, argv);

    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strncmp(argv[1], "--figlio-", 9) == 0)
        return Nivara::Test::ModoFiglio(argc, argv);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
