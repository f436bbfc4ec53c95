#include "fonda/log/FLog.h"

#include "fonda/events/FEvento.h"
#include "fonda/log/FLogFile.h"
#include "fonda/log/FLogQueue.h"
#include "fonda/text/FVT100.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

    FLogQueue<QString> queue{static_cast<std::size_t>(FLog::QueueCapacity)};

    std::mutex fileNameLock;
    QString fileName = QStringLiteral("log.txt");

    FEvento<const QString&> requested;
    FEvento<const QString&> written;

    // Notices made while nobody listens wait for the first listener (the program connects its log late).
    std::mutex noticeLock;
    FEvento<FLog::Notice, const QString&> notices;
    std::vector<std::pair<FLog::Notice, QString>> heldNotices;

    std::mutex diagnosticLock;
    FLog::TextHandler diagnosticWriter;
};

State& G()
{
    static State* state = new State;
    return *state;
}

// The lock stays held while the writer runs, so notices from different threads come out one at a
// time. The writer must therefore not cause another notice or replace itself. What it throws ends
// here.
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

// One sequence per attribute goes in front and attribute 0 closes the text, so the colour does not
// run on into what follows.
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
    if (G().queue.Put(line) == FLogQueue<QString>::PutResult::Full)
        Diagnostic(tag + QStringLiteral(" Coda Piena: ") + line);
}

// "yy-MM-dd HH:mm:ss.ffff" in local time, to the ten-thousandth of a second.
QString Stamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    // Whole milliseconds are too coarse for four digits, so the fraction comes from the
    // microseconds: 1234567 gives 12345 % 10000 = 2345, and 1000500 gives 5, padded to "0005".
    return QLocale::c().toString(time, QStringLiteral("yy-MM-dd HH:mm:ss.")) +
           QStringLiteral("%1").arg((micros / 100) % 10000, 4, 10, QChar(u'0'));
}

// The consumer's own file state; only the consumer thread touches it.
struct Output {
    FLogFile file{u'_'};
    int linesSinceCheck = 0;

    // The name may change between lines: the next line goes to the new one.
    bool Ensure(const QString& name)
    {
        if (file.IsOpen() && file.Path() == name)
            return true;
        linesSinceCheck = 0;
        std::error_code error;
        return file.Open(name, 0666, error);
    }

    void Rotate()
    {
        file.Rotate(std::max(1, FLog::MaxFiles.load()), [](const QString& from, const QString& to) {
            Diagnostic(QStringLiteral("[FINE] Log Rotate ") + from + QStringLiteral(" => ") + to);
        });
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
        file.Write(text.toUtf8() + '\n');
        if (FLog::Rotation.load() && ++linesSinceCheck >= FLog::RotationCheckLines) {
            linesSinceCheck = 0;
            if (file.Size() >= FLog::MaxFileBytes.load())
                Rotate();
        }
    }
};

void Handle(Output& output, const QString& text)
{
    G().requested.Alza(text);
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
        G().written.Alza(line);
    }
}

void Notify(FLog::Notice level, const QString& text)
{
    std::unique_lock guard(G().noticeLock);
    if (G().notices.Vuoto()) {
        if (G().heldNotices.size() < static_cast<std::size_t>(FLog::HeldNotices))
            G().heldNotices.emplace_back(level, text);
        return;
    }
    guard.unlock();
    G().notices.Alza(level, text);
}

// One switch of the three is enough for Log: with only AllLogOn set, plain Log texts pass too.
bool AnyLogOn()
{
    return FLog::LogOn.load() || FLog::FineLogOn.load() || FLog::AllLogOn.load();
}

} // namespace

// A standard exception offers only what(), so the other parts stay empty and the block leaves them
// out.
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
        // The output lives in the consumer's handler: only that thread touches it.
        auto output = std::make_shared<Output>();
        G().queue.Start(
            "FLog Consumer", [output](QString& text) { Handle(*output, text); },
            [output] {
                output->file.Close();
                Diagnostic(QStringLiteral("LOG TERMINATO"));
            });
        G().started = true;
    }
    Log(QStringLiteral("===== START LOG THREAD ====="));
}

void FLog::Stop()
{
    {
        std::lock_guard guard(G().stateLock);
        if (!G().started || G().stopped)
            return;
        G().stopped = true;
    }
    // Waited for without the state lock, which a handler may want meanwhile (Started). A handler on the
    // consumer thread cannot wait for its own thread: the queue sees to that.
    G().queue.Stop();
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
    // The block is queued as one text and split later, so its first line carries the colour and
    // its last the reset.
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
    return G().queue.Flush(milliseconds);
}

void FLog::Warning(const QString& text)
{
    Notify(Notice::Warning, text);
}

void FLog::Error(const QString& text)
{
    Notify(Notice::Error, text);
}

// The opening rule is 36 + 11 + 36 + 1 characters and the closing one 42 * 2. Only the line breaks
// added here are CR LF; those inside the parts stay as given.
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
        // The target is the method named in the first stack line: "at A.B() in f:3" loses "at "
        // and everything from " in ", leaving "A.B()".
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
    return G().requested.Aggiungi(std::move(handler));
}

void FLog::UnsubscribeRequest(int subscription)
{
    G().requested.Togli(subscription);
}

int FLog::SubscribeAfter(TextHandler handler)
{
    return G().written.Aggiungi(std::move(handler));
}

void FLog::UnsubscribeAfter(int subscription)
{
    G().written.Togli(subscription);
}

int FLog::SubscribeNotice(NoticeHandler handler)
{
    std::lock_guard guard(G().noticeLock);
    // Under the lock, so that a notice made meanwhile comes after the held ones.
    for (const auto& [level, text] : G().heldNotices) {
        try {
            handler(level, text);
        } catch (...) {
        }
    }
    G().heldNotices.clear();
    return G().notices.Aggiungi(std::move(handler));
}

void FLog::UnsubscribeNotice(int subscription)
{
    G().notices.Togli(subscription);
}

// Waits for a notice in progress, so the old writer is no longer running once this returns.
void FLog::SetDiagnosticWriter(TextHandler writer)
{
    std::lock_guard guard(G().diagnosticLock);
    G().diagnosticWriter = std::move(writer);
}

} // namespace FONDA
