#pragma once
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
    // One try at the work: the reply, or none to be tried again at the next run.
    using attempt = std::function<std::optional<std::string>()>;

    // Queues `work`; its reply arrives through the future.
    std::future<std::string> post(std::function<std::string()> work);
    // Queues work that is tried at every run until it gives a reply.
    std::future<std::string> post_until_done(attempt work);
    // Tries everything queued so far, in order; work without a reply stays queued,
    // ahead of what is posted meanwhile. Main thread only.
    void run_pending();
    // Drops what is still queued; those waiting get a broken promise.
    void clear();

private:
    struct task {
        attempt work;
        std::promise<std::string> reply;
    };

    std::mutex mutex;
    std::deque<task> tasks;
};
