#pragma once
#include <hx711/GpioLines.h>

#include <memory>

#include "sim/hx711/sim_hx711.h"

// The simulated chip the station is running with, so that the control channel
// can put a load on it. Empty when the station reads a real chip.
std::shared_ptr<sim_hx711> active_sim_hx711();

// Creates a simulated chip, makes it the active one and returns the lines a
// driver reads it through. The chip lives as long as those lines (or a
// holder of active_sim_hx711()).
std::unique_ptr<HX711::GpioLines> open_sim_hx711(const sim_hx711_settings& settings);
