#pragma once
#include <hx711/GpioLines.h>

#include <memory>

#include "sim/hx711/sim_hx711.h"

// The driver's two lines wired to a simulated chip instead of a GPIO controller.
class sim_gpio_lines : public HX711::GpioLines {
public:
    explicit sim_gpio_lines(std::shared_ptr<sim_hx711> chip) : chip(std::move(chip)) {}

    bool dataHigh() override { return chip->dout(); }
    void setClock(bool high) override { chip->pd_sck(high); }
    void waitDataLow(std::chrono::nanoseconds timeout) override { chip->wait_dout_low(timeout); }

private:
    std::shared_ptr<sim_hx711> chip;
};
