#pragma once
#include "gui/widgets/element_kinds.h"

// Switches the font to `wanted` for one element's drawing and back
// to the size that was current before, when the two differ.
class font_switch {
public:
    explicit font_switch(app_workspace_ns::font_size wanted);
    ~font_switch();
    font_switch(const font_switch&) = delete;
    font_switch& operator=(const font_switch&) = delete;

private:
    app_workspace_ns::font_size previous;
    bool switched;
};
