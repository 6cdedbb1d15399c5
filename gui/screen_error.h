#pragma once
#include "gui/widgets/gui_element.h"
#include "gui/widgets/gui_label.h"

// Screen 0, the error screen: the title and description the workspace's error
// call put on the two program-owned labels, under their captions.
void define_screen_0(element_list& list);

extern gui_label err_title;
extern gui_label err_desc;

// The program-owned label that a drawing entry of screen 0 shows (the error
// title or description), or null for any other drawing function.
const gui_label* program_label_drawn_by(void (*draw)());
