#include <iterator>

#include "app/workspace/app_workspace.h"
#include "gui/debug/debug_screens.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/layout.h"

namespace {

using app_workspace_ns::large;
using app_workspace_ns::medium;
using app_workspace_ns::small;

const char* const input_hints[] = {"in 1", "in 2", "in 3", "in 4"};

// Labels placed by absolute positions, each framed; the guide lines mark the
// top edge (y 50) and the gap between the small and the normal column (x 98).
void add_placed(element_list& list, const char* text, int x, int y, app_workspace_ns::font_size font) {
    add<gui_label>(list, text, x, y, -1, font);
    add_direct(list, draw_rect);
}

}  // namespace

void define_screen_4_debug(element_list& list) {
    list.clear();
    add_placed(list, "SMALL", 50, 50, small);
    add_placed(list, "Small", 50, 62, small);
    add_placed(list, "NORMAL", 100, 50, medium);
    add_placed(list, "Normal", 100, 74, medium);
    add_placed(list, "Large", 220, 50, large);
    add_direct(list, render_line);
    add_direct(list, render_vert);
    auto& inputs = app_workspace::get_instance()->debug->inputs;
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        add<gui_input>(list, IN_TEXT, inputs[i], static_cast<int>(sizeof inputs[i]), -1, -1, 50, input_hints[i],
                       medium);
        add_direct(list, draw_rect);
    }
}
