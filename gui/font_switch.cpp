/*
 * Switches the workspace font size for one scope: the constructor changes it only when the wanted
 * size differs, and the destructor restores the earlier size only in that case.
 */
#include "gui/font_switch.h"

#include "app/app_workspace.h"

font_switch::font_switch(app_workspace_ns::font_size wanted)
    : previous(app_workspace::get_instance()->get_font_size()), switched(wanted != previous) {
    if (switched) app_workspace::get_instance()->use_font_size(wanted);
}

font_switch::~font_switch() {
    if (switched) app_workspace::get_instance()->use_font_size(previous);
}
