/*
 * Draws a button at its set position in its own font and runs the action on a click.
 */
#include "gui/widgets/gui_button.h"

#include <imgui.h>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/gui_identifier.h"

gui_button::gui_button(const char* button_label, void (*button_action)(), int x, int y, int w, int h,
                       app_workspace_ns::font_size button_font)
    : font(button_font), height(h), action(button_action), label(button_label) {
    pos_x = x;
    pos_y = y;
    width = w;
}

void gui_button::render_element() {
    gui_element::render_element();
    // The font stays switched until the method returns, so it covers the button.
    font_switch use_font(font);
    const gui_identifier identifier(label, id);
    // A zero in either axis lets the GUI library fit that axis to the label.
    const ImVec2 size(width > 0 ? static_cast<float>(width) : 0.0f, height > 0 ? static_cast<float>(height) : 0.0f);
    if (ImGui::Button(identifier.c_str(), size) && action) action();
}
