/*
 * Keeps one font per size and pushes them on request, counting each push so that pop_pushed can
 * unwind them all before the frame ends.
 */
#include "gui/widgets/fonts.h"

#include <imgui.h>

#include <map>

namespace {

std::map<app_workspace_ns::font_size, ImFont*> loaded;
app_workspace_ns::font_size current_size = app_workspace_ns::medium;
int pushed_count = 0;

}  // namespace

namespace fonts {

void add(app_workspace_ns::font_size key, ImFont* font) { loaded.emplace(key, font); }

void use(app_workspace_ns::font_size key) {
    const auto found = loaded.find(key);
    // An unknown size pushes nothing and leaves the current size and the push count unchanged.
    if (found == loaded.end()) return;
    ImGui::PushFont(found->second);
    current_size = key;
    ++pushed_count;
}

app_workspace_ns::font_size current() { return current_size; }

void pop_pushed() {
    while (pushed_count > 0) {
        ImGui::PopFont();
        --pushed_count;
    }
}

int pushed() { return pushed_count; }

}  // namespace fonts
