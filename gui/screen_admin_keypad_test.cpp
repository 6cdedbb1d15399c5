/*
 * Defines the keypad delay panel so that it adds no elements.
 */
#include "gui/screen_admin_panels.h"

void add_keypad_delay_panel(element_list& list) { (void)list; }
