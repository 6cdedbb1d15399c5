#pragma once
#include <memory>

#include "spi/spi_node.h"

// A node backed by the peripheral attached under `name`; null (errno ENOENT)
// when none is attached.
std::unique_ptr<spi_node> open_sim_spi_node(const char* name);
