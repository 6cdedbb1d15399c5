#pragma once
#include "gui/widgets/gui_element.h"

// Calls a drawing function as it stands: layout helpers, lines, program-owned widgets.
class gui_direct : public gui_element {
public:
    explicit gui_direct(void (*draw_function)());
    void render_element() override;

    void (*draw_function)();
};
