/*
 * Builds debug screen 1 over the workspace's debug values. It adds int, float, text and password
 * inputs, then ImGui lines that echo those values each frame, then a label and an int input at
 * fixed positions, and finally observers of the same values. The inputs, echo lines and observers
 * all point at the same fields, so whatever is typed into one shows up in the others on the next
 * frame.
 */
#include <imgui.h>

#include "app/workspace/app_workspace.h"
#include "gui/debug/debug_screens.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/layout.h"

namespace {

using app_workspace_ns::large;
using app_workspace_ns::medium;
using app_workspace_ns::small;

// Dereferences the workspace's debug pointer on every call, so that pointer must be set before
// screen 1 is built or drawn.
app_workspace::debug_values& values() { return *app_workspace::get_instance()->debug; }

// Drawn each frame, so that they follow the inputs above them as they are typed.
void int_test_label() { ImGui::Text("Int test: %d", values().test_int); }
// Cast to double because a float passed to printf-style varargs is promoted anyway; %f prints six
// decimals, so 3.25 shows as 3.250000.
void float_test_label() { ImGui::Text("%f", static_cast<double>(values().test_float)); }
void text_test_label() { ImGui::Text("Text test: %s", values().text); }

void add_observed_row(element_list& list, const char* caption) {
    add<gui_label>(list, caption, -1, -1, -1, medium);
    // same_line keeps the element added next, here an observer, on the caption's row.
    add_direct(list, same_line);
}

}  // namespace

void define_screen_1_debug(element_list& list) {
    list.clear();
    app_workspace::debug_values& v = values();
    add<gui_label>(list, "Inputs test", -1, -1, -1, large);
    add_text(list, "Int input");
    add<gui_input>(list, IN_INT, &v.test_int, 0, -1, -1, -1, nullptr, medium);
    add_text(list, "Float input");
    add<gui_input>(list, IN_FLOAT, &v.test_float, 0, -1, -1, -1, nullptr, medium);
    add_text(list, "Text input");
    // The text input's capacity comes from sizeof the buffer so that it cannot write past it; the
    // numeric inputs above pass 0 instead.
    add<gui_input>(list, IN_TEXT, v.text, static_cast<int>(sizeof v.text), -1, -1, -1, nullptr, medium);
    add_text(list, "Password input");
    add<gui_input>(list, IN_PASSWORD, v.password, static_cast<int>(sizeof v.password), -1, -1, -1, nullptr, medium);
    add_direct(list, empty_line);
    add_direct(list, int_test_label);
    add_direct(list, float_test_label);
    add_direct(list, text_test_label);
    add<gui_label>(list,
                   "Following line is defined with absolute positions and width (that's why the position is "
                   "misaligned to other elements",
                   -1, -1, -1, small);
    add<gui_label>(list, "Int input:", 20, 500, 200, medium);
    // Bound to the same test_int as the first int input, so an edit in either one shows in both.
    add<gui_input>(list, IN_INT, &v.test_int, 0, 200, 500, 100, nullptr, medium);
    add_text(list, "This should be on next line");
    add_observed_row(list, "Int observable: ");
    add<gui_observer>(list, &v.test_int, -1, -1, -1, medium);
    add_observed_row(list, "Float observable: ");
    add<gui_observer>(list, &v.test_float, -1, -1, -1, medium);
    add_observed_row(list, "String observable: ");
    add<gui_observer>(list, static_cast<const char*>(v.text), -1, -1, -1, medium);
}
