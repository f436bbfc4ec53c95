#include "fonda/log/FLog.h"

#include "fonda/text/FVT100.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace FONDA {

namespace {

using FONDA::RENDER::FVT100;

const QString LogName = QStringLiteral("NONAME");

// Never destroyed: the consumer thread is never joined when the program just ends, and producers may still
// log while other static objects are being torn down.
struct State {
    std::mutex stateLock;
    bool started = false;
    bool stopped = false;
    bool consumerDone = false;
    std::condition_variable consumerEnded;
    std::thread::id consumerId;

    // The bounded queue between producers and the consumer thread.
    std::mutex queueLock;
    std::condition_variable queueReady;
    std::condition_variable queueIdle;
    std::deque<QString> queue;
    bool queueOpen = false;
    int busy = 0; // texts taken by the consumer and not yet handled

    std::mutex fileNameLock;
    QString fileName = QStringLiteral("log.txt");

    std::mutex handlersLock;
    std::map<int, FLog::TextHandler> requestHandlers;
    std::map<int, FLog::TextHandler> afterHandlers;
    int nextSubscription = 1;

    std::mutex diagnosticLock;
    FLog::TextHandler diagnosticWriter;
};

State& G()
{
    static State* state = new State;
    return *state;
}

void Diagnostic(const QString& text)
{
    std::lock_guard guard(G().diagnosticLock);
    try {
        if (G().diagnosticWriter) {
            G().diagnosticWriter(text);
            return;
        }
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    } catch (...) {
    }
}

QString Coloured(const QString& text, std::initializer_list<int> attributes)
{
    if (!FLog::AnsiAttributes.load())
        return text;
    QString result;
    for (const int attribute : attributes)
        result += FVT100::V100_attribute(attribute);
    return result + text + FVT100::V100_attribute(0);
}

void Enqueue(const QString& tag, const QString& line)
{
    {
        std::lock_guard guard(G().queueLock);
        if (!G().queueOpen)
            return;
        if (G().queue.size() < static_cast<std::size_t>(FLog::QueueCapacity)) {
            G().queue.push_back(line);
            G().queueReady.notify_one();
            return;
        }
    }
    Diagnostic(tag + QStringLiteral(" Coda Piena: ") + line);
}

std::vector<FLog::TextHandler> Handlers(const std::map<int, FLog::TextHandler>& from)
{
    std::lock_guard guard(G().handlersLock);
    std::vector<FLog::TextHandler> result;
    result.reserve(from.size());
    for (const auto& [id, handler] : from)
        result.push_back(handler);
    return result;
}

void Raise(const std::map<int, FLog::TextHandler>& from, const QString& text)
{
    for (const auto& handler : Handlers(from)) {
        try {
            handler(text);
        } catch (...) {
        }
    }
}

// "yy-MM-dd HH:mm:ss.ffff" in local time, to the ten-thousandth of a second.
QString Stamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    return QLocale::c().toString(time, QStringLiteral("yy-MM-dd HH:mm:ss.")) +
           QStringLiteral("%1").arg((micros / 100) % 10000, 4, 10, QChar(u'0'));
}

// "log.txt" numbered 2 is "log_2.txt".
QString NumberedName(const QString& path, int n)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return path + u'_' + QString::number(n);
    return path.left(dot) + u'_' + QString::number(n) + path.mid(dot);
}

// The consumer's own file state; only the consumer thread touches it.
struct Output {
    QFile file;
    QString openName;
    int linesSinceCheck = 0;

    bool Ensure(const QString& name)
    {
        if (file.isOpen() && openName == name)
            return true;
        file.close();
        openName = name;
        linesSinceCheck = 0;
        file.setFileName(name);
        const QString folder = QFileInfo(name).absolutePath();
        QDir().mkpath(folder);
        return file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    void Rotate()
    {
        file.close();
        const QString name = openName;
        for (int n = FLog::MaxFiles.load() - 1; n >= 1; --n) {
            const QString from = NumberedName(name, n);
            if (!QFileInfo::exists(from))
                continue;
            const QString to = NumberedName(name, n + 1);
            QFile::remove(to);
            if (QFile::rename(from, to))
                Diagnostic(QStringLiteral("[FINE] Log Rotate ") + from + QStringLiteral(" => ") + to);
        }
        const QString first = NumberedName(name, 1);
        QFile::remove(first);
        if (QFile::rename(name, first))
            Diagnostic(QStringLiteral("[FINE] Log Rotate ") + name + QStringLiteral(" => ") + first);
        file.setFileName(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            openName.clear();
    }

    void Write(const QString& line)
    {
        QString name;
        {
            std::lock_guard guard(G().fileNameLock);
            name = G().fileName;
        }
        if (!Ensure(name))
            return;
        const QString text = FLog::StripInFile.load() ? FVT100::Strip(line) : line;
        file.write(text.toUtf8() + '\n');
        file.flush();
        if (FLog::Rotation.load() && ++linesSinceCheck >= FLog::RotationCheckLines) {
            linesSinceCheck = 0;
            if (file.size() >= FLog::MaxFileBytes.load())
                Rotate();
        }
    }
};

void Handle(Output& output, const QString& text)
{
    Raise(G().requestHandlers, text);
    QString plain = text;
    plain.remove(u'\r');
    const QStringList lines = plain.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& piece : lines) {
        const QString line = LogName + u'[' + Stamp() + QStringLiteral("]:") + piece;
        if (FLog::FileOutput.load()) {
            try {
                output.Write(line);
            } catch (...) {
            }
        }
        if (FLog::ConsoleEcho.load()) {
            const QByteArray bytes = line.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fflush(stdout);
        }
        Raise(G().afterHandlers, line);
    }
}

void ConsumerLoop()
{
    pthread_setname_np(pthread_self(), "FLog Consumer");
    // A console that has gone away (a closed pipe) must give a write error here, not end the process.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    Output output;
    for (;;) {
        QString text;
        {
            std::unique_lock guard(G().queueLock);
            G().queueReady.wait(guard, [] { return !G().queue.empty() || !G().queueOpen; });
            if (G().queue.empty())
                break;
            text = std::move(G().queue.front());
            G().queue.pop_front();
            ++G().busy;
        }
        try {
            Handle(output, text);
        } catch (...) {
        }
        {
            std::lock_guard guard(G().queueLock);
            --G().busy;
        }
        G().queueIdle.notify_all();
    }
    output.file.close();
    Diagnostic(QStringLiteral("LOG TERMINATO"));
    {
        std::lock_guard guard(G().stateLock);
        G().consumerDone = true;
    }
    G().consumerEnded.notify_all();
}

bool AnyLogOn()
{
    return FLog::LogOn.load() || FLog::FineLogOn.load() || FLog::AllLogOn.load();
}

} // namespace

FLogFailure FLogFailure::From(const std::exception& failure)
{
    FLogFailure parts;
    parts.Message = QString::fromUtf8(failure.what());
    return parts;
}

void FLog::SetFileName(const QString& name)
{
    std::lock_guard guard(G().fileNameLock);
    G().fileName = name;
}

QString FLog::FileName()
{
    std::lock_guard guard(G().fileNameLock);
    return G().fileName;
}

void FLog::Start()
{
    {
        std::lock_guard guard(G().stateLock);
        if (G().started) {
            Diagnostic(QStringLiteral("[FLog] Start ignorato: gia' avviato."));
            return;
        }
        G().started = true;
        {
            std::lock_guard queueGuard(G().queueLock);
            G().queueOpen = true;
        }
        try {
            std::thread consumer(ConsumerLoop);
            G().consumerId = consumer.get_id();
            consumer.detach(); // nobody joins it when the program just ends
        } catch (...) {
            std::lock_guard queueGuard(G().queueLock);
            G().queueOpen = false;
            G().started = false;
            throw;
        }
    }
    Log(QStringLiteral("===== START LOG THREAD ====="));
}

void FLog::Stop()
{
    std::unique_lock guard(G().stateLock);
    if (!G().started || G().stopped)
        return;
    G().stopped = true;
    {
        std::lock_guard queueGuard(G().queueLock);
        G().queueOpen = false;
    }
    G().queueReady.notify_all();
    // A handler on the consumer thread cannot wait for its own thread.
    if (G().consumerId != std::this_thread::get_id())
        G().consumerEnded.wait(guard, [] { return G().consumerDone; });
}

bool FLog::Started()
{
    std::lock_guard guard(G().stateLock);
    return G().started && !G().stopped;
}

void FLog::Log(const QString& text)
{
    if (AnyLogOn())
        Enqueue(QStringLiteral("[LOG]"), text);
}

void FLog::Log(const QString& text, const std::exception& failure)
{
    Log(text, FLogFailure::From(failure));
}

void FLog::Log(const QString& text, const FLogFailure& failure)
{
    if (AnyLogOn())
        Enqueue(QStringLiteral("[LOG]"), Coloured(ExceptionBlock(text, failure), {1, 31}));
}

void FLog::FineLog(const QString& text)
{
    if (LogOn.load() && FineLogOn.load())
        Enqueue(QStringLiteral("[FINELOG]"), Coloured(QStringLiteral("[FINE] ") + text, {33}));
}

void FLog::AllLog(const QString& text)
{
    if (AllLogOn.load())
        Enqueue(QStringLiteral("[ALLLOG]"), Coloured(QStringLiteral("[ALL] ") + text, {32}));
}

bool FLog::Flush(int milliseconds)
{
    std::unique_lock guard(G().queueLock);
    return G().queueIdle.wait_for(guard, std::chrono::milliseconds(milliseconds),
                              [] { return G().queue.empty() && G().busy == 0; });
}

QString FLog::ExceptionBlock(const QString& text, const FLogFailure& failure)
{
    const QString crlf = QStringLiteral("\r\n");
    // Both rule lines are 84 characters, 86 with their line end.
    QString block = QStringLiteral("~=").repeated(18) + QStringLiteral(" EXCEPTION ") + QStringLiteral("~=").repeated(18) +
                    u'~' + crlf;
    block += text + crlf;
    if (!failure.Message.isEmpty())
        block += QStringLiteral("~=~= MSG  :") + failure.Message + crlf;
    if (!failure.HelpLink.isEmpty())
        block += QStringLiteral("~=~= HELP :") + failure.HelpLink + crlf;
    if (!failure.Source.isEmpty())
        block += QStringLiteral("~=~= SRC  :") + failure.Source + crlf;
    if (!failure.StackTrace.isEmpty()) {
        block += QStringLiteral("~=~= STACK:") + failure.StackTrace + crlf;
        QString frame = failure.StackTrace.section(u'\n', 0, 0).trimmed();
        if (frame.startsWith(QStringLiteral("at ")))
            frame = frame.mid(3);
        const qsizetype in = frame.indexOf(QStringLiteral(" in "));
        if (in >= 0)
            frame.truncate(in);
        block += QStringLiteral("~=~= TARG :") + frame + crlf;
    }
    // No line end after the closing rule: the colour reset follows on the same line.
    block += QStringLiteral("~=").repeated(42);
    return block;
}

int FLog::SubscribeRequest(TextHandler handler)
{
    std::lock_guard guard(G().handlersLock);
    const int id = G().nextSubscription++;
    G().requestHandlers.emplace(id, std::move(handler));
    return id;
}

void FLog::UnsubscribeRequest(int subscription)
{
    std::lock_guard guard(G().handlersLock);
    G().requestHandlers.erase(subscription);
}

int FLog::SubscribeAfter(TextHandler handler)
{
    std::lock_guard guard(G().handlersLock);
    const int id = G().nextSubscription++;
    G().afterHandlers.emplace(id, std::move(handler));
    return id;
}

void FLog::UnsubscribeAfter(int subscription)
{
    std::lock_guard guard(G().handlersLock);
    G().afterHandlers.erase(subscription);
}

void FLog::SetDiagnosticWriter(TextHandler writer)
{
    std::lock_guard guard(G().diagnosticLock);
    G().diagnosticWriter = std::move(writer);
}

} // namespace FONDA
