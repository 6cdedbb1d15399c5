/*
 * Tests custom_hx711, a stoppable HX711 reader, against a simulated chip at 80 conversions per
 * second whose values are their sequence numbers, so order and lost conversions show in the
 * returned values themselves. The fixture builds a fresh scale for each test, and most tests run
 * getValues or getSeriesValues on a sampler thread, end the call with stop_reading, and check the
 * result size, progress_count or copy_progress, and that get_watch_state is back at the paused
 * value. A separate chip whose data line never goes low checks a stop while nothing arrives.
 */
#include "measuring/scale/custom_hx711.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/hx711/sim_gpio_lines.h"
#include "sim/hx711/sim_hx711.h"
#include "tests/support/sanitizer.h"

namespace {

// The value get_watch_state reports once a read call has returned, whether it finished or was
// stopped.
constexpr std::uint8_t paused = 2;

// Sleeps until `done()` holds or `limit` has passed; whether it holds.
template <typename Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The deadline is fixed once, so the whole wait is bounded by `limit` however long `done()`
    // takes; `done()` is checked first, so a predicate that already holds returns true even with a
    // zero limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Conversions come 12.5 ms apart at 80/s, so a 1 ms poll notices progress promptly without
        // spinning a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lines of a chip that never has a conversion ready.
class silent_lines : public HX711::GpioLines {
public:
    // A high data line means no conversion is ready, and it never changes here, so every wait
    // times out.
    bool dataHigh() override { return true; }
    void setClock(bool) override {}
    // Sleeps the whole timeout and returns with the line still high, so the reader gets nothing
    // until it is stopped.
    void waitDataLow(std::chrono::nanoseconds timeout) override { std::this_thread::sleep_for(timeout); }
};

class custom_hx711_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        sim_hx711_settings s;
        s.rate_hz = 80;
        sim = std::make_shared<sim_hx711>(s);
        // Value equals sequence number, so values strictly increase and `later - earlier - 1`
        // counts the conversions lost between them.
        sim->set_value_source([](std::uint64_t seq) { return static_cast<std::int32_t>(seq); });
        // The lines share `sim` with the fixture, so tests can swap its value source or read
        // missed_count after the scale exists.
        scale = std::make_unique<custom_hx711>(std::make_unique<sim_gpio_lines>(sim), 1, 0, HX711::Rate::HZ_80);
    }

    // Waits (sleeping) until the running call has collected `n` values; false
    // when that takes unreasonably long.
    bool wait_for_progress(std::size_t n) {
        return wait_until([&] { return scale->progress_count() >= n; });
    }

    std::shared_ptr<sim_hx711> sim;
    std::unique_ptr<custom_hx711> scale;
};

}  // namespace

TEST_F(custom_hx711_fixture, zero_samples_throw) {
    std::vector<HX711::Value>* progress = nullptr;
    // The unary plus turns both captureless lambdas into plain function pointers of one type so
    // they fit one initializer list; one uses the overload with a progress pointer, the other the
    // one without.
    for (auto call : {+[](custom_hx711&s, std::vector<HX711::Value>**p) { s.getValues(std::size_t(0), p); },
                      +[](custom_hx711&s, std::vector<HX711::Value>**) { s.getValues(std::size_t(0)); }}) {
        try {
            call(*scale, &progress);
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "samples must be at least 1");
        }
    }
}

TEST_F(custom_hx711_fixture, count_read_returns_the_count_in_order_and_pauses) {
    std::vector<HX711::Value>* progress = nullptr;
    const auto v = scale->getValues(std::size_t(12), &progress);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NE(progress, nullptr);
    EXPECT_EQ(scale->progress_count(), 12u);
    // Strictly greater, since each value is a later sequence number than the one before.
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_GT(v[i], v[i - 1]) << "sampling order at " << i;
    EXPECT_EQ(scale->get_watch_state(), paused);
}

TEST_F(custom_hx711_fixture, stop_during_count_read_returns_what_was_collected) {
    std::vector<HX711::Value>* progress = nullptr;
    std::vector<HX711::Value> result;
    // 5000 conversions at 80/s would take over a minute, so only the stop can end this call in
    // time.
    std::thread sampler([&] { result = scale->getValues(std::size_t(5000), &progress); });
    // Waiting for three values makes sure the stop lands inside the running call, not before it.
    EXPECT_TRUE(wait_for_progress(3));
    scale->stop_reading();
    sampler.join();
    EXPECT_GE(result.size(), 3u);
    EXPECT_LT(result.size(), 5000u);
    EXPECT_EQ(scale->get_watch_state(), paused) << "the watcher stays paused after a stop";
}

TEST_F(custom_hx711_fixture, stop_during_time_read_returns_early) {
    std::vector<HX711::Value> result;
    std::thread sampler(
        [&] { result = scale->getValues(std::chrono::nanoseconds(std::chrono::seconds(60)), nullptr); });
    EXPECT_TRUE(wait_for_progress(2));
    scale->stop_reading();
    sampler.join();
    EXPECT_GE(result.size(), 2u);
    // 60 s at 80/s is the count a full window would have collected.
    EXPECT_LT(result.size(), 60u * 80u);
    EXPECT_EQ(scale->get_watch_state(), paused);
}

TEST_F(custom_hx711_fixture, stop_before_a_call_does_not_affect_it) {
    // A stop with no call running is not kept: the next call still returns all 4 values.
    scale->stop_reading();
    EXPECT_EQ(scale->getValues(std::size_t(4)).size(), 4u);
    scale->stop_reading();
    // Eight conversions at 80/s; under ThreadSanitizer a stretched clock pulse
    // may reset the chip, so the window there is long enough to outlast resets.
    const auto window = std::chrono::milliseconds(under_thread_sanitizer ? 1000 : 100);
    EXPECT_FALSE(scale->getValues(window).empty());
}

// A series keeps collecting between its calls: a continuing call starts with
// the conversion after the previous call's last, however long the caller took.
TEST_F(custom_hx711_fixture, series_calls_follow_each_other_without_a_gap_until_stopped) {
    const auto first = scale->getSeriesValues(8, nullptr, false);
    // Losses so far, so the check below counts only those during the pause between the two calls.
    const std::uint64_t lost_by_stalls_before = sim->missed_count() + scale->discardedCount();
    EXPECT_NE(scale->get_watch_state(), paused) << "a series runs on between its calls";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 16 conversions at 80/s
    const auto second = scale->getSeriesValues(8, nullptr, true);
    ASSERT_EQ(first.size(), 8u);
    ASSERT_EQ(second.size(), 8u);
    // Conversions a stalled host let the chip overwrite, or dropped after a reset, are the only gaps allowed.
    EXPECT_LE(second.front() - first.back() - 1,
              static_cast<HX711::Value>(sim->missed_count() + scale->discardedCount() - lost_by_stalls_before));

    scale->stop_reading();
    EXPECT_TRUE(scale->getSeriesValues(8, nullptr, true).empty()) << "a stop between calls ends the series";
    EXPECT_EQ(scale->getSeriesValues(4, nullptr, false).size(), 4u) << "a new series starts afresh";
    scale->stop_reading();
}

TEST_F(custom_hx711_fixture, progress_copies_match_the_result_while_it_grows) {
    std::vector<HX711::Value> result;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        result = scale->getValues(std::size_t(40), nullptr);
        done = true;
    });
    // What an observer copies below the published count is final.
    std::vector<HX711::Value> seen;
    std::size_t count = 0;
    const bool finished = wait_until([&] {
        // Each poll passes the count returned by the previous one, so the observer picks up where
        // it left off.
        count = scale->copy_progress(seen, count);
        return done.load();
    });
    // Stops the call if it overran, so the join below cannot hang.
    if (!finished) scale->stop_reading();
    sampler.join();
    EXPECT_TRUE(finished);
    EXPECT_GT(seen.size(), 0u) << "the observer never saw the vector grow";
    ASSERT_LE(seen.size(), result.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), result.begin()));
    EXPECT_EQ(scale->copy_progress(seen, 0), 0u) << "nothing published between calls";
}

TEST_F(custom_hx711_fixture, inherited_read_goes_through_the_stoppable_overrides) {
    sim->set_value_source([](std::uint64_t) { return 500; });
    // With every conversion at 500, an average of 5 reads gives exactly 500.0, and the paused
    // state afterwards shows read went through the stoppable getValues.
    EXPECT_DOUBLE_EQ(scale->read(HX711::Options(std::size_t(5), HX711::ReadType::Average)), 500.0);
    EXPECT_EQ(scale->get_watch_state(), paused);
}

TEST(custom_hx711_silent_chip, stop_while_nothing_arrives_returns_empty) {
    custom_hx711 scale(std::make_unique<silent_lines>(), 1, 0, HX711::Rate::HZ_80);
    std::vector<HX711::Value>* progress = nullptr;
    // Filled beforehand, so an empty result proves the call returned and assigned an empty vector.
    std::vector<HX711::Value> result{1, 2, 3};
    std::thread sampler([&] { result = scale.getValues(std::size_t(5000), &progress); });
    // Waits for state 1 and then 20 ms more, so the stop arrives while the call waits on a line
    // that never goes low.
    EXPECT_TRUE(wait_until([&] { return scale.get_watch_state() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scale.stop_reading();
    sampler.join();
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(scale.get_watch_state(), paused);
}
