#pragma once
#include <hx711/GpioLines.h>
#include <hx711/Rate.h>
#include <hx711/Value.h>
#include <hx711/export.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace HX711 {

// Driver of one HX711 24-bit load-cell ADC on two GPIO lines, channel A at
// gain 128. A conversion is ready while DOUT is low; 24 clock pulses shift it
// out MSB first as two's complement, a 25th selects channel A / gain 128 for
// the next one. A clock held high longer than 60 us powers the chip down and
// resets it; the conversions after a reset need the settling time.
class HX711_EXPORT HX711 {
public:
    // PD_SCK high longer than this and the chip has powered down.
    static constexpr std::chrono::microseconds powerDownTime{60};

    // The lines of the chip on /dev/gpiochip0. Throws GpioException.
    HX711(int dataPin, int clockPin, Rate rate);
    // The chip behind already opened lines (libgpiod or a simulation).
    HX711(std::unique_ptr<GpioLines> lines, Rate rate);
    virtual ~HX711();
    HX711(const HX711&) = delete;
    HX711& operator=(const HX711&) = delete;

    // Power-cycles the chip so it starts from a known state (channel A, gain
    // 128); conversions within the settling time that follows are dropped.
    void connect();
    // Holds the clock high: the chip powers down until the next connect().
    void powerDown();

    // True while DOUT is low: a conversion can be read now.
    bool isReady() const;
    // Reads one settled conversion, waiting for the chip as long as it takes.
    Value readValue();
    // Reads the conversion that is ready now. Empty when none is ready, when
    // it arrived within the settling time, or when a clock pulse was stretched
    // past powerDownTime (the thread was pre-empted): the chip then reset
    // itself mid-read and the bits are not to be trusted.
    std::optional<Value> tryReadValue();
    // Sleeps until a conversion is ready or `timeout` passes; true when ready.
    virtual bool waitReady(std::chrono::nanoseconds timeout) const;

    Rate getRate() const { return rate; }
    // Time between two conversions (the slower rate's for Rate::OTHER).
    std::chrono::nanoseconds conversionPeriod() const;
    // Time after a reset before conversions are settled.
    std::chrono::nanoseconds settlingTime() const;
    // Conversions read but dropped (stretched pulse or still settling).
    std::uint64_t discardedCount() const { return discarded.load(); }

private:
    // Clock high past powerDownTime, then low: reset; linesMutex held.
    void powerCycle();

    std::unique_ptr<GpioLines> lines;
    Rate rate;
    mutable std::mutex linesMutex;
    std::chrono::steady_clock::time_point settledFrom;  // guarded by linesMutex
    std::atomic<std::uint64_t> discarded{0};
};

}  // namespace HX711
