#include <hx711/HX711.h>
#include <hx711/Watcher.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace HX711 {

namespace {

// Just below the kernel's interrupt threads (50 on PREEMPT_RT), so a read is
// not pre-empted by ordinary work but interrupts are still served.
constexpr int readerPriority = 49;

// Longest sleep on the chip before the thread looks at its state again; it
// bounds how long destruction waits for a chip that delivers nothing. A slice
// shorter than the conversion period would wake the thread twice per
// conversion, so it is at least a period and a quarter.
constexpr std::chrono::milliseconds chipWaitSlice{50};

std::chrono::nanoseconds chipWait(const HX711& chip) {
    return std::max<std::chrono::nanoseconds>(chipWaitSlice, chip.conversionPeriod() * 5 / 4);
}

bool askRealTime() {
    sched_param p{};
    p.sched_priority = readerPriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

}  // namespace

Watcher::Watcher(HX711* chip_) : chip(chip_) {}

Watcher::~Watcher() {
    setState(WatchState::END);
    if (thread.joinable()) thread.join();
}

void Watcher::begin() {
    if (thread.joinable()) return;
    setState(WatchState::PAUSE);
    thread = std::thread(&Watcher::run, this);
}

void Watcher::watch() {
    ++watchCount;
    setState(WatchState::NORMAL);
}

void Watcher::pause() { setState(WatchState::PAUSE); }

void Watcher::setState(WatchState s) {
    {
        std::lock_guard<std::mutex> lock(valuesMutex);
        state.store(s);
    }
    stateChanged.notify_all();
    valueAdded.notify_all();
}

void Watcher::waitForValues(std::unique_lock<std::mutex>& lock,
                            std::optional<std::chrono::steady_clock::time_point> deadline, bool untilPaused) {
    const auto done = [&] { return !values.empty() || (untilPaused && state.load() == WatchState::PAUSE); };
    if (deadline)
        valueAdded.wait_until(lock, *deadline, done);
    else
        valueAdded.wait(lock, done);
}

void Watcher::run() {
    realTime.store(askRealTime());
    // Conversions read but not yet handed over. The reader never waits for the
    // consumer's lock: a consumer pre-empted while holding it would otherwise
    // hold this (real-time) thread back until the chip overwrote conversions.
    std::vector<Value> pending;
    unsigned pendingGeneration = watchCount.load();
    const auto chipSlice = chipWait(*chip);
    for (;;) {
        if (state.load() != WatchState::NORMAL) {
            pending.clear();
            std::unique_lock<std::mutex> lock(valuesMutex);
            stateChanged.wait(lock, [&] {
                const auto s = state.load();
                return s == WatchState::NORMAL || s == WatchState::END;
            });
            if (state.load() == WatchState::END) return;
        }
        try {
            // A conversion read while watch() was called belongs to no caller.
            const unsigned generation = watchCount.load();
            if (!chip->waitReady(chipSlice)) continue;
            const auto v = chip->tryReadValue();
            if (!v) continue;
            if (generation != pendingGeneration) {
                pending.clear();
                pendingGeneration = generation;
            }
            pending.push_back(*v);
            std::unique_lock<std::mutex> lock(valuesMutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;  // handed over with the next conversion
            if (state.load() != WatchState::NORMAL || watchCount.load() != pendingGeneration) {
                pending.clear();
                continue;
            }
            for (const Value p : pending) values.push(p);
            pending.clear();
            const bool wake = values.size() >= wakeBatch.load();
            lock.unlock();
            if (wake) valueAdded.notify_all();
        } catch (const std::exception&) {
            // A line that failed once may work again; try after a short rest
            // instead of ending the thread behind the consumer's back.
            std::this_thread::sleep_for(chipWaitSlice);
        }
    }
}

}  // namespace HX711
