#pragma once
#include "app/app_workspace_ns.h"
#include "gui/gui_element.h"
#include "gui/input_type.h"

// Shows the current value of a workspace variable every frame, wrapped like a label.
class gui_observer : public gui_element {
public:
    gui_observer(observed_type type, const void* value, int x, int y, int w, app_workspace_ns::font_size font);
    void render_element() override;

    observed_type obs_type;
    const void* value;
    app_workspace_ns::font_size font;
};
