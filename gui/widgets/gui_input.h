#pragma once
#include <limits>

#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"
#include "gui/widgets/input_type.h"

// An edit field bound to a workspace variable (int, float, double or a char
// buffer of `text_capacity` bytes). Numeric fields are clamped to their limits
// and report a change through `value_change_action`; text fields do neither.
class gui_input : public gui_element {
public:
    gui_input(input_type type, void* value, int text_capacity, int x, int y, int w, const char* label,
              app_workspace_ns::font_size font);
    void render_element() override;

    void set_min_max(int min, int max);
    void set_min_max(float min, float max);
    void set_min_max(double min, double max);
    void set_value_change_action(void (*fn)()) { value_change_action = fn; }
    input_type get_type() const { return in_type; }
    // The keypad's keymap for this field: passwords are typed with the integer map.
    app_workspace_ns::kb_input_type get_in_type() const;
    // Raises the bound number to its minimum, then lowers it to its maximum (so min > max gives max).
    void check_input_limit();

    app_workspace_ns::font_size font;
    input_type in_type;
    const char* label;
    void* value;
    int text_capacity;
    bool limits_set = false;
    int int_min = std::numeric_limits<int>::lowest();
    int int_max = std::numeric_limits<int>::max();
    float float_min = std::numeric_limits<float>::lowest();
    float float_max = std::numeric_limits<float>::max();
    double double_min = std::numeric_limits<double>::lowest();
    double double_max = std::numeric_limits<double>::max();
    void (*value_change_action)() = nullptr;
};
