#include <imgui.h>

#include <cstdio>
#include <ctime>

#include "app/dictionary/dictionary.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/scale_health.h"
#include "db/outbox/measurement_outbox.h"
#include "gui/screen_bars.h"
#include "gui/widgets/screen_manager.h"

namespace {

const ImVec4 warning_colour(0.8f, 0.0f, 0.0f, 1.0f);

// A filled circle in `colour` with `count` beside it, at `x`; nothing for 0.
void draw_count_mark(std::size_t count, const ImVec4& colour, float x) {
    if (count == 0) return;
    char text[24];
    std::snprintf(text, sizeof text, "%zu", count);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    const ImVec2 mark = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(mark.x + 6, mark.y + ImGui::GetTextLineHeight() / 2), 6.0f,
                                                ImGui::GetColorU32(colour));
    ImGui::SetCursorPosX(x + 14);
    ImGui::TextColored(colour, "%s", text);
}

// A scale that did not start, or one weighing with built-in values: a warning
// mark and its words on a line of their own under the bar, until mended.
void draw_scale_warning(const app_workspace& ws, float left) {
    const char* key = scale_health_warning_key(scale_health_of(ws));
    if (!key) return;
    const ImU32 colour = ImGui::GetColorU32(warning_colour);
    const ImVec2 mark = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddTriangleFilled(ImVec2(mark.x + 8, mark.y), ImVec2(mark.x, mark.y + height),
                            ImVec2(mark.x + 16, mark.y + height), colour);
    const char* bang = "!";
    draw->AddText(ImVec2(mark.x + 8 - ImGui::CalcTextSize(bang).x / 2, mark.y + 1), IM_COL32(255, 255, 255, 255), bang);
    ImGui::SetCursorPosX(left);
    ImGui::TextColored(warning_colour, "%s", get_localized_text(key));
}

}  // namespace

void render_status_bar() {
    const auto& ws = *app_workspace::get_instance();
    char user_text[128];
    const char* who =
        ws.has_user() ? ws.get_userspace()->get_username().c_str() : get_localized_text("GT_USER_NO_LOGIN");
    std::snprintf(user_text, sizeof user_text, "%s: %s", get_localized_text("GT_USER"), who);

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImU32 login_colour = ws.user_logged ? IM_COL32(0, 255, 0, 255) : IM_COL32(255, 0, 0, 255);
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cursor.x + 8, cursor.y + 4), 8.0f, login_colour);

    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetCursorPosX(style.WindowPadding.x * 2 + 16);
    ImGui::TextUnformatted(user_text);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock_text[16];
    std::snprintf(clock_text, sizeof clock_text, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    const float clock_x =
        ImGui::GetContentRegionMax().x - style.WindowPadding.x - ImGui::CalcTextSize(clock_text).x - 2;
    ImGui::SameLine();
    ImGui::SetCursorPosX(clock_x);
    ImGui::TextUnformatted(clock_text);

    ImGui::SameLine();
    ImGui::SetCursorPosX(clock_x - 100);
    const screen_manager* mgr = ws.get_scr_mgr();
    ImGui::TextColored(ImVec4(0, 180 / 255.0f, 0, 1), "%d", mgr ? mgr->get_selected_screen() : 0);

    // The outbox: an amber mark with the number of measurements waiting, a
    // red one with the number held (refused by the server, see station-db
    // outbox list); a red square when there is no outbox at all.
    if (!ws.outbox) {
        const ImVec4 red(1.0f, 0.0f, 0.0f, 1.0f);
        ImGui::SameLine();
        ImGui::SetCursorPosX(clock_x - 190);
        const ImVec2 mark = ImGui::GetCursorScreenPos();
        const float middle = mark.y + ImGui::GetTextLineHeight() / 2;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(mark.x, middle - 6), ImVec2(mark.x + 12, middle + 6),
                                                  ImGui::GetColorU32(red));
        ImGui::NewLine();
    } else {
        draw_count_mark(ws.outbox->pending(), ImVec4(1.0f, 0.75f, 0.0f, 1.0f), clock_x - 190);
        draw_count_mark(ws.outbox->held(), ImVec4(1.0f, 0.0f, 0.0f, 1.0f), clock_x - 145);
    }
    draw_scale_warning(ws, style.WindowPadding.x * 2 + 16);
}
