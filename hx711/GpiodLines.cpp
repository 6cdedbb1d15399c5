/*
 * Drives a data and a clock GPIO line through libgpiod. The data line is an input, with
 * falling-edge events when the controller offers them, and the clock is an output that starts low.
 * openGpiodLines hands the result out behind the GpioLines interface. Every failed libgpiod call
 * throws a GpioException carrying the system error text. waitDataLow waits on edge events when
 * they are available and on short sleeps otherwise.
 */
#include <gpiod.h>
#include <hx711/GpioException.h>
#include <hx711/GpiodLines.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace HX711 {

namespace {

// The name under which the lines are requested from the kernel.
constexpr const char* consumer = "hx711";

struct ChipCloser {
    void operator()(gpiod_chip* c) const { gpiod_chip_close(c); }
};
struct LineReleaser {
    void operator()(gpiod_line* l) const { gpiod_line_release(l); }
};
using ChipHandle = std::unique_ptr<gpiod_chip, ChipCloser>;
using LineHandle = std::unique_ptr<gpiod_line, LineReleaser>;

// Reads errno, so it must be called straight after the failing call.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

timespec toTimespec(std::chrono::nanoseconds ns) {
    // Negative waits become zero; 1.5 s gives 1 second and 500000000 nanoseconds.
    if (ns.count() < 0) ns = std::chrono::nanoseconds(0);
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(ns);
    return timespec{static_cast<time_t>(s.count()), static_cast<long>((ns - s).count())};
}

class GpiodLines : public GpioLines {
public:
    GpiodLines(const std::string& chipPath, int dataPin, int clockPin) {
        chip.reset(gpiod_chip_open_lookup(chipPath.c_str()));
        if (!chip) throw GpioException(failure("cannot open GPIO chip " + chipPath));
        data = requestLine(chipPath, dataPin, "data");
        // Falling edges wake the waiting reader; a controller without edge
        // interrupts falls back to a plain input polled by short sleeps.
        if (gpiod_line_request_falling_edge_events(data.get(), consumer) == 0) {
            // Records which of its two ways of waiting waitDataLow must use.
            edges = true;
        } else if (gpiod_line_request_input(data.get(), consumer) != 0) {
            throw GpioException(
                failure("cannot request data line " + std::to_string(dataPin) + " of " + chipPath + " as input"));
        }
        clock = requestLine(chipPath, clockPin, "clock");
        if (gpiod_line_request_output(clock.get(), consumer, 0) != 0)
            throw GpioException(
                failure("cannot request clock line " + std::to_string(clockPin) + " of " + chipPath + " as output"));
    }

    bool dataHigh() override {
        const int v = gpiod_line_get_value(data.get());
        if (v < 0) throw GpioException(failure("cannot read the data line"));
        return v != 0;
    }

    void setClock(bool high) override {
        if (gpiod_line_set_value(clock.get(), high ? 1 : 0) != 0)
            throw GpioException(failure("cannot drive the clock line"));
    }

    void waitDataLow(std::chrono::nanoseconds timeout) override {
        if (!edges) {
            // Without edge events it only sleeps for at most 1 ms and returns whatever the line's
            // level is; the caller has to check the line itself.
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(timeout, std::chrono::milliseconds(1)));
            return;
        }
        // Edges queued by the bits of earlier reads say nothing about now.
        drainEvents();
        // If the line is already low, no falling edge will come, so waiting would only use up the
        // timeout.
        if (!dataHigh()) return;
        const timespec t = toTimespec(timeout);
        // A timeout also returns normally; only an error throws.
        if (gpiod_line_event_wait(data.get(), &t) < 0) throw GpioException(failure("cannot wait for the data line"));
    }

private:
    LineHandle requestLine(const std::string& chipPath, int pin, const char* role) {
        // A negative pin is treated as no line and throws.
        gpiod_line* l = pin < 0 ? nullptr : gpiod_chip_get_line(chip.get(), static_cast<unsigned>(pin));
        if (!l)
            throw GpioException(
                failure(std::string("no ") + role + " line " + std::to_string(pin) + " on " + chipPath));
        return LineHandle(l);
    }

    void drainEvents() {
        const timespec none{0, 0};
        gpiod_line_event events[16];
        // A zero timeout only polls: while events are pending they are read and discarded, 16 at a
        // time, and a failed read quietly ends the drain.
        while (gpiod_line_event_wait(data.get(), &none) == 1) {
            if (gpiod_line_event_read_multiple(data.get(), events, 16) < 0) return;
        }
    }

    // Released in reverse order: lines before the chip.
    ChipHandle chip;
    LineHandle data;
    LineHandle clock;
    bool edges = false;
};

}  // namespace

std::unique_ptr<GpioLines> openGpiodLines(const std::string& chipPath, int dataPin, int clockPin) {
    return std::make_unique<GpiodLines>(chipPath, dataPin, clockPin);
}

}  // namespace HX711
