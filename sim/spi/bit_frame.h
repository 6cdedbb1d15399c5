#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A frame on the air as a run of bits, least significant bit of each byte first.
struct bit_frame {
    std::vector<uint8_t> bytes;
    size_t bits = 0;

    static bit_frame whole_bytes(std::vector<uint8_t> b) {
        bit_frame f;
        f.bits = b.size() * 8;
        f.bytes = std::move(b);
        return f;
    }
    bool bit(size_t i) const { return (bytes[i / 8] >> (i % 8)) & 1; }
    void push_bit(bool value) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (value) bytes.back() |= static_cast<uint8_t>(1u << (bits % 8));
        ++bits;
    }
};
