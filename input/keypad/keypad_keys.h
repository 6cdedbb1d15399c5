#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The sixteen keys of the pad as a capture reads them: one bit per key, each
// row a nibble, the row's first column the nibble's highest bit.
//     1 2 3 A
//     4 5 6 B
//     7 8 9 C
//     * 0 # D
namespace keypad {

constexpr uint16_t key_1 = 0x0008, key_2 = 0x0004, key_3 = 0x0002, key_a = 0x0001;
constexpr uint16_t key_4 = 0x0080, key_5 = 0x0040, key_6 = 0x0020, key_b = 0x0010;
constexpr uint16_t key_7 = 0x0800, key_8 = 0x0400, key_9 = 0x0200, key_c = 0x0100;
constexpr uint16_t key_star = 0x8000, key_0 = 0x4000, key_hash = 0x2000, key_d = 0x1000;

// Each key under the label printed on it, in the pad's reading order.
struct named_key {
    std::string_view label;
    uint16_t code;
};
constexpr std::array<named_key, 16> keys{{{"1", key_1},
                                          {"2", key_2},
                                          {"3", key_3},
                                          {"A", key_a},
                                          {"4", key_4},
                                          {"5", key_5},
                                          {"6", key_6},
                                          {"B", key_b},
                                          {"7", key_7},
                                          {"8", key_8},
                                          {"9", key_9},
                                          {"C", key_c},
                                          {"*", key_star},
                                          {"0", key_0},
                                          {"#", key_hash},
                                          {"D", key_d}}};

// The code of the key labelled `label`, if there is one.
constexpr std::optional<uint16_t> code_of(std::string_view label) {
    for (const named_key& key : keys)
        if (key.label == label) return key.code;
    return std::nullopt;
}

}  // namespace keypad
