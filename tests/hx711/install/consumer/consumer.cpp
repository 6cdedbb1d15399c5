// Uses libhx711 as any program would: value types, the median, and a scale
// over GPIO lines of its own. Exits 0 and prints "ok" when every check holds.
#include <hx711/GpioException.h>
#include <hx711/GpioLines.h>
#include <hx711/GpiodLines.h>
#include <hx711/Mass.h>
#include <hx711/Options.h>
#include <hx711/SimpleHX711.h>
#include <hx711/Utility.h>
#include <hx711/version.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "consumer: failed: " << what << "\n";
        ++failures;
    }
}

// Two wires of a chip whose every conversion is the same value: DOUT is low
// (ready) between reads and shifts the value out MSB first on 24 rising
// edges; the 25th pulse ends the read, a clock held high past the power-down
// time resets the chip.
class constant_chip : public HX711::GpioLines {
public:
    explicit constant_chip(HX711::Value v) : value(static_cast<std::uint32_t>(v) & 0xFFFFFFu) {}

    bool dataHigh() override { return pulses >= 1 && pulses <= 24 && ((value >> (24 - pulses)) & 1u) != 0; }
    void setClock(bool high) override {
        const auto now = std::chrono::steady_clock::now();
        if (high) {
            rose = now;
            ++pulses;
        } else if (pulses == 25 || now - rose > HX711::HX711::powerDownTime) {
            pulses = 0;
        }
    }
    void waitDataLow(std::chrono::nanoseconds) override {}

private:
    std::uint32_t value;
    int pulses = 0;
    std::chrono::steady_clock::time_point rose;
};

}  // namespace

int main() {
    check(std::strcmp(HX711::libraryVersion(), HX711_EXPECTED_VERSION) == 0, "library version matches the package's");

    const HX711::Mass mass(70000.0, HX711::Mass::Unit::G);
    check(mass.getValue(HX711::Mass::Unit::KG) == 70.0, "70000 g is 70 kg");

    std::vector<HX711::Value> values{4, 1, 3, 2};
    check(HX711::Utility::median(&values) == 2.5, "median of 4 1 3 2 is 2.5");

    const HX711::Options by_time(std::chrono::milliseconds(5), HX711::ReadType::Average);
    check(by_time.strategy == HX711::StrategyType::Time, "options by time");

    // 100 counts per gram: 7,000,000 counts are 70 kg.
    HX711::SimpleHX711 scale(std::make_unique<constant_chip>(7000000), 100, 0, HX711::Rate::HZ_80);
    const HX711::Mass weighed = scale.weight(std::size_t(3));
    check(weighed.getValue(HX711::Mass::Unit::G) == 70000.0, "the scale weighs 70000 g");

    bool thrown = false;
    try {
        HX711::openGpiodLines("/nonexistent/gpiochip", 1, 2);
    } catch (const HX711::GpioException&) {
        thrown = true;
    }
    check(thrown, "a missing GPIO chip throws HX711::GpioException");

    if (failures != 0) return 1;
    std::cout << "ok " << HX711::libraryVersion() << " " << weighed.toString(HX711::Mass::Unit::KG) << "\n";
    return 0;
}
