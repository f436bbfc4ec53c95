/*
 * Turns log calls into numbered, timed entries and hands them through a queue to one writer
 * thread, which echoes them to the console, appends them to a file and calls the subscribed
 * handlers. Add works on the caller's thread: it filters by level, keeps the entry in the recent
 * list and queues it if a run is active. Start and Stop replace the run under stateLock, while
 * loggers hold a shared pointer to it, so a run can outlive its Stop. Without a run, entries reach
 * the recent list only.
 */
#include "fui/log/FLog.h"

#include "fui/log/FLogState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace FUI {

namespace Detail {
// Atomic because a signal handler reads it while other threads change it; -1 means that no file is
// open.
std::atomic<int> LogFileDescriptor{-1};
}

namespace {

constexpr QRgb TimestampColor = 0x868e96;

// The index is the console colour number: bit 0 blue, bit 1 green, bit 2 red, bit 3 the bright
// variant.
constexpr QRgb ConsolePalette[16] = {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798,
                                     0xC19C00, 0xCCCCCC, 0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6,
                                     0xE74856, 0xB4009E, 0xF9F1A5, 0xF2F2F2};

// One run of the log, from Start to Stop: its queue, its file and its thread.
struct Run {
    // Guards queue and closed. The path and the descriptor belong to the writer thread once it
    // runs and need no lock.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<FLogEntryPtr> queue;
    bool closed = false;
    QString path;
    int fd = -1;
    std::thread writer;

    // False after Close, so that Add can take back its count of pending entries.
    bool Put(FLogEntryPtr entry)
    {
        {
            std::lock_guard guard(lock);
            if (closed)
                return false;
            queue.push_back(std::move(entry));
        }
        ready.notify_one();
        return true;
    }

    // The next entry; none once the queue is closed and empty.
    FLogEntryPtr Take()
    {
        // A closed queue still gives out what it holds, so entries queued before a Stop are
        // written. Null comes only when it is both closed and empty, and ends the writer's loop.
        std::unique_lock guard(lock);
        ready.wait(guard, [this] { return closed || !queue.empty(); });
        if (queue.empty())
            return nullptr;
        FLogEntryPtr entry = std::move(queue.front());
        queue.pop_front();
        return entry;
    }

    void Close()
    {
        {
            // The flag is set under the lock so that the writer cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard guard(lock);
            closed = true;
        }
        ready.notify_all();
    }
};

// Never destroyed: threads that outlive main (or a static destructor) may still log.
struct State {
    std::mutex stateLock; // serialises Start and Stop
    std::mutex runLock;   // guards currentRun only, held for a copy
    std::shared_ptr<Run> currentRun;
    QString filePath;

    std::atomic<std::int64_t> sequence{0};
    // Entries queued but not yet through all the outputs; Flush waits for this to reach zero.
    std::atomic<std::int64_t> pending{0};

    std::mutex recentLock;
    std::deque<FLogEntryPtr> recent;

    std::mutex writtenLock;
    std::map<int, FLog::WrittenHandler> writtenHandlers;
    int nextSubscription = 1;

    std::mutex consoleLock;
    FLog::ConsoleWriter consoleWriter;
    bool consoleIsTerminal = isatty(STDOUT_FILENO) == 1;

    // Starts at 2 because 1 is kept for the main thread.
    std::atomic<std::uint32_t> nextThreadId{2};
};

State& S()
{
    static State* state = new State;
    return *state;
}

std::shared_ptr<Run> CurrentRun()
{
    // The copy keeps the run alive for the caller even if a Stop follows at once; its Put then
    // simply returns false.
    std::lock_guard guard(S().runLock);
    return S().currentRun;
}

bool IsMainThread()
{
#if defined(__linux__)
    // On Linux the main thread's id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
#elif defined(__APPLE__)
    return pthread_main_np() != 0;
#else
    return false;
#endif
}

QByteArray TrueColorSequence(QRgb colour)
{
    return "\x1b[38;2;" + QByteArray::number(qRed(colour)) + ';' + QByteArray::number(qGreen(colour)) + ';' +
           QByteArray::number(qBlue(colour)) + 'm';
}

// The console colour numbers follow the Windows console (bit 0 blue, bit 2 red); ANSI counts the other way.
QByteArray PaletteSequence(int consoleColour)
{
    // Swaps bits 0 and 2. Red is 4 on the console and 1 in ANSI, giving code 31; bright red, 12,
    // gives 91.
    const int ansi = ((consoleColour & 1) << 2) | (consoleColour & 2) | ((consoleColour & 4) >> 2);
    return "\x1b[" + QByteArray::number((consoleColour & 8 ? 90 : 30) + ansi) + 'm';
}

void WriteAllBytes(int fd, const char* data, qsizetype size)
{
    // write may accept only part of the data, so the loop goes on with the rest. An interrupted
    // call is repeated; any other error drops what is left.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= n;
    }
}

// Clears the descriptor the fatal-signal handler writes to, unless another run has set its own meanwhile.
void ForgetDescriptor(int fd)
{
    int expected = fd;
    Detail::LogFileDescriptor.compare_exchange_strong(expected, -1);
}

int OpenLogFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_APPEND puts each write at the current end of the file, whichever code uses the descriptor.
    // O_CLOEXEC keeps it from being inherited by started programs.
    return ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// "nivara.log" numbered 2 is "nivara.2.log"; the number goes before the extension.
QString NumberedName(const QString& path, int n)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Covers a name without a dot, a dot that belongs to a folder, and a name that begins with its
    // only dot: "/a.b/log" gives "/a.b/log.2" and "/x/.log" gives "/x/.log.2".
    if (dot <= slash + 1)
        return path + u'.' + QString::number(n);
    return path.left(dot) + u'.' + QString::number(n) + path.mid(dot);
}

void Rotate(Run& run)
{
    // Withdrawn before the close, or the signal handler could write to a closed or reused
    // descriptor.
    ForgetDescriptor(run.fd);
    ::close(run.fd);
    run.fd = -1;
    const int files = FLog::MaxFiles.load();
    // Goes from the highest number down so that no file is overwritten before it has moved on.
    // With MaxFiles 3, .1 becomes .2, then the current file becomes .1; the limit counts the
    // current file too.
    for (int n = files - 1; n >= 1; --n) {
        const QString source = n == 1 ? run.path : NumberedName(run.path, n - 1);
        if (QFileInfo::exists(source)) {
            // QFile::rename refuses to replace an existing file, so the target has to go first.
            QFile::remove(NumberedName(run.path, n));
            QFile::rename(source, NumberedName(run.path, n));
        }
    }
    // With no numbered files allowed, the full file is dropped and begun anew.
    if (files <= 1)
        QFile::remove(run.path);
    // If this fails the descriptor is -1, and WriteEntry leaves out the file for the rest of the
    // run.
    run.fd = OpenLogFile(run.path);
    Detail::LogFileDescriptor.store(run.fd);
}

void WriteConsole(const FLogEntry& entry)
{
    // Held during the write, so the writer callback must not call SetConsoleWriter, which takes
    // the same lock.
    std::lock_guard guard(S().consoleLock);
    const bool colours = FLog::ConsoleColors.load() && S().consoleIsTerminal;
    const FLog::ConsoleForm form = !colours                ? FLog::ConsoleForm::Plain
                                   : FLog::TrueColor.load() ? FLog::ConsoleForm::TrueColor
                                                            : FLog::ConsoleForm::Palette16;
    const QByteArray line = FLog::ConsoleLine(entry, form);
    if (S().consoleWriter)
        S().consoleWriter(line);
    else
        WriteAllBytes(STDOUT_FILENO, line.constData(), line.size());
}

// The outputs are independent: each has its own catch, so a failure in one neither stops the
// others nor leaves the thread function, which would end the process.
void WriteEntry(Run& run, const FLogEntry& entry)
{
    if (FLog::ConsoleEcho.load()) {
        try {
            WriteConsole(entry);
        } catch (...) {
        }
    }
    if (run.fd >= 0) {
        try {
            const QByteArray line = entry.ToString().toUtf8() + '\n';
            WriteAllBytes(run.fd, line.constData(), line.size());
            struct stat info {};
            // Tested after the write, so a file may pass the limit by part of its last line, and a
            // line is never split between files.
            if (::fstat(run.fd, &info) == 0 && info.st_size >= FLog::MaxFileBytes.load())
                Rotate(run);
        } catch (...) {
        }
    }
    // Handlers are called from a copy, outside the lock, so they may subscribe or unsubscribe
    // themselves. One removed in the meantime can still receive this entry.
    std::vector<FLog::WrittenHandler> handlers;
    {
        std::lock_guard guard(S().writtenLock);
        handlers.reserve(S().writtenHandlers.size());
        for (const auto& [id, handler] : S().writtenHandlers)
            handlers.push_back(handler);
    }
    for (const auto& handler : handlers) {
        try {
            handler(entry);
        } catch (...) {
        }
    }
}

// The shared pointer is taken by value: it keeps the run alive when StopLocked detaches the thread
// and lets go of its own.
void WriterLoop(std::shared_ptr<Run> run)
{
    pthread_setname_np(pthread_self(), "FLog");
    // A console that has gone away (a closed pipe) must give a write error here, not end the process.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    while (FLogEntryPtr entry = run->Take()) {
        WriteEntry(*run, *entry);
        // Counted down only after all outputs have had the entry, which is what gives Flush its
        // meaning.
        S().pending.fetch_sub(1);
    }
    // The queue is closed and drained: the file is done with. Closing it here also covers a Stop made from a
    // Written handler, which cannot wait for this thread.
    if (run->fd >= 0) {
        ForgetDescriptor(run->fd);
        ::close(run->fd);
        run->fd = -1;
    }
}

// The caller holds stateLock. The run is withdrawn first so that new entries no longer find it,
// then closed, and the join waits until the queue is written out. A thread cannot join itself,
// hence the detach when a handler calls Stop.
void StopLocked()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard guard(S().runLock);
        run = std::move(S().currentRun);
    }
    if (!run)
        return;
    run->Close();
    if (run->writer.joinable()) {
        if (run->writer.get_id() == std::this_thread::get_id())
            run->writer.detach();
        else
            run->writer.join();
    }
}

QString DemangledName(const char* name)
{
    int status = 0;
    // The demangled name is allocated with malloc and must be freed; when demangling fails the raw
    // name is used.
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && plain ? plain : name);
    std::free(plain);
    return result;
}

} // namespace

std::atomic<bool> FLog::TrueColor{FLog::DetectTrueColor()};

bool FLog::DetectTrueColor()
{
    const QByteArray colorTerm = qgetenv("COLORTERM");
    const QByteArray termProgram = qgetenv("TERM_PROGRAM");
    return colorTerm == "truecolor" || colorTerm == "24bit" || qEnvironmentVariableIsSet("WT_SESSION") ||
           termProgram == "vscode" || termProgram == "iTerm.app";
}

void FLog::Start(const QString& product, const QString& version, const QString& path)
{
    std::lock_guard guard(S().stateLock);
    // The old run is drained and its file closed before the new one opens, so both may use the
    // same path. If opening then fails, no run is left.
    StopLocked();
    auto run = std::make_shared<Run>();
    // A copy of its own: the run may end on the writing thread, away from the caller's string.
    run->path = QString(path.constData(), path.size());
    // An empty path gives a run without a file: console and handlers still get the entries.
    if (!path.isEmpty()) {
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        run->fd = OpenLogFile(path);
        if (run->fd < 0) {
            // Saved at once, before building the message can change errno.
            const int error = errno;
            throw std::runtime_error("FLog: impossibile aprire il file di log «" + path.toStdString() +
                                     "»: " + std::strerror(error));
        }
    }
    Detail::LogFileDescriptor.store(run->fd);
    S().filePath = path;
    try {
        run->writer = std::thread(WriterLoop, run);
    } catch (...) {
        // No writer exists to close the file, so it is done here.
        ForgetDescriptor(run->fd);
        if (run->fd >= 0)
            ::close(run->fd);
        throw;
    }
    {
        // Published only once the writer exists, so no entry can land in a queue that nobody
        // empties.
        std::lock_guard runGuard(S().runLock);
        S().currentRun = run;
    }
    Info(QStringLiteral("=== ") + product + u' ' + version + QStringLiteral(" started on ") + QSysInfo::machineHostName() + QStringLiteral(", ") +
         QSysInfo::prettyProductName() + QStringLiteral(", Qt ") + QString::fromLatin1(qVersion()) + QStringLiteral(", pid ") +
         QString::number(getpid()));
}

void FLog::Stop()
{
    std::lock_guard guard(S().stateLock);
    StopLocked();
}

bool FLog::Running()
{
    return CurrentRun() != nullptr;
}

QString FLog::FilePath()
{
    std::lock_guard guard(S().stateLock);
    // Stop does not clear it, so this is the path given to the last run that got its file open.
    return S().filePath;
}

std::uint32_t FLog::CurrentThreadId()
{
    // Set on a thread's first call and kept for its lifetime, so the numbers follow the order in
    // which threads first log.
    thread_local const std::uint32_t id = IsMainThread() ? 1u : S().nextThreadId.fetch_add(1);
    return id;
}

void FLog::Add(FLogLevel level, const QString& text, std::optional<QRgb> colour)
{
    if (static_cast<int>(level) > Threshold.load())
        return;
    // Numbers start at 1. They are taken before any queue lock, so entries from two threads may be
    // queued in a different order than numbered.
    auto entry = std::make_shared<const FLogEntry>(text, S().sequence.fetch_add(1) + 1, level, CurrentThreadId(),
                                                   QDateTime::currentDateTime(), colour);
    {
        std::lock_guard guard(S().recentLock);
        S().recent.push_back(entry);
        // Zero or a negative limit keeps nothing.
        const auto keep = static_cast<std::size_t>(std::max(0, MaxRecent.load()));
        while (S().recent.size() > keep)
            S().recent.pop_front();
    }
    if (std::shared_ptr<Run> run = CurrentRun()) {
        // Raised before Put: the writer might otherwise finish the entry and count it down first,
        // and Flush would see too few.
        S().pending.fetch_add(1);
        try {
            if (!run->Put(std::move(entry)))
                S().pending.fetch_sub(1);
        } catch (...) {
            S().pending.fetch_sub(1);
        }
    }
}

void FLog::Error(const QString& text)
{
    Add(FLogLevel::Error, text);
}

void FLog::Error(const QString& text, const std::exception& failure)
{
    Add(FLogLevel::Error, text + QStringLiteral(": ") + FailureText(failure));
}

void FLog::Warning(const QString& text)
{
    Add(FLogLevel::Warning, text);
}

void FLog::Info(const QString& text)
{
    Add(FLogLevel::Info, text);
}

void FLog::Debug(const QString& text)
{
    Add(FLogLevel::Debug, text);
}

bool FLog::Flush(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Polls once a millisecond. Called from a Written handler it can only time out, as the entry
    // being handled still counts as pending.
    while (S().pending.load() > 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::int64_t FLog::Pending()
{
    return S().pending.load();
}

int FLog::SubscribeWritten(WrittenHandler handler)
{
    std::lock_guard guard(S().writtenLock);
    // Numbers are not reused, so removing the same subscription twice does no harm to another one.
    // The map is ordered by them, so handlers run in order of subscription.
    const int id = S().nextSubscription++;
    S().writtenHandlers.emplace(id, std::move(handler));
    return id;
}

void FLog::UnsubscribeWritten(int subscription)
{
    std::lock_guard guard(S().writtenLock);
    S().writtenHandlers.erase(subscription);
}

std::vector<FLogEntryPtr> FLog::Recent()
{
    std::lock_guard guard(S().recentLock);
    return {S().recent.begin(), S().recent.end()};
}

QString FLog::FailureText(const std::exception& failure)
{
    QString text = QString::fromUtf8(failure.what()) + QStringLiteral(" (") + DemangledName(typeid(failure).name()) + u')';
    try {
        // Throws the wrapped exception if there is one, and the recursion then adds its text, down
        // to the innermost: "...; caused by: no file (std::runtime_error)". Without one it does
        // nothing.
        std::rethrow_if_nested(failure);
    } catch (const std::exception& inner) {
        text += QStringLiteral("; caused by: ") + FailureText(inner);
    } catch (...) {
        text += QStringLiteral("; caused by: an unknown failure");
    }
    return text;
}

int FLog::NearestConsoleColor(QRgb colour)
{
    int best = 7;
    long long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const long long dr = qRed(colour) - qRed(ConsolePalette[i]);
        const long long dg = qGreen(colour) - qGreen(ConsolePalette[i]);
        const long long db = qBlue(colour) - qBlue(ConsolePalette[i]);
        // A squared distance weighted by channel; on a tie the lower number stays. The timestamp
        // grey 0x868e96 is 16, 24 and 32 away from colour 8, which gives 768 + 2304 + 2048 = 5120,
        // the smallest of the sixteen.
        const long long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QByteArray FLog::ConsoleLine(const FLogEntry& entry, ConsoleForm form)
{
    // The same text as in the file, without escape sequences.
    if (form == ConsoleForm::Plain)
        return entry.ToString().toUtf8() + '\n';
    const QByteArray stamp = QLocale::c().toString(entry.Time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    const QByteArray tagPart = (FLogEntry::Tag(entry.Level) + QStringLiteral(" [") + QString::number(entry.ThreadId) + QStringLiteral("] ")).toUtf8();
    const QByteArray text = entry.Text.toUtf8();
    const std::optional<QRgb> textColour = entry.TextColor();
    const QByteArray reset = "\x1b[0m";
    // Text without a colour of its own returns to the terminal's default after the tag, and the
    // final reset keeps a colour from running into the next line.
    if (form == ConsoleForm::TrueColor) {
        return TrueColorSequence(TimestampColor) + stamp + ' ' + TrueColorSequence(FLogEntry::LevelColor(entry.Level)) +
               tagPart + (textColour ? TrueColorSequence(*textColour) : reset) + text + reset + '\n';
    }
    return PaletteSequence(8) + stamp + ' ' + PaletteSequence(NearestConsoleColor(FLogEntry::LevelColor(entry.Level))) +
           tagPart + (textColour ? PaletteSequence(NearestConsoleColor(*textColour)) : QByteArray("\x1b[39m")) + text +
           reset + '\n';
}

void FLog::SetConsoleWriter(ConsoleWriter writer, bool isTerminal)
{
    std::lock_guard guard(S().consoleLock);
    S().consoleWriter = std::move(writer);
    // Tests the stored writer, since the argument has been moved from. An empty writer brings back
    // standard output, and isTerminal is then ignored in favour of asking the system.
    S().consoleIsTerminal = S().consoleWriter ? isTerminal : isatty(STDOUT_FILENO) == 1;
}

} // namespace FUI
