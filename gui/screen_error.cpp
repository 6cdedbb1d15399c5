/*
 * Builds the error screen from two captions and two program-owned labels. The list reaches these
 * labels through drawing functions instead of owning them, so their text can change without a
 * rebuild and a rebuild never destroys them.
 */
#include "gui/screen_error.h"

#include "gui/screen_building.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/layout.h"

gui_label err_title("Changable error title", -1, -1, -1, app_workspace_ns::medium);
gui_label err_desc("Changable error description", -1, -1, -1, app_workspace_ns::medium);

namespace {
// The error labels belong to the program; the list only draws them.
void draw_err_title() { err_title.render_element(); }
void draw_err_desc() { err_desc.render_element(); }
}  // namespace

// Compares function pointers, so only this file's two drawing functions map to a label.
const gui_label* program_label_drawn_by(void (*draw)()) {
    if (draw == draw_err_title) return &err_title;
    if (draw == draw_err_desc) return &err_desc;
    return nullptr;
}

void define_screen_0(element_list& list) {
    list.clear();
    add_label(list, "SCREEN_0_ERR_TITLE_LABEL");
    add_direct(list, indent);
    add_direct(list, draw_err_title);
    add_direct(list, unindent);
    add_direct(list, empty_line);
    add_label(list, "SCREEN_0_ERR_DESC_LABEL");
    add_direct(list, indent);
    add_direct(list, draw_err_desc);
    add_direct(list, unindent);
}
