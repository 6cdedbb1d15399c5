/*
 * Turns sample vectors into the m_values byte layout and back. Each double's 64-bit pattern is
 * built or split one byte at a time, least significant byte first, so the host's byte order never
 * matters. The static_assert makes sure a double is exactly that 8-byte pattern.
 */
#include "db/m_values_codec.h"

#include <cstdint>
#include <cstring>
#include <limits>

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "samples are IEEE 754 binary64");

namespace {

double from_le(const unsigned char* b) {
    std::uint64_t bits = 0;
    // The loop walks from byte 7 down to byte 0, so byte 0 ends up in the lowest eight bits.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::vector<unsigned char> encode_m_values(const std::vector<double>& values) {
    std::vector<unsigned char> bytes(values.size() * 8);
    unsigned char* out = bytes.data();
    for (double value : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) *out++ = static_cast<unsigned char>(bits >> (8 * i));
    }
    return bytes;
}

void decode_m_values_in_place(double* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char raw[8];
        // The slot's bytes are copied out first because data[i] is then overwritten with its
        // decoded value.
        std::memcpy(raw, &data[i], 8);
        data[i] = from_le(raw);
    }
}

void decode_m_values(const unsigned char* bytes, std::size_t length, std::vector<double>& out) {
    const std::size_t count = length / 8;
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(from_le(bytes + 8 * i));
}
