#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace FONDA {

// The parts of a failure the exception block shows; an empty part is left out.
struct FLogFailure {
    QString Message;
    QString HelpLink;
    QString Source;
    QString StackTrace;

    static FLogFailure From(const std::exception& failure);
};

// The base library's diagnostic log. Every output is off by default, so without switching something on its
// lines go nowhere. Producers never wait: a bounded queue feeds the "FLog Consumer" thread.
class FLog {
public:
    FLog() = delete;

    static inline std::atomic<bool> AnsiAttributes{true}; // colour tagged lines with SGR sequences
    static inline std::atomic<bool> ConsoleEcho{false};   // also write each line to standard output
    static inline std::atomic<bool> FileOutput{false};    // write lines to FileName()
    static inline std::atomic<bool> LogOn{false};         // Log produces lines (also FineLog's first switch)
    static inline std::atomic<bool> FineLogOn{false};     // FineLog produces lines (with LogOn)
    static inline std::atomic<bool> AllLogOn{false};      // AllLog produces lines
    static inline std::atomic<bool> StripInFile{false};   // lines go to the file without escape sequences
    static inline std::atomic<bool> Rotation{false};      // rotate the file at MaxFileBytes
    static inline std::atomic<int> MaxFiles{5};
    static inline std::atomic<std::int64_t> MaxFileBytes{10485760};
    static constexpr int QueueCapacity = 100000;
    // How often (in lines written to the file) the size is checked for rotation.
    static constexpr int RotationCheckLines = 200;

    static void SetFileName(const QString& fileName); // default "log.txt"
    static QString FileName();

    // Once per process: a second call only reports itself on the diagnostic output.
    static void Start();
    // Closes the queue and waits for the consumer to write what it holds; the log does not start again.
    static void Stop();
    static bool Started();

    static void Log(const QString& text);
    static void Log(const QString& text, const std::exception& failure);
    static void Log(const QString& text, const FLogFailure& failure);
    static void FineLog(const QString& text);
    static void AllLog(const QString& text);

    // Warnings and errors meant for the user's log, whatever the switches say: they go to the notice
    // subscribers at once, on the caller's thread (the program's log takes them there). Those made while
    // nobody listens, up to HeldNotices, wait for the first subscriber.
    enum class Notice { Error, Warning };
    static constexpr int HeldNotices = 1000;
    static void Warning(const QString& text);
    static void Error(const QString& text);

    // Waits until the consumer has handled every queued text or the time has passed; true when drained.
    static bool Flush(int milliseconds);

    // The exception block of Log(text, failure), before colouring.
    static QString ExceptionBlock(const QString& text, const FLogFailure& failure);

    using TextHandler = std::function<void(const QString&)>;
    // Request handlers get every text the log produces, before it is split and stamped (consumer thread).
    static int SubscribeRequest(TextHandler handler);
    static void UnsubscribeRequest(int subscription);
    // After handlers get every stamped line once it has been written (consumer thread).
    static int SubscribeAfter(TextHandler handler);
    static void UnsubscribeAfter(int subscription);
    using NoticeHandler = std::function<void(Notice, const QString&)>;
    static int SubscribeNotice(NoticeHandler handler);
    static void UnsubscribeNotice(int subscription);

    // Where the log's own notices go (a line each); an empty writer restores standard output.
    static void SetDiagnosticWriter(TextHandler writer);
};

} // namespace FONDA
