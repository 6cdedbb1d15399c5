#pragma once
#include <cstddef>
#include <vector>

// The m_values blob: consecutive IEEE 754 binary64 samples, little-endian,
// 8 bytes each, no header. Written and read the same on any host byte order.

// The blob bytes of `values`.
std::vector<unsigned char> encode_m_values(const std::vector<double>& values);

// Turns `count` samples that were copied byte for byte from a blob into
// `data` into host doubles, in place.
void decode_m_values_in_place(double* data, std::size_t count);

// Appends the whole samples of `bytes` to `out`; trailing bytes beyond a
// multiple of 8 are ignored.
void decode_m_values(const unsigned char* bytes, std::size_t length, std::vector<double>& out);
