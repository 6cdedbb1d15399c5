#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// A random 128-bit key that names one row before it is written, so a write
// repeated after a lost answer is recognised as the same row.
constexpr std::size_t row_key_size = 16;
using row_key = std::array<std::uint8_t, row_key_size>;

// Fills `key` from the kernel's random source. 0 on success, 1 on failure.
int make_row_key(row_key& key);
