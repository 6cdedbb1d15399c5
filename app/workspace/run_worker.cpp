/*
 * Runs one operation at a time on its own thread. A mutex-guarded flag is set by start and cleared
 * by the thread as its last act. A condition variable wakes wait_for when that flag clears.
 */
#include "app/workspace/run_worker.h"

#include "app/workspace/workspace_log.h"

run_worker::~run_worker() {
    if (!thread.joinable()) return;
    // A zero wait joins only a thread whose body has finished. A running one is detached, because
    // destroying a joinable std::thread would terminate the program.
    if (wait_for(std::chrono::milliseconds(0))) return;
    app_workspace_log.critical("A scale operation is still running and is left behind.");
    thread.detach();
}

bool run_worker::start(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (active) return false;
        active = true;
    }
    // The flag was clear, so any earlier thread has left its body. Joining it here lets the member
    // be reassigned without terminating.
    if (thread.joinable()) thread.join();
    thread = std::thread([this, run = std::move(body)] {
        run();
        std::lock_guard<std::mutex> lock(mutex);
        active = false;
        ended.notify_all();
    });
    return true;
}

bool run_worker::running() const {
    std::lock_guard<std::mutex> lock(mutex);
    return active;
}

bool run_worker::wait_for(std::chrono::milliseconds bound) {
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, bound, [this] { return !active; })) return false;
    }
    if (thread.joinable()) thread.join();
    return true;
}
