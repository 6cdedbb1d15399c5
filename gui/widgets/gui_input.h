#pragma once
#include <chrono>
#include <limits>
#include <string>
#include <utility>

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
    // Raises the bound number to its minimum, then lowers it to its maximum (so
    // min > max gives max); true when it had to (the number typed was refused).
    bool check_input_limit();
    // Shown under the field, in the warning colour, while the number last typed
    // into it lies outside its limits (for example "50 to 5000").
    void set_limits_hint(std::string hint) { limits_hint = std::move(hint); }
    bool shows_limits_hint() const { return typed_out_of_limits && !limits_hint.empty(); }
    const std::string& get_limits_hint() const { return limits_hint; }

    // Until this time the character before the cursor of the text field being
    // edited is a keypad letter still cycling (another press of its key changes
    // it): it is drawn underlined. Set by the keypad's event handler; GUI thread only.
    static std::chrono::steady_clock::time_point letter_pending_until;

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

private:
    // Underlines the pending letter of the field being edited (`id` its library identifier).
    void underline_pending_letter(unsigned int id) const;

    std::string limits_hint;
    bool typed_out_of_limits = false;
};
