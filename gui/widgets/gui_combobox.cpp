/*
 * Draws a drop-down whose preview is the selected item and lists each item as a selectable row; a
 * click goes through pick, which updates the bound index, the remembered text, the refresh flag
 * and the change action.
 */
#include "gui/widgets/gui_combobox.h"

#include <imgui.h>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/gui_identifier.h"

// The target is read once here, so later outside writes to it show only after a pick.
gui_combobox::gui_combobox(const char* const* combo_items, int count, int* target, const char* combo_label, int x,
                           int y, int w, app_workspace_ns::font_size combo_font)
    : font(combo_font),
      selected_index(*target),
      item_count(count),
      selected_target(target),
      items(combo_items),
      label(combo_label) {
    pos_x = x;
    pos_y = y;
    width = w;
}

void gui_combobox::render_element() {
    gui_element::render_element();
    font_switch use_font(font);
    const gui_identifier identifier(label, id);
    // A bound index outside the items shows an empty preview rather than reading past the array.
    const bool index_valid = selected_index >= 0 && selected_index < item_count;
    const char* preview = index_valid ? items[selected_index] : "";
    if (width >= 0) ImGui::SetNextItemWidth(static_cast<float>(width));
    if (!ImGui::BeginCombo(identifier.c_str(), preview)) return;
    for (int i = 0; i < item_count; ++i) {
        const bool selected = i == selected_index;
        // Pushing the row index keeps rows with equal text apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(items[i], selected)) pick(i);
        // Opening the list focuses the selected row.
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void gui_combobox::pick(int index) {
    selected_index = index;
    *selected_target = index;
    // The index always comes from the row loop, so it lies within the items.
    selected_item = items[index];
    if (refresh_screen) *refresh_screen = true;
    if (value_change_action) value_change_action();
}
