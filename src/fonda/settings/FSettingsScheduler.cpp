#include "fonda/settings/FSettingsScheduler.h"

#include "fonda/settings/FSettings.h"
#include "fonda/tools/FTools.h"

#include <algorithm>
#include <cstdlib>

namespace FONDA {

FSettingsScheduler& FSettingsScheduler::Instance()
{
    // Never destroyed: stores that outlive main (statics) still find it in their destructors.
    static FSettingsScheduler* instance = new FSettingsScheduler;
    return *instance;
}

void FSettingsScheduler::StartLocked()
{
    if (started_ || exited_)
        return;
    started_ = true;
    std::atexit([] { Instance().AtExit(); });
    thread_ = std::thread([this] { Run(); });
}

void FSettingsScheduler::Arm(FSettings* store, std::uint64_t generation, std::chrono::steady_clock::time_point due)
{
    std::lock_guard guard(lock_);
    if (exited_)
        return;
    StartLocked();
    timers_[store] = Timer{generation, due};
    wake_.notify_all();
}

void FSettingsScheduler::Cancel(FSettings* store)
{
    std::lock_guard guard(lock_);
    timers_.erase(store);
}

void FSettingsScheduler::AddExit(FSettings* store)
{
    std::lock_guard guard(lock_);
    if (exited_)
        return;
    StartLocked();
    if (std::find(exits_.begin(), exits_.end(), store) == exits_.end())
        exits_.push_back(store);
}

void FSettingsScheduler::RemoveExit(FSettings* store)
{
    std::lock_guard guard(lock_);
    exits_.erase(std::remove(exits_.begin(), exits_.end(), store), exits_.end());
}

void FSettingsScheduler::Forget(FSettings* store)
{
    std::unique_lock guard(lock_);
    timers_.erase(store);
    exits_.erase(std::remove(exits_.begin(), exits_.end(), store), exits_.end());
    // A store dropped from inside its own save must not wait for itself.
    idle_.wait(guard, [&] { return busy_ != store || busyThread_ == std::this_thread::get_id(); });
}

void FSettingsScheduler::CallLocked(std::unique_lock<std::mutex>& lock, FSettings* store, bool atExit,
                                    std::uint64_t generation)
{
    busy_ = store;
    busyThread_ = std::this_thread::get_id();
    lock.unlock();
    try {
        if (atExit)
            store->ExitSave();
        else
            store->TimerSave(generation);
    } catch (...) {
        // Both saves report their own failures; nothing may escape a timer or an exit handler.
    }
    lock.lock();
    busy_ = nullptr;
    busyThread_ = {};
    idle_.notify_all();
}

void FSettingsScheduler::Run()
{
    FTools::NomeThread("FSettings");
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (timers_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        // A copy: the entry may be replaced or erased while the wait has the lock released.
        const auto due = next->second.due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(guard, due);
            continue;
        }
        FSettings* store = next->first;
        const std::uint64_t generation = next->second.generation;
        timers_.erase(next);
        CallLocked(guard, store, false, generation);
    }
}

void FSettingsScheduler::AtExit()
{
    std::unique_lock guard(lock_);
    stopping_ = true;
    exited_ = true;
    timers_.clear();
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        // The timer thread finishes a save it has begun, then ends.
        guard.unlock();
        thread_.join();
        guard.lock();
    }
    while (!exits_.empty()) {
        FSettings* store = exits_.front();
        exits_.erase(exits_.begin());
        CallLocked(guard, store, true, 0);
    }
}

} // namespace FONDA
