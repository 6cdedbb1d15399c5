/*
 * Uses the wanted size for the object's lifetime; the destructor restores the earlier size by
 * pushing its font again, not by popping.
 */
#include "gui/widgets/font_switch.h"

#include "gui/widgets/fonts.h"

font_switch::font_switch(app_workspace_ns::font_size wanted)
    : previous(fonts::current()), switched(wanted != previous) {
    if (switched) fonts::use(wanted);
}

font_switch::~font_switch() {
    if (switched) fonts::use(previous);
}
