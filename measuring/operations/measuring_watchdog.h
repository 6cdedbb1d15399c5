#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

class custom_hx711;
class run_context;

// Follows one sampling call of `scale` from its own thread, waking every 50 ms:
// publishes the live view (the newest samples in grams, the current weight and
// whether it is stable) whenever samples arrived, and a preview record of the
// samples since the previous one whenever more than 50 arrived, with screen 2
// rebuilt for it. It also passes on a stop requested before the call
// began to watch, which the controller would otherwise not see. Started before
// the call and ended (joined) by its destructor right after it, so it never
// outlives the values it observes.
class measuring_watchdog {
public:
    measuring_watchdog(const run_context& ctx, custom_hx711& scale);
    ~measuring_watchdog();
    measuring_watchdog(const measuring_watchdog&) = delete;
    measuring_watchdog& operator=(const measuring_watchdog&) = delete;

private:
    void run();
    void watch();
    // Sleeps one tick, or less when the watchdog is ended; false once it is.
    bool sleep_tick();

    const run_context& ctx;
    custom_hx711& scale;
    std::mutex mutex;
    std::condition_variable ended;
    bool running = true;  // under mutex; the sampler waits for the join, so the sleep must end at once
    std::thread thread;
};
