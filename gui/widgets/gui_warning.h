#pragma once
#include "gui/widgets/gui_label.h"

// A label in the warning colour, for what the person at the station must not
// miss. It reads as a label everywhere else (texts, focus, layout).
class gui_warning : public gui_label {
public:
    using gui_label::gui_label;
    void render_element() override;
};
