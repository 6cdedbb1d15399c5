#pragma once
#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"

// A push button; a click (or Space on the focused button) calls `action` within the frame.
class gui_button : public gui_element {
public:
    // `label` may be null (empty caption); width/height of 0 or less keep the natural size.
    gui_button(const char* label, void (*action)(), int x, int y, int w, int h, app_workspace_ns::font_size font);
    void render_element() override;

    app_workspace_ns::font_size font;
    int height;
    void (*action)();
    const char* label;
};
