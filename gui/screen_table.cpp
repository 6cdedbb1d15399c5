#include "gui/screens.h"

namespace {
// Debug screens replace 1..5 when configured; until they exist they stay empty.
void define_debug_screen_pending(element_list& list) { list.clear(); }
}  // namespace

std::vector<screen_definition> screen_definitions(bool debug_screens) {
    if (debug_screens)
        return {define_screen_0,
                define_debug_screen_pending,
                define_debug_screen_pending,
                define_debug_screen_pending,
                define_debug_screen_pending,
                define_debug_screen_pending};
    return {define_screen_0, define_screen_1, define_screen_2, define_screen_3,
            define_screen_4, define_screen_5, define_screen_6};
}
