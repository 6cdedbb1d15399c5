#pragma once
#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"

// Static text, shown verbatim and wrapped (see text_wrap_width).
class gui_label : public gui_element {
public:
    gui_label(const char* text, int x, int y, int w, app_workspace_ns::font_size font);
    void render_element() override;
    void set_label(const char* new_text) { text = new_text; }

    const char* text;
    app_workspace_ns::font_size font;
};
