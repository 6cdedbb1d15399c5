/*
 * Thin wrappers over Dear ImGui layout calls, plus three decorations drawn at fixed offsets into
 * the current window's draw list.
 */
#include "gui/widgets/layout.h"

#include <imgui.h>

namespace {
// Shared by indent and unindent, so each pair puts the cursor back where it was.
constexpr float indent_px = 20.0f;
const ImU32 opaque_red = IM_COL32(255, 0, 0, 255);
const ImU32 opaque_black = IM_COL32(0, 0, 0, 255);
}  // namespace

void empty_line() { ImGui::NewLine(); }

void same_line() { ImGui::SameLine(0.0f, -1.0f); }

void indent() { ImGui::Indent(indent_px); }

void unindent() { ImGui::Unindent(indent_px); }

void begin_scrollabe_region() {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The child has a fixed ID and leaves 20 px free below it; each call needs a matching
    // end_scrollabe_region.
    ImGui::BeginChild("ScrollableRegion", ImVec2(avail.x, avail.y - 20.0f), true,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NavFlattened);
}

void end_scrollabe_region() { ImGui::EndChild(); }

void begin_group() { ImGui::BeginGroup(); }

void end_group() { ImGui::EndGroup(); }

void draw_rect() {
    // Uses the last item's rectangle, so it must come right after the item it frames.
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), opaque_red, 0.0f, 0, 1.0f);
}

void render_line() {
    // The offsets are taken from the window's screen position, so the line stays put however the
    // content scrolls.
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x + 20, origin.y + 50), ImVec2(origin.x + 460, origin.y + 50),
                                        opaque_red, 1.0f);
}

void render_vert() {
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x + 98, origin.y + 50), ImVec2(origin.x + 98, origin.y + 74),
                                        opaque_black, 1.0f);
}
