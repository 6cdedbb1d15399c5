/*
 * Runs a loop on its own thread inside a packaged task, whose future becomes ready when the loop
 * returns or throws, letting finish_by wait with a deadline and then join or detach. Destruction
 * and move-assignment detach a thread still held, never blocking.
 */
#include "spi/device_thread.h"

#include "app/logging/module_log.h"

namespace {
constexpr module_log device_thread_log{"device_thread.cpp"};
}  // namespace

device_thread::device_thread(std::function<void()> loop) {
    std::packaged_task<void()> task([loop = std::move(loop)] {
        // A thread boundary: nothing may escape into std::terminate.
        try {
            loop();
        } catch (const std::exception& e) {
            device_thread_log.error("Device thread ended by an exception: {0}", e.what());
        }
    });
    // Taken before the task moves into the thread; a moved-from task has no state to give a
    // future.
    ended = task.get_future();
    thread = std::thread(std::move(task));
}

device_thread::~device_thread() {
    if (thread.joinable()) thread.detach();
}

device_thread& device_thread::operator=(device_thread&& other) {
    if (this != &other) {
        if (thread.joinable()) thread.detach();
        thread = std::move(other.thread);
        ended = std::move(other.ended);
    }
    return *this;
}

bool device_thread::finish_by(std::chrono::steady_clock::time_point deadline) {
    if (!thread.joinable()) return false;
    if (ended.wait_until(deadline) == std::future_status::ready) {
        thread.join();
        return true;
    }
    device_thread_log.warn("A device thread did not stop in time; leaving it detached");
    thread.detach();
    return false;
}
