#pragma once

#include "fui/log/FLogEntry.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace FUI {

using FLogEntryPtr = std::shared_ptr<const FLogEntry>;

// The program log: any thread adds entries without blocking; the "FLog" thread
// writes them to the file (with rotation) and the console and raises Written.
class FLog {
public:
    FLog() = delete;

    static inline std::atomic<int> Threshold{static_cast<int>(FLogLevel::Info)};
    static inline std::atomic<bool> ConsoleEcho{true};
    static inline std::atomic<bool> ConsoleColors{true};
    static std::atomic<bool> TrueColor; // detected once at first use
    static inline std::atomic<std::int64_t> MaxFileBytes{10485760};
    static inline std::atomic<int> MaxFiles{5};
    static inline std::atomic<int> MaxRecent{2000};

    // Throws std::runtime_error when the file cannot be opened.
    static void Start(const QString& product, const QString& version, const QString& filePath);
    static void Stop();
    static bool Running();
    static QString FilePath();

    static void Add(FLogLevel level, const QString& text, std::optional<QRgb> colour = std::nullopt);
    static void Error(const QString& text);
    static void Error(const QString& text, const std::exception& failure);
    static void Warning(const QString& text);
    static void Info(const QString& text);
    static void Debug(const QString& text);

    // Waits until nothing is pending or the time has passed; true when drained.
    static bool Flush(int milliseconds);

    // Unhandled C++ exceptions (std::terminate) and fatal signals reach the file before the end.
    static void CatchUnhandled();

    // Written is raised on the writing thread after each entry is written.
    using WrittenHandler = std::function<void(const FLogEntry&)>;
    static int SubscribeWritten(WrittenHandler handler);
    static void UnsubscribeWritten(int subscription);

    // Snapshot of the kept entries, oldest first.
    static std::vector<FLogEntryPtr> Recent();

    // Entries queued for the writing thread and not yet written.
    static std::int64_t Pending();

    // The small number of the calling thread: 1 for the process's main thread, then 2, 3 ... in order of first use.
    static std::uint32_t CurrentThreadId();

    // A failure as one text: message, type, and the failures nested in it.
    static QString FailureText(const std::exception& failure);

    // What the TrueColor detection looks at: COLORTERM, WT_SESSION and TERM_PROGRAM.
    static bool DetectTrueColor();

    // Console colour number (0-15) of the palette entry nearest to the colour.
    static int NearestConsoleColor(QRgb colour);

    enum class ConsoleForm { Plain, TrueColor, Palette16 };
    // The bytes the console gets for an entry, line end included.
    static QByteArray ConsoleLine(const FLogEntry& entry, ConsoleForm form);

    // Where the writing thread sends console lines and whether that place is a terminal (colours only go to
    // a terminal). An empty writer restores standard output.
    using ConsoleWriter = std::function<void(const QByteArray&)>;
    static void SetConsoleWriter(ConsoleWriter writer, bool isTerminal);
};

} // namespace FUI
