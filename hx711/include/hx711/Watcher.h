#pragma once
#include <hx711/ValueStack.h>
#include <hx711/export.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace HX711 {

class HX711;

enum class WatchState : std::uint8_t {
    NONE = 0,    // constructed, thread not begun
    NORMAL = 1,  // collecting conversions
    PAUSE = 2,   // thread alive, nothing collected
    END = 3,     // thread asked to finish
};

// Background reader of one chip. While watching, its thread pushes every
// conversion onto `values` under `valuesMutex`; while paused it sleeps. It asks
// for real-time scheduling so that a read is not pre-empted mid-pulse, and
// runs on normally when the system refuses.
class HX711_EXPORT Watcher {
public:
    explicit Watcher(HX711* chip);
    virtual ~Watcher();  // ends and joins the thread
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void begin();  // starts the thread, paused
    void watch();  // starts collecting
    void pause();  // stops collecting; wakes anyone in waitForValues

    WatchState getState() const { return state.load(); }
    // Whether the reader thread got real-time priority (known once begun).
    bool isRealTime() const { return realTime.load(); }

    // Blocks, with `lock` held on valuesMutex at entry and exit, until a value
    // is on the stack, the deadline passes (none: no limit) or, when
    // `untilPaused`, the watcher is paused.
    void waitForValues(std::unique_lock<std::mutex>& lock,
                       std::optional<std::chrono::steady_clock::time_point> deadline, bool untilPaused);

    // Consumers in waitForValues are woken once this many values are on the
    // stack (at least 1; a pause always wakes them). Fewer wake-ups for a
    // consumer that only needs values in batches.
    void setWakeBatch(std::size_t n) { wakeBatch.store(n < 1 ? 1 : n); }

    ValueStack values;
    std::mutex valuesMutex;

protected:
    void setState(WatchState s);

private:
    void run();

    HX711* chip;
    std::atomic<WatchState> state{WatchState::NONE};
    std::atomic<bool> realTime{false};
    std::atomic<unsigned> watchCount{0};  // one more per watch()
    std::atomic<std::size_t> wakeBatch{1};
    std::condition_variable stateChanged;  // with valuesMutex
    std::condition_variable valueAdded;    // with valuesMutex
    std::thread thread;
};

}  // namespace HX711
