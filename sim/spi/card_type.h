#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Card presets by type name: what the card answers to a request (ATQA, in the
// order sent) and to its final select (SAK), and whether it has the readable
// and writable pages of an Ultralight-style card.
struct card_type {
    const char* name;
    uint8_t atqa[2];
    uint8_t sak;
    bool ultralight_pages;
};

// "classic1k", "classic4k", "mini", "ultralight", "plus2k", "plus4k"; none for others.
std::optional<card_type> find_card_type(const std::string& name);
const card_type& default_card_type();
