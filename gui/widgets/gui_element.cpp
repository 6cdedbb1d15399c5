/*
 * Positions the cursor before each element draws and fetches a list's last element.
 */
#include "gui/widgets/gui_element.h"

#include <imgui.h>

#include <stdexcept>

void gui_element::render_element() {
    // A negative coordinate leaves that axis to the flow layout.
    if (pos_x >= 0) ImGui::SetCursorPosX(static_cast<float>(pos_x));
    if (pos_y >= 0) ImGui::SetCursorPosY(static_cast<float>(pos_y));
}

gui_element* last_element(const element_list& list) {
    if (list.empty()) throw std::out_of_range("last_element: the screen list is empty");
    return list.back().get();
}
