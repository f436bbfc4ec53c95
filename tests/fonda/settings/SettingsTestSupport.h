#pragma once

#include "fonda/settings/FSettings.h"
#include "fonda/log/FLog.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>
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

// Every notice of the base log (where a store reports its warnings and errors), from the first watch on.
class NoticeRecord {
public:
    struct Notice {
        FONDA::FLog::Notice Level;
        QString Text;
    };

    static NoticeRecord& Instance()
    {
        static NoticeRecord* record = new NoticeRecord;
        return *record;
    }

    std::vector<Notice> Snapshot() const
    {
        std::lock_guard guard(lock_);
        return notices_;
    }

private:
    NoticeRecord()
    {
        FONDA::FLog::SubscribeNotice([this](FONDA::FLog::Notice level, const QString& text) {
            std::lock_guard guard(lock_);
            notices_.push_back({level, text});
        });
    }

    mutable std::mutex lock_;
    std::vector<Notice> notices_;
};

// The notices made from now on, by level and exact text.
class LogWatch {
public:
    LogWatch() : from_(NoticeRecord::Instance().Snapshot().size()) {}

    int Count(FONDA::FLog::Notice level, const QString& text) const
    {
        return Matching([&](const NoticeRecord::Notice& n) { return n.Level == level && n.Text == text; });
    }

    int CountStarting(FONDA::FLog::Notice level, const QString& start) const
    {
        return Matching([&](const NoticeRecord::Notice& n) { return n.Level == level && n.Text.startsWith(start); });
    }

private:
    int Matching(const std::function<bool(const NoticeRecord::Notice&)>& test) const
    {
        const auto notices = NoticeRecord::Instance().Snapshot();
        int count = 0;
        for (std::size_t i = from_; i < notices.size(); ++i)
            if (test(notices[i]))
                ++count;
        return count;
    }

    std::size_t from_;
};

} // namespace Nivara::Test
