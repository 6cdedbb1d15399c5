#pragma once
#include <fmt/format.h>

#include <cstddef>
#include <string>

// A card's serial is the whole credential of a card login, so log lines name a
// card only by its last two bytes: card_tail({0x0A, 0x1B, 0x2C, 0x3D}, 4) is
// "card ending 2C3D". Enough to tell cards apart in a log, not to forge one.
inline std::string card_tail(const unsigned char* serial, std::size_t length) {
    if (serial == nullptr || length == 0) return "no card";
    constexpr std::size_t shown_bytes = 2;
    const std::size_t first = length > shown_bytes ? length - shown_bytes : 0;
    std::string tail = "card ending ";
    for (std::size_t i = first; i < length; ++i) tail += fmt::format("{:02X}", serial[i]);
    return tail;
}
