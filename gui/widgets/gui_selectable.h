#pragma once
#include <string>

#include "gui/widgets/gui_element.h"

// One row of a list; a click writes `select_value` into `target`, then calls `action`.
class gui_selectable : public gui_element {
public:
    // Negative width or height are stored as 0 (natural size); the row is never positioned.
    gui_selectable(const char* text, int value, int* target, void (*action)(), int w, int h, int flags);
    void render_element() override;

    int* target;
    int select_value;
    const char* text;
    int height;
    void (*action)();
    int flags;
    std::string label;  // text + "##" + value: rows with equal texts stay distinct
};
