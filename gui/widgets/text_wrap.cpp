/*
 * Chooses wrap widths that keep text on the 480-pixel screen, and pushes one for the life of a
 * scope.
 */
#include "gui/widgets/text_wrap.h"

#include <imgui.h>

namespace {
constexpr int screen_width = 480;
constexpr int wrap_margin_edge = 470;
}  // namespace

int text_wrap_width(int pos_x, int width) {
    if (width < 0) return -1;
    const int right_edge = pos_x < 0 ? width : width + pos_x;
    // For example, pos_x 400 and width 100 put the edge at 500, past 480, so the width is 70.
    return right_edge > screen_width ? wrap_margin_edge - pos_x : width;
}

text_wrap_scope::text_wrap_scope(int wrap_width) : pushed(wrap_width >= 0) {
    if (pushed) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + static_cast<float>(wrap_width));
}

text_wrap_scope::~text_wrap_scope() {
    if (pushed) ImGui::PopTextWrapPos();
}
