#pragma once
#include "gui/widgets/element_kinds.h"

struct ImFont;

// The fonts the elements draw with, one per size, on the GUI thread. A size
// that was never added pushes nothing: the GUI library's default font stays.
namespace fonts {

// Makes `font` the one drawn for `key` (the GUI library's atlas owns it).
void add(app_workspace_ns::font_size key, ImFont* font);
// Pushes the key's font for the rest of the frame and makes it the current size.
void use(app_workspace_ns::font_size key);
// The size last used (medium before any).
app_workspace_ns::font_size current();
// Pops every font pushed this frame; called before the frame ends.
void pop_pushed();
// Fonts pushed this frame and not yet popped.
int pushed();

}  // namespace fonts
