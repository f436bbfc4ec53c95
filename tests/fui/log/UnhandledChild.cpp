// Usage: child <log file> thread|main|signal|console
// Logs one entry, then fails in the chosen way without catching it; "console" echoes to standard output
// (which the test makes a pipe nobody reads) and ends normally.
#include "fui/log/FLog.h"

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    FUI::FLog::ConsoleEcho = std::strcmp(argv[2], "console") == 0;
    FUI::FLog::Start(QStringLiteral("Child"), QStringLiteral("1"), QString::fromLocal8Bit(argv[1]));
    FUI::FLog::CatchUnhandled();
    FUI::FLog::Info(QStringLiteral("before the failure"));
    if (std::strcmp(argv[2], "thread") == 0) {
        std::thread worker([] { throw std::runtime_error("boom on a thread"); });
        worker.join();
    } else if (std::strcmp(argv[2], "main") == 0) {
        throw std::logic_error("boom on main");
    } else if (std::strcmp(argv[2], "signal") == 0) {
        std::raise(SIGSEGV);
    }
    FUI::FLog::Stop();
    return 0;
}
