#pragma once
#include <cstddef>

// The GUI library keys an item's state (focus included) by its identifier:
// "caption##index". Captions longer than `max_caption_bytes` are cut at a
// character boundary so that the "##index" suffix always fits.
struct gui_identifier {
    static constexpr std::size_t capacity = 100;
    static constexpr std::size_t max_caption_bytes = 86;

    gui_identifier(const char* caption, int id);
    const char* c_str() const { return text; }

    char text[capacity];
};
