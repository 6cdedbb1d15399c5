#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The thread of one scale operation. Unlike a detached thread, its owner can
// wait for it, with a bound, before what it works on goes away.
class run_worker {
public:
    run_worker() = default;
    // A thread still running here is left detached (its owner's bounded wait failed).
    ~run_worker();
    run_worker(const run_worker&) = delete;
    run_worker& operator=(const run_worker&) = delete;

    // Runs `body` on a new thread. A previous thread must have ended; it is joined.
    // Returns false (and runs nothing) while a previous thread still runs.
    bool start(std::function<void()> body);
    bool running() const;
    // Waits up to `bound` for the thread to end; true when none runs any more (joined).
    bool wait_for(std::chrono::milliseconds bound);

private:
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool active = false;  // under mutex: set by start, cleared by the thread as its last act
    std::thread thread;
};
