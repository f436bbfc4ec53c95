#include "fui/log/FLog.h"

#include "fonda/events/FEvento.h"
#include "fonda/log/FLogFile.h"
#include "fonda/log/FLogQueue.h"
#include "fonda/os/FConsole.h"
#include "fonda/os/FErroriSistema.h"
#include "fonda/os/FThread.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>

namespace FUI {

namespace {

constexpr QRgb TimestampColor = 0x868e96;

// The index is the console colour number: bit 0 blue, bit 1 green, bit 2 red, bit 3 the bright
// variant.
constexpr QRgb ConsolePalette[16] = {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798,
                                     0xC19C00, 0xCCCCCC, 0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6,
                                     0xE74856, 0xB4009E, 0xF9F1A5, 0xF2F2F2};

// Never destroyed: threads that outlive main (or a static destructor) may still log.
struct State {
    std::mutex stateLock; // serialises Start and Stop
    // One run from Start to Stop: the queue's consumer holds the run's file.
    FONDA::FLogQueue<FLogEntryPtr> queue;
    QString filePath;

    std::atomic<std::int64_t> sequence{0};

    std::mutex recentLock;
    std::deque<FLogEntryPtr> recent;

    FONDA::FEvento<const FLogEntry&> written;

    std::mutex consoleLock;
    FLog::ConsoleWriter consoleWriter;
    bool consoleIsTerminal = FONDA::FConsole::UscitaTerminale();

    // Starts at 2 because 1 is kept for the main thread.
    std::atomic<std::uint32_t> nextThreadId{2};
};

State& S()
{
    static State* state = new State;
    return *state;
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

void Rotate(FONDA::FLogFile& file)
{
    file.Rotate(FLog::MaxFiles.load() - 1);
    file.ForSignals();
}

void WriteConsole(const FLogEntry& entry)
{
    std::lock_guard guard(S().consoleLock);
    const bool colours = FLog::ConsoleColors.load() && S().consoleIsTerminal;
    const FLog::ConsoleForm form = !colours                ? FLog::ConsoleForm::Plain
                                   : FLog::TrueColor.load() ? FLog::ConsoleForm::TrueColor
                                                            : FLog::ConsoleForm::Palette16;
    const QByteArray line = FLog::ConsoleLine(entry, form);
    if (S().consoleWriter)
        S().consoleWriter(line);
    else
        FONDA::FConsole::ScriviUscita(line.constData(), line.size());
}

void WriteEntry(FONDA::FLogFile& file, const FLogEntry& entry)
{
    if (FLog::ConsoleEcho.load()) {
        try {
            WriteConsole(entry);
        } catch (...) {
        }
    }
    if (file.IsOpen()) {
        try {
            file.Write(entry.ToString().toUtf8() + '\n');
            if (file.Size() >= FLog::MaxFileBytes.load())
                Rotate(file);
        } catch (...) {
        }
    }
    S().written.Alza(entry);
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
    S().queue.Stop();
    auto file = std::make_shared<FONDA::FLogFile>(u'.');
    if (!path.isEmpty()) {
        std::error_code error;
        if (!file->Open(path, 0600, error))
            throw std::runtime_error("FLog: impossibile aprire il file di log «" + path.toStdString() +
                                     "»: " + FONDA::FErroriSistema::Testo(error.value()).toStdString());
    }
    file->ForSignals();
    S().filePath = path;
    // The file closes on the writing thread once the run is drained; that also covers a Stop made from a
    // Written handler, which cannot wait for this thread.
    S().queue.Start(
        "FLog", [file](FLogEntryPtr& entry) { WriteEntry(*file, *entry); }, [file] { file->Close(); });
    Info(QStringLiteral("=== ") + product + u' ' + version + QStringLiteral(" avviato su ") + QSysInfo::machineHostName() + QStringLiteral(", ") +
         QSysInfo::prettyProductName() + QStringLiteral(", Qt ") + QString::fromLatin1(qVersion()) + QStringLiteral(", pid ") +
         QString::number(QCoreApplication::applicationPid()));
}

void FLog::Stop()
{
    std::lock_guard guard(S().stateLock);
    S().queue.Stop();
}

bool FLog::Running()
{
    return S().queue.Running();
}

QString FLog::FilePath()
{
    std::lock_guard guard(S().stateLock);
    // Stop does not clear it, so this is the path given to the last run that got its file open.
    return S().filePath;
}

std::uint32_t FLog::CurrentThreadId()
{
    thread_local const std::uint32_t id = FONDA::FThread::Principale() ? 1u : S().nextThreadId.fetch_add(1);
    return id;
}

void FLog::Add(FLogLevel level, const QString& text, std::optional<QRgb> colour)
{
    if (static_cast<int>(level) > Threshold.load())
        return;
    auto entry = std::make_shared<const FLogEntry>(text, S().sequence.fetch_add(1) + 1, level, CurrentThreadId(),
                                                   QDateTime::currentDateTime(), colour);
    {
        std::lock_guard guard(S().recentLock);
        S().recent.push_back(entry);
        const auto keep = static_cast<std::size_t>(std::max(0, MaxRecent.load()));
        while (S().recent.size() > keep)
            S().recent.pop_front();
    }
    try {
        S().queue.Put(std::move(entry));
    } catch (...) {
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
    return S().queue.Flush(milliseconds);
}

std::int64_t FLog::Pending()
{
    return S().queue.Pending();
}

int FLog::SubscribeWritten(WrittenHandler handler)
{
    return S().written.Aggiungi(std::move(handler));
}

void FLog::UnsubscribeWritten(int subscription)
{
    S().written.Togli(subscription);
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
    S().consoleIsTerminal = S().consoleWriter ? isTerminal : FONDA::FConsole::UscitaTerminale();
}

} // namespace FUI
