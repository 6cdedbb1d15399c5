#include <hx711/GpioException.h>
#include <hx711/GpiodLines.h>
#include <hx711/HX711.h>

#include <thread>

namespace HX711 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int dataBits = 24;
constexpr int gainPulses = 1;  // 25 in all: channel A, gain 128

Value signExtend(std::uint32_t raw) {
    return static_cast<Value>(static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000);
}

}  // namespace

HX711::HX711(int dataPin, int clockPin, Rate rate_)
    : HX711(openGpiodLines(defaultGpioChip, dataPin, clockPin), rate_) {}

HX711::HX711(std::unique_ptr<GpioLines> lines_, Rate rate_) : lines(std::move(lines_)), rate(rate_) {
    if (!lines) throw GpioException("no GPIO lines given for the HX711");
    settledFrom = Clock::now() + settlingTime();
}

HX711::~HX711() = default;

std::chrono::nanoseconds HX711::conversionPeriod() const {
    return rate == Rate::HZ_80 ? std::chrono::nanoseconds(12500000) : std::chrono::nanoseconds(100000000);
}

std::chrono::nanoseconds HX711::settlingTime() const {
    return rate == Rate::HZ_80 ? std::chrono::nanoseconds(std::chrono::milliseconds(50))
                               : std::chrono::nanoseconds(std::chrono::milliseconds(400));
}

void HX711::connect() {
    std::lock_guard<std::mutex> lock(linesMutex);
    powerCycle();
}

void HX711::powerCycle() {
    lines->setClock(true);
    std::this_thread::sleep_for(powerDownTime * 2);
    lines->setClock(false);
    // Taken after the falling edge, so no earlier than the chip's reset.
    settledFrom = Clock::now() + settlingTime();
}

void HX711::powerDown() {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines->setClock(true);
}

bool HX711::isReady() const {
    std::lock_guard<std::mutex> lock(linesMutex);
    return !lines->dataHigh();
}

bool HX711::waitReady(std::chrono::nanoseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (isReady()) return true;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        lines->waitDataLow(left);
    }
}

Value HX711::readValue() {
    for (;;) {
        if (auto v = tryReadValue()) return *v;
        waitReady(conversionPeriod());
    }
}

std::optional<Value> HX711::tryReadValue() {
    std::lock_guard<std::mutex> lock(linesMutex);
    if (lines->dataHigh()) return std::nullopt;
    // The register holds the newest conversion, completed less than a period
    // ago; the settling time is whole periods, so one found at settledFrom or
    // later completed after the settling time.
    const bool settled = Clock::now() >= settledFrom;

    // No explicit delays: each line access is a system call, longer than the
    // chip's 0.2 us minimum clock high and low times.
    std::uint32_t raw = 0;
    for (int i = 0; i < dataBits + gainPulses; ++i) {
        const auto rise = Clock::now();
        lines->setClock(true);
        lines->setClock(false);
        if (Clock::now() - rise > powerDownTime) {
            // The chip may have reset itself on this falling edge, or may still
            // be mid-shift: the bits are not to be trusted. A deliberate power
            // cycle puts it in a known state; settling starts again.
            powerCycle();
            ++discarded;
            return std::nullopt;
        }
        // DOUT holds the bit from the rising edge until the next one.
        if (i < dataBits) raw = (raw << 1) | (lines->dataHigh() ? 1u : 0u);
    }
    if (!settled) {
        ++discarded;
        return std::nullopt;
    }
    return signExtend(raw);
}

}  // namespace HX711
