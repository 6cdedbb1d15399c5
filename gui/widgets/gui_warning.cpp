#include "gui/widgets/gui_warning.h"

#include <imgui.h>

void gui_warning::render_element() {
    // The colour of the station's other warnings (a number out of range, a refused card).
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.0f, 0.0f, 1.0f));
    gui_label::render_element();
    ImGui::PopStyleColor();
}
