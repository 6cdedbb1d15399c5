#include "sim/spi/card_type.h"

namespace {

// ATQA and SAK as the station's classification expects them for each type.
const card_type types[] = {
    {"classic1k", {0x04, 0x00}, 0x08, false}, {"classic4k", {0x02, 0x00}, 0x18, false},
    {"mini", {0x04, 0x00}, 0x09, false},      {"ultralight", {0x44, 0x00}, 0x00, true},
    {"plus2k", {0x44, 0x00}, 0x08, false},    {"plus4k", {0x44, 0x00}, 0x18, false},
};

}  // namespace

std::optional<card_type> find_card_type(const std::string& name) {
    for (const auto& t : types)
        if (name == t.name) return t;
    return std::nullopt;
}

const card_type& default_card_type() { return types[0]; }
