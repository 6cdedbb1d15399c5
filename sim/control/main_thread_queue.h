#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

// Work handed from another thread to the main (GUI) thread, which runs it at a
// point of its choosing (once per frame) with run_pending.
class main_thread_queue {
public:
    // Queues `work`; its reply arrives through the future.
    std::future<std::string> post(std::function<std::string()> work);
    // Runs everything queued so far, in order; main thread only.
    void run_pending();
    // Drops what is still queued; those waiting get a broken promise.
    void clear();

private:
    std::mutex mutex;
    std::deque<std::packaged_task<std::string()>> tasks;
};
