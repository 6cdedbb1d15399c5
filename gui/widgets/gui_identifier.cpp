#include "gui/widgets/gui_identifier.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of `caption` cut to `limit` bytes without splitting a UTF-8 sequence.
int caption_length(const char* caption, std::size_t limit) {
    std::size_t len = std::strlen(caption);
    if (len <= limit) return static_cast<int>(len);
    len = limit;
    while (len > 0 && (static_cast<unsigned char>(caption[len]) & 0xC0) == 0x80) --len;
    return static_cast<int>(len);
}

}  // namespace

gui_identifier::gui_identifier(const char* caption, int id) {
    const char* shown = caption ? caption : "";
    std::snprintf(text, capacity, "%.*s##%d", caption_length(shown, max_caption_bytes), shown, id);
}
