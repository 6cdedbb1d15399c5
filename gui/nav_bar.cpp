/*
 * Draws the status line at the bottom of the content region, showing the localized keyboard mode,
 * caps state and shift state. When a card notice is current, it is drawn in red one text line
 * above that status line.
 */
#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/dictionary/dictionary.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_bars.h"
#include "gui/widgets/screen_manager.h"

namespace {

// Maps the keyboard mode and input type to a dictionary key: any mode other than navigation or
// input gives GT_ERR, and input with an unknown type gives GT_INPUT_ERR.
const char* mode_text_key(int mode, int input_type) {
    if (mode == app_workspace_ns::KB_NAVIGATION) return "GT_NAVIGATION";
    if (mode != app_workspace_ns::KB_INPUT) return "GT_ERR";
    switch (input_type) {
        case app_workspace_ns::KB_IN_INT:
            return "GT_INPUT_INT";
        case app_workspace_ns::KB_IN_FLOAT:
            return "GT_INPUT_FLOAT";
        case app_workspace_ns::KB_IN_TEXT:
            return "GT_INPUT_TEXT";
        default:
            return "GT_INPUT_ERR";
    }
}

const char* yes_no(bool flag) { return get_localized_text(flag ? "GT_YES" : "GT_NO"); }

}  // namespace

void render_nav_bar() {
    const auto& ws = *app_workspace::get_instance();
    char mode_text[64];
    // Copied through %s so that an overlong translation is cut to 63 characters instead of
    // overrunning the buffer.
    std::snprintf(mode_text, sizeof mode_text, "%s",
                  get_localized_text(mode_text_key(ws.kb_input->mode, ws.kb_input->input_type)));
    char line[256];
    // snprintf truncates the whole line at 255 characters, tabs included.
    std::snprintf(line, sizeof line, "%s: %s\t%s: %s\t%s: %s", get_localized_text("GT_MODE"), mode_text,
                  get_localized_text("GT_CAPS"), yes_no(ws.caps), get_localized_text("GT_SHIFT"), yes_no(ws.shift));
    // The mode line sits one line height above the region's bottom, so the notice below is placed
    // two line heights up.
    const float mode_line_y = ImGui::GetContentRegionMax().y - ImGui::GetTextLineHeightWithSpacing();
    // A card refused or ignored says so for a few seconds, just above the mode line.
    const std::string& notice = ws.card_notice.current();
    if (!notice.empty()) {
        ImGui::SetCursorPosY(mode_line_y - ImGui::GetTextLineHeightWithSpacing());
        ImGui::TextColored(ImVec4(0.8f, 0.0f, 0.0f, 1.0f), "%s", get_localized_text(notice.c_str()));
    }
    ImGui::SetCursorPosY(mode_line_y);
    ImGui::TextUnformatted(line);
}
