/*
 * Draws one clickable list row with Dear ImGui; a click stores the row's value in the target, then
 * runs the action.
 */
#include "gui/widgets/gui_selectable.h"

#include <imgui.h>

gui_selectable::gui_selectable(const char* row_text, int value, int* row_target, void (*row_action)(), int w, int h,
                               int row_flags)
    : target(row_target),
      select_value(value),
      text(row_text),
      height(h < 0 ? 0 : h),
      action(row_action),
      flags(row_flags),
      label(std::string(row_text ? row_text : "") + "##" + std::to_string(value)) {
    width = w < 0 ? 0 : w;
}

void gui_selectable::render_element() {
    gui_element::render_element();
    const ImVec2 size(static_cast<float>(width), static_cast<float>(height));
    // The row is never drawn as selected. The target must be non-null once the row is clicked, and
    // it is written before the action runs, so the action sees the new value.
    if (!ImGui::Selectable(label.c_str(), false, flags, size)) return;
    *target = select_value;
    if (action) action();
}
