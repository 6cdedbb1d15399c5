/*
 * Draws, each frame, the value an observer points at, reading it through its stored type tag, in
 * the observer's font and wrapped to the width given by its position and width.
 */
#include "gui/gui_observer.h"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include "gui/font_switch.h"
#include "gui/text_wrap.h"

gui_observer::gui_observer(observed_type type, const void* observed, int x, int y, int w,
                           app_workspace_ns::font_size observer_font)
    : obs_type(type), value(observed), font(observer_font) {
    pos_x = x;
    pos_y = y;
    width = w;
}

void gui_observer::render_element() {
    gui_element::render_element();
    // The previous font is restored when render_element returns, since font_switch undoes its
    // change in its destructor.
    font_switch use_font(font);
    text_wrap_scope wrap(text_wrap_width(pos_x, width));
    switch (obs_type) {
        case OBS_INT:
            ImGui::TextWrapped("%d", *static_cast<const int*>(value));
            break;
        case OBS_LONG:
            ImGui::TextWrapped("%ld", *static_cast<const long*>(value));
            break;
        case OBS_FLOAT:
            // Widened to double because printf-style varargs promote float anyway; three decimals
            // are shown, so 3.25 prints as 3.250.
            ImGui::TextWrapped("%.3f", static_cast<double>(*static_cast<const float*>(value)));
            break;
        case OBS_TEXT:
            ImGui::TextWrapped("%s", static_cast<const char*>(value));
            break;
        default:
            spdlog::error("gui_observer.cpp - Unknown observed type. This can only occur on memory corruption (overflow)");
    }
}
