/*
 * Computes CRC_A bit by bit: each byte is XORed into the low end of the register, then shifted out
 * one bit at a time.
 */
#include "sim/spi/crc_a.h"

uint16_t crc_a(const uint8_t* data, size_t length, uint16_t preset) {
    uint16_t crc = preset;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    return crc;
}
