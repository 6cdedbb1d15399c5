#pragma once
#include <hx711/export.h>

#include <chrono>

namespace HX711 {

// The two wires of one chip: DOUT (data, read) and PD_SCK (clock, driven).
// This is the only place where the driver touches hardware, so a simulated
// chip can stand behind it. Calls come from one thread at a time, except
// waitDataLow, which may run beside the others.
class HX711_EXPORT GpioLines {
public:
    virtual ~GpioLines() = default;

    // Level of DOUT: true = high (no conversion ready, or a 1 bit while shifting).
    virtual bool dataHigh() = 0;
    // Drives PD_SCK; returns once the level is on the wire.
    virtual void setClock(bool high) = 0;
    // Sleeps until DOUT may have fallen or `timeout` has passed, whichever is
    // first; spurious returns are allowed, busy waiting is not.
    virtual void waitDataLow(std::chrono::nanoseconds timeout) = 0;
};

}  // namespace HX711
