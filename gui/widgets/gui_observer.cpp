/*
 * Shows a watched value each frame. Each public constructor stores one pointer type in the variant
 * along with the kind. shown_text picks the format from the pointer type held, not from the kind.
 * Drawing wraps the text like a label in the element's font.
 */
#include "gui/widgets/gui_observer.h"

#include <imgui.h>

#include <cstdio>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/text_wrap.h"

namespace {

// Fixed at three decimals: 2.5f shows as 2.500.
std::string three_decimals(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
}

}  // namespace

// The typed constructors delegate here and then store their pointer.
gui_observer::gui_observer(observed_type type, int x, int y, int w, font_size observer_font)
    : font(observer_font), obs_type(type) {
    pos_x = x;
    pos_y = y;
    width = w;
}

gui_observer::gui_observer(const int* observed, int x, int y, int w, font_size f) : gui_observer(OBS_INT, x, y, w, f) {
    value = observed;
}

gui_observer::gui_observer(const std::atomic<int>* observed, int x, int y, int w, font_size f)
    : gui_observer(OBS_INT, x, y, w, f) {
    value = observed;
}

gui_observer::gui_observer(const long* observed, int x, int y, int w, font_size f)
    : gui_observer(OBS_LONG, x, y, w, f) {
    value = observed;
}

gui_observer::gui_observer(const float* observed, int x, int y, int w, font_size f)
    : gui_observer(OBS_FLOAT, x, y, w, f) {
    value = observed;
}

gui_observer::gui_observer(const char* text, int x, int y, int w, font_size f) : gui_observer(OBS_TEXT, x, y, w, f) {
    value = text;
}

std::string gui_observer::shown_text() const {
    struct format {
        std::string operator()(const int* v) const { return std::to_string(*v); }
        // The atomic load gives the worker's latest written value.
        std::string operator()(const std::atomic<int>* v) const { return std::to_string(v->load()); }
        std::string operator()(const long* v) const { return std::to_string(*v); }
        std::string operator()(const float* v) const { return three_decimals(*v); }
        // A null text shows as empty.
        std::string operator()(const char* v) const { return v ? v : ""; }
    };
    return std::visit(format{}, value);
}

void gui_observer::render_element() {
    gui_element::render_element();
    font_switch use_font(font);
    text_wrap_scope wrap(text_wrap_width(pos_x, width));
    ImGui::TextWrapped("%s", shown_text().c_str());
}
