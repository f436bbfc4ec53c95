#include "fui/log/FLog.h"

#include "fonda/os/FFileAccodato.h"
#include "fonda/os/FSegnaliFatali.h"

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace FUI {

namespace {

// Local time offset taken when the handlers are installed: the signal handler may not ask the time-zone code.
std::atomic<long> utcOffsetSeconds{0};

void OnTerminate()
{
    QString text;
    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = FLog::FailureText(e);
        } catch (...) {
            text = QStringLiteral("an exception that is not a std::exception");
        }
    } else {
        text = QStringLiteral("std::terminate called without an exception");
    }
    FLog::Add(FLogLevel::Error, QStringLiteral("unhandled exception (the program ends): ") + text);
    FLog::Flush(5000);
    // The abort below is ours: it must not be logged a second time as a fatal signal.
    FONDA::FSegnaliFatali::AbortProprio();
    std::abort();
}

// Async-signal-safe text building into a fixed buffer.
struct Line {
    char data[256];
    int size = 0;

    void Put(const char* text)
    {
        while (*text && size < static_cast<int>(sizeof data))
            data[size++] = *text++;
    }
    void Number(long long value, int width)
    {
        char digits[24];
        int n = 0;
        if (value < 0)
            value = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 24);
        while (n < width && n < 24)
            digits[n++] = '0';
        while (n > 0 && size < static_cast<int>(sizeof data))
            data[size++] = digits[--n];
    }
};

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm), free of library calls.
void CivilFromDays(long long days, long long& year, int& month, int& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Runs inside the signal handler: async-signal-safe calls only.
void OnFatalSignal(const char* name)
{
    // What was queued before the fault goes first; the writer may be the thread that failed, so not forever.
    for (int i = 0; i < 2000 && FLog::Pending() > 0; ++i)
        FONDA::FSegnaliFatali::Pausa(1);
    const std::int64_t now = FONDA::FSegnaliFatali::AdessoMs();
    const long long local = static_cast<long long>(now / 1000) + utcOffsetSeconds.load();
    long long days = local / 86400;
    long long second = local % 86400;
    if (second < 0) {
        second += 86400;
        --days;
    }
    long long year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    Line line;
    line.Number(year, 4);
    line.Put("-");
    line.Number(month, 2);
    line.Put("-");
    line.Number(day, 2);
    line.Put(" ");
    line.Number(second / 3600, 2);
    line.Put(":");
    line.Number(second / 60 % 60, 2);
    line.Put(":");
    line.Number(second % 60, 2);
    line.Put(".");
    line.Number(now % 1000, 3);
    line.Put(" ERR [");
    line.Number(FLog::CurrentThreadId(), 1);
    line.Put("] fatal signal ");
    line.Put(name);
    line.Put(" (the program ends)\n");
    // Nowhere when no log file is open.
    FONDA::FFileAccodato::ScriviDaSegnale(line.data, line.size);
}

} // namespace

void FLog::CatchUnhandled()
{
    utcOffsetSeconds.store(QDateTime::currentDateTime().offsetFromUtc());
    // Taken now so that the signal handler does not make the first thread number.
    CurrentThreadId();
    std::set_terminate(OnTerminate);
    FONDA::FSegnaliFatali::Installa(OnFatalSignal);
}

} // namespace FUI
