#pragma once

#include "fonda/os/FThread.h"
#include "fonda/tools/FTools.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace FONDA {

// The engine under both logs: producers put items without waiting, one named consumer thread handles them in
// order. A run lasts from Start to Stop; Stop lets the consumer handle what is queued, and a new Start makes
// a new run. The object must outlive its runs (the logs keep theirs for the whole process).
template <typename Item>
class FLogQueue {
public:
    // capacity 0: no bound.
    explicit FLogQueue(std::size_t capacity = 0) : capacity_(capacity) {}
    FLogQueue(const FLogQueue&) = delete;
    FLogQueue& operator=(const FLogQueue&) = delete;

    using Handler = std::function<void(Item&)>;

    // Ends the run before (as Stop), then starts a consumer named threadName that calls handler for each item
    // and, once its run is closed and drained, atEnd. Throws what starting a thread throws.
    void Start(const char* threadName, Handler handler, std::function<void()> atEnd = {})
    {
        Stop();
        auto run = std::make_shared<Run>();
        run->handler = std::move(handler);
        run->atEnd = std::move(atEnd);
        run->thread = std::thread([this, run, threadName] { Consume(*run, threadName); });
        std::lock_guard guard(runLock_);
        run_ = std::move(run);
    }

    enum class PutResult { Queued, Full, Closed };
    PutResult Put(Item item)
    {
        const std::shared_ptr<Run> run = Current();
        if (!run)
            return PutResult::Closed;
        {
            std::lock_guard guard(run->lock);
            if (run->closed)
                return PutResult::Closed;
            if (capacity_ != 0 && run->queue.size() >= capacity_)
                return PutResult::Full;
            run->queue.push_back(std::move(item));
            pending_.fetch_add(1);
        }
        run->ready.notify_one();
        return PutResult::Queued;
    }

    // Closes the run: its consumer handles what is queued and ends. Waits for that, except on the consumer's
    // own thread (a handler that stops the log), where the thread finishes on its own after returning.
    void Stop()
    {
        std::shared_ptr<Run> run;
        {
            std::lock_guard guard(runLock_);
            run = std::move(run_);
        }
        if (!run)
            return;
        {
            std::lock_guard guard(run->lock);
            run->closed = true;
        }
        run->ready.notify_all();
        if (run->thread.get_id() == std::this_thread::get_id())
            run->thread.detach();
        else if (run->thread.joinable())
            run->thread.join();
    }

    bool Running() const { return Current() != nullptr; }

    // Items queued and not yet handled; async-signal-safe.
    std::int64_t Pending() const noexcept { return pending_.load(); }

    // Waits until nothing is pending or the time has passed; true when drained.
    bool Flush(int milliseconds)
    {
        std::unique_lock guard(idleLock_);
        return idle_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return pending_.load() == 0; });
    }

private:
    struct Run {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<Item> queue;
        bool closed = false;
        Handler handler;
        std::function<void()> atEnd;
        std::thread thread;
    };

    std::shared_ptr<Run> Current() const
    {
        std::lock_guard guard(runLock_);
        return run_;
    }

    void Consume(Run& run, const char* threadName)
    {
        FTools::NomeThread(threadName);
        // A console that has gone away (a closed pipe) must give a write error here, not end the process.
        FThread::SenzaSigpipe();
        for (;;) {
            Item item;
            {
                std::unique_lock guard(run.lock);
                run.ready.wait(guard, [&] { return run.closed || !run.queue.empty(); });
                if (run.queue.empty())
                    break;
                item = std::move(run.queue.front());
                run.queue.pop_front();
            }
            try {
                run.handler(item);
            } catch (...) {
            }
            {
                std::lock_guard guard(idleLock_);
                pending_.fetch_sub(1);
            }
            idle_.notify_all();
        }
        if (run.atEnd) {
            try {
                run.atEnd();
            } catch (...) {
            }
        }
    }

    const std::size_t capacity_;
    mutable std::mutex runLock_;
    std::shared_ptr<Run> run_;
    std::atomic<std::int64_t> pending_{0};
    std::mutex idleLock_;
    std::condition_variable idle_;
};

} // namespace FONDA
