/*
 * Runs the function each frame without placing the cursor; null draws nothing.
 */
#include "gui/widgets/gui_direct.h"

gui_direct::gui_direct(void (*fn)()) : draw_function(fn) {}

void gui_direct::render_element() {
    if (draw_function) draw_function();
}
