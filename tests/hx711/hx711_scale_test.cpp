/*
 * Runs the HX711 value types and the AbstractScale read path against a fake chip whose samples
 * each test sets. canned_scale overrides both getValues overloads, so every read, zero and weight
 * call draws its samples from the public values vector. Each attempt also counts a call, and it
 * throws instead when failing is set. Tests set values, call the scale API, then check the reduced
 * number, the offset, the reference unit or the exact text of a thrown exception.
 */
#include <gtest/gtest.h>
#include <hx711/AbstractScale.h>
#include <hx711/Mass.h>
#include <hx711/Options.h>
#include <hx711/Utility.h>
#include <hx711/ValueStack.h>

#include <chrono>
#include <stdexcept>
#include <vector>

using HX711::Options;
using HX711::ReadType;
using HX711::Value;

namespace {

// A scale whose chip answers with a prepared list, or fails.
class canned_scale final : public HX711::AbstractScale {
public:
    // The 200 passed to the base is the offset the normalise test relies on: (1000 - 200) / 4 =
    // 200.
    explicit canned_scale(Value refUnit = 4) : AbstractScale(HX711::Mass::Unit::G, refUnit, 200) {}
    std::vector<Value> values;
    bool failing = false;
    int calls = 0;

    // Both overloads ignore their argument and return the same list, so the sample-count and time
    // strategies see identical data.
    std::vector<Value> getValues(std::size_t) override { return answer(); }
    std::vector<Value> getValues(std::chrono::nanoseconds) override { return answer(); }

private:
    // The call is counted before the failure check, so calls also records attempts that throw;
    // read_errors uses it to see whether sampling happened at all.
    std::vector<Value> answer() {
        ++calls;
        if (failing) throw std::runtime_error("chip gone");
        return values;
    }
};

// Passes only when f throws E with exactly this message; an exception of another type is not
// caught here.
template <typename E, typename F>
void expect_throw_text(F&& f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

}  // namespace

// The stack is last in, first out, and popping it empty throws std::logic_error.
TEST(hx711_value_stack, pop_gives_the_newest_and_refuses_an_empty_stack) {
    HX711::ValueStack stack;
    EXPECT_THROW(stack.pop(), std::logic_error);
    stack.push(1);
    stack.push(2);
    EXPECT_EQ(stack.pop(), 2);
}

// The time constructor sets samples to 0, while the count constructor keeps the default median or
// takes the given read type.
TEST(hx711_options, constructors_fill_the_fields) {
    const Options d;
    EXPECT_EQ(d.strategy, HX711::StrategyType::Samples);
    EXPECT_EQ(d.readType, ReadType::Median);
    EXPECT_EQ(d.samples, 3u);
    EXPECT_EQ(d.timeout.count(), 0);

    const Options by_count(std::size_t(7), ReadType::Average);
    EXPECT_EQ(by_count.strategy, HX711::StrategyType::Samples);
    EXPECT_EQ(by_count.readType, ReadType::Average);
    EXPECT_EQ(by_count.samples, 7u);

    const Options by_time(std::chrono::seconds(2), ReadType::Median);
    EXPECT_EQ(by_time.strategy, HX711::StrategyType::Time);
    EXPECT_EQ(by_time.samples, 0u);
    EXPECT_EQ(by_time.timeout, std::chrono::seconds(2));
}

TEST(hx711_median, cases) {
    struct row {
        std::vector<Value> in;
        double median;
    };
    // An odd count takes the middle value after sorting. An even count averages the middle pair: 4
    // 1 3 2 sorts to 1 2 3 4, giving (2 + 3) / 2 = 2.5, and 1 7 7 7 9 9 gives (7 + 7) / 2 = 7.
    const std::vector<row> rows = {
        {{5}, 5.0},
        {{3, 1, 2}, 2.0},
        {{4, 1, 3, 2}, 2.5},
        {{-8388608, 8388607}, -0.5},
        {{2147483647, 2147483647}, 2147483647.0},  // the middle pair must not overflow
        {{7, 7, 7, 1, 9, 9}, 7.0},
    };
    for (const auto& r : rows) {
        // median takes a pointer, so each row passes a copy and the table stays as written.
        auto copy = r.in;
        EXPECT_DOUBLE_EQ(HX711::Utility::median(&copy), r.median);
    }
    // Doubles work too: (0.25 + 0.5) / 2 = 0.375.
    std::vector<double> d{0.5, 0.25};
    EXPECT_DOUBLE_EQ(HX711::Utility::median(&d), 0.375);
    std::vector<Value> empty;
    expect_throw_text<std::length_error>([&] { HX711::Utility::median(&empty); },
                                         "median cannot be calculated from 0 values");
}

TEST(hx711_scale, reference_unit_and_normalise) {
    canned_scale s;
    EXPECT_DOUBLE_EQ(s.normalise(1000), 200.0);
    s.setReferenceUnit(-4);
    EXPECT_DOUBLE_EQ(s.normalise(1000), -200.0);
    // A rejected setReferenceUnit leaves the earlier value, -4, in place.
    expect_throw_text<std::invalid_argument>([&] { s.setReferenceUnit(0); }, "reference unit cannot be 0");
    EXPECT_EQ(s.getReferenceUnit(), -4);
    // The constructor itself does not check.
    const canned_scale z(0);
    EXPECT_EQ(z.getReferenceUnit(), 0);
}

TEST(hx711_scale, read_reduces_by_median_or_average) {
    canned_scale s;
    s.values = {1, 2};
    // With samples {1, 2}, the average is 1.5. With {10, -3, 4}, the median is 4, after sorting to
    // -3 4 10. The time strategy's average is (10 - 3 + 4) / 3.
    EXPECT_DOUBLE_EQ(s.read(Options(std::size_t(2), ReadType::Average)), 1.5);
    s.values = {10, -3, 4};
    EXPECT_DOUBLE_EQ(s.read(Options(std::size_t(3), ReadType::Median)), 4.0);
    EXPECT_DOUBLE_EQ(s.read(Options(std::chrono::milliseconds(1), ReadType::Average)), 11.0 / 3.0);
}

TEST(hx711_scale, read_errors) {
    canned_scale s;
    s.values = {1, 2, 3};
    Options bad_strategy;
    // Casting 2 to the enum gives a value outside its named cases, which read must reject.
    bad_strategy.strategy = static_cast<HX711::StrategyType>(2);
    expect_throw_text<std::invalid_argument>([&] { s.read(bad_strategy); }, "unknown strategy type");
    EXPECT_EQ(s.calls, 0) << "sampled before the strategy was checked";

    Options bad_type;
    bad_type.readType = static_cast<ReadType>(2);
    expect_throw_text<std::invalid_argument>([&] { s.read(bad_type); }, "unknown read type");
    EXPECT_EQ(s.calls, 1) << "the read type is checked after sampling";

    // With no samples, "no samples obtained" is thrown even though the read type is also bad, so
    // the empty check comes first.
    s.values.clear();
    expect_throw_text<std::runtime_error>([&] { s.read(bad_type); }, "no samples obtained");
}

TEST(hx711_scale, zero_rounds_and_restores_on_failure) {
    canned_scale s;
    // A median of 10.5 rounds to an offset of 11, and -10.5 rounds to -11. Failed or empty reads
    // leave both the offset and the reference unit unchanged.
    s.values = {10, 11};  // median 10.5
    s.zero(Options(std::size_t(2), ReadType::Median));
    EXPECT_EQ(s.getOffset(), 11);
    EXPECT_EQ(s.getReferenceUnit(), 4);

    s.values = {-10, -11};
    s.zero(Options(std::size_t(2), ReadType::Median));
    EXPECT_EQ(s.getOffset(), -11) << "halves round away from zero";

    s.failing = true;
    EXPECT_THROW(s.zero(), std::runtime_error);
    EXPECT_EQ(s.getOffset(), -11);
    EXPECT_EQ(s.getReferenceUnit(), 4);
    s.failing = false;
    s.values.clear();
    EXPECT_THROW(s.zero(), std::runtime_error);
    EXPECT_EQ(s.getOffset(), -11);
    EXPECT_EQ(s.getReferenceUnit(), 4);
}

TEST(hx711_scale, weight_in_the_scale_unit) {
    canned_scale s;
    // Raw 1000 normalises to (1000 - 200) / 4 = 200 g. toString uses a per-unit precision: three
    // decimals for kg, one for g and none for mg.
    s.values = {1000, 1000, 1000};
    const HX711::Mass m = s.weight(std::size_t(3));
    EXPECT_EQ(m.getUnit(), HX711::Mass::Unit::G);
    EXPECT_DOUBLE_EQ(m.getValue(), 200.0);
    EXPECT_DOUBLE_EQ(m.getValue(HX711::Mass::Unit::KG), 0.2);
    EXPECT_EQ(m.toString(HX711::Mass::Unit::KG), "0.200 kg");
    EXPECT_EQ(m.toString(), "200.0 g");
    EXPECT_EQ(m.toString(HX711::Mass::Unit::MG), "200000 mg");
    EXPECT_THROW(HX711::Mass(1.0, static_cast<HX711::Mass::Unit>(9)), std::invalid_argument);
}
