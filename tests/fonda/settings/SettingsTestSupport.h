/*
 * Helpers for tests whose effects show up later or in the log: one polls a condition until it
 * holds or time runs out, the other counts log entries numbered after the moment it was built, so
 * that earlier ones do not disturb the count.
 */
#pragma once

#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace Nivara::Test {

// True once condition holds, false after the (generous) time-out.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so even a limit of zero tests it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The log entries made from now on, by level and exact text.
class LogWatch {
public:
    LogWatch() : from_(Last()) {}

    int Count(FUI::FLogLevel level, const QString& text) const
    {
        int count = 0;
        for (const auto& entry : FUI::FLog::Recent())
            if (entry->Number > from_ && entry->Level == level && entry->Text == text)
                ++count;
        return count;
    }

    int CountStarting(FUI::FLogLevel level, const QString& start) const
    {
        int count = 0;
        for (const auto& entry : FUI::FLog::Recent())
            if (entry->Number > from_ && entry->Level == level && entry->Text.startsWith(start))
                ++count;
        return count;
    }

private:
    static std::int64_t Last()
    {
        const auto recent = FUI::FLog::Recent();
        // Relies on the newest entry being last; with an empty log, entries with a number above 0
        // count as new.
        return recent.empty() ? 0 : recent.back()->Number;
    }

    std::int64_t from_;
};

} // namespace Nivara::Test
