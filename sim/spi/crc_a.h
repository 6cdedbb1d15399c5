#pragma once
#include <cstddef>
#include <cstdint>

// CRC_A of ISO/IEC 14443-3 (polynomial x^16 + x^12 + x^5 + 1, bits taken least
// significant first, no final inversion). The card side of the simulation uses
// it; the station itself has the chip compute it.
uint16_t crc_a(const uint8_t* data, size_t length, uint16_t preset = 0x6363);
