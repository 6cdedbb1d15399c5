#pragma once
#include "gui/widgets/gui_element.h"

// A screen definition clears the list it is given and fills it anew from the
// station's current state, top to bottom in the order things appear.
using screen_definition = void (*)(element_list&);
