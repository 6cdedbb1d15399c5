#include "sim/control/main_thread_queue.h"

std::future<std::string> main_thread_queue::post(std::function<std::string()> work) {
    std::packaged_task<std::string()> task(std::move(work));
    auto reply = task.get_future();
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
    return reply;
}

void main_thread_queue::run_pending() {
    std::deque<std::packaged_task<std::string()>> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        now.swap(tasks);
    }
    for (auto& task : now) task();  // a throwing command reaches its waiter through the future
}

void main_thread_queue::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.clear();
}
