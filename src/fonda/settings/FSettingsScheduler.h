#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace FONDA {

class FSettings;

// The delayed saves and the process-exit saves of every settings store. One
// thread serves all stores, so a store needs no event loop. At process exit the
// thread ends (a save it has begun completes, pending timers are dropped) and the
// exit hook then saves every store still registered.
//
// Lock order: a store's own lock may be held when calling in here; this class
// never calls a store while holding its own lock.
class FSettingsScheduler {
public:
    static FSettingsScheduler& Instance();

    // (Re)starts the one-shot timer of store; its expiry calls store's timer save with generation.
    void Arm(FSettings* store, std::uint64_t generation, std::chrono::steady_clock::time_point due);
    // Drops a pending timer; a save already running goes on (the store's generation check stops it).
    void Cancel(FSettings* store);

    // The exit hook of store: saved at process exit while registered.
    void AddExit(FSettings* store);
    void RemoveExit(FSettings* store);

    // Forgets store altogether and waits until no call into it is running.
    // The caller must not hold the store's lock.
    void Forget(FSettings* store);

private:
    FSettingsScheduler() = default;

    struct Timer {
        std::uint64_t generation;
        std::chrono::steady_clock::time_point due;
    };

    void StartLocked();
    void Run();
    void AtExit();
    void CallLocked(std::unique_lock<std::mutex>& lock, FSettings* store, bool atExit, std::uint64_t generation);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<FSettings*, Timer> timers_;
    std::vector<FSettings*> exits_;
    FSettings* busy_ = nullptr;
    std::thread::id busyThread_;
    std::thread thread_;
    bool started_ = false;
    bool stopping_ = false;
    bool exited_ = false;
};

} // namespace FONDA
