/*
 * Declares the base widget, with position, width, id and refresh pointer defaulting to -1 or null,
 * and a label that stores only a pointer to its text.
 */
#pragma once
#include "app/app_workspace_ns.h"

// Widget classes drawn by the screens. (Filled in with the GUI.)
class gui_element {
public:
    virtual ~gui_element() = default;
    virtual void render_element() {}
    int width = -1;
    int pos_x = -1;
    int pos_y = -1;
    bool* refresh_screen = nullptr;
    int id = -1;
};

class gui_label : public gui_element {
public:
    gui_label(const char* label_text, int x, int y, int w, app_workspace_ns::font_size label_font)
        : text(label_text), font(label_font) {
        pos_x = x;
        pos_y = y;
        width = w;
    }
    void set_label(const char* label_text) { text = label_text; }
    // Points at the caller's string, which must therefore outlive the label.
    const char* text;
    app_workspace_ns::font_size font;
};
