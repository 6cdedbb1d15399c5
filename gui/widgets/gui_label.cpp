/*
 * Draws static text at its position in its own font, wrapped to the width text_wrap_width gives; a
 * null text draws as empty.
 */
#include "gui/widgets/gui_label.h"

#include <imgui.h>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/text_wrap.h"

gui_label::gui_label(const char* label_text, int x, int y, int w, app_workspace_ns::font_size label_font)
    : text(label_text), font(label_font) {
    pos_x = x;
    pos_y = y;
    width = w;
}

void gui_label::render_element() {
    gui_element::render_element();
    font_switch use_font(font);
    text_wrap_scope wrap(text_wrap_width(pos_x, width));
    ImGui::TextWrapped("%s", text ? text : "");
}
