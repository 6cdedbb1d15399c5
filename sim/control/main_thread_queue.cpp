/*
 * Hands string-producing work from other threads to whichever thread calls run_pending, and
 * answers each caller through a std::future. post wraps a plain job as an attempt that always
 * gives a reply, so both entry points share one deque guarded by the mutex. run_pending takes the
 * whole queue under the lock, runs it without the lock, and puts back the attempts that gave no
 * reply.
 */
#include "sim/control/main_thread_queue.h"

#include <iterator>

std::future<std::string> main_thread_queue::post(std::function<std::string()> work) {
    return post_until_done([work = std::move(work)]() -> std::optional<std::string> { return work(); });
}

std::future<std::string> main_thread_queue::post_until_done(attempt work) {
    task t{std::move(work), {}};
    auto reply = t.reply.get_future();
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(t));
    return reply;
}

void main_thread_queue::run_pending() {
    std::deque<task> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping the queue out lets the work run without the lock, so other threads can post
        // while it runs; what they post waits for the next run.
        now.swap(tasks);
    }
    std::deque<task> again;
    for (auto& t : now) {
        try {
            if (auto reply = t.work())
                t.reply.set_value(std::move(*reply));
            else
                again.push_back(std::move(t));
        } catch (...) {
            t.reply.set_exception(std::current_exception());  // reaches the waiter through the future
        }
    }
    if (again.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Inserting the whole batch at begin keeps the retried attempts in their own order, ahead of
    // anything posted during this run.
    tasks.insert(tasks.begin(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
}

void main_thread_queue::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.clear();
}
