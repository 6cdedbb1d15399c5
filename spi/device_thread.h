#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <thread>

// The polling thread of a device (keypad, card reader). The device's own run
// flag stops its loop; finish_by then joins the thread when the loop has ended
// in time, and otherwise detaches it (it may be stuck in a transfer), so that
// shutdown never waits past its grace period. Move-only.
class device_thread {
public:
    device_thread() = default;
    explicit device_thread(std::function<void()> loop);
    ~device_thread();  // detaches a thread still running; never blocks
    device_thread(device_thread&&) = default;
    device_thread& operator=(device_thread&&);
    device_thread(const device_thread&) = delete;
    device_thread& operator=(const device_thread&) = delete;

    bool started() const { return thread.joinable(); }
    // True when the loop ended by `deadline` and the thread was joined.
    bool finish_by(std::chrono::steady_clock::time_point deadline);

private:
    std::thread thread;
    std::future<void> ended;
};
