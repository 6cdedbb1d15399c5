#pragma once
#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"

// A drop-down choice among `item_count` texts. Picking a row (even the one
// already selected) writes its index to `selected_target`, raises the refresh
// flag when one is set, then calls `value_change_action`.
class gui_combobox : public gui_element {
public:
    gui_combobox(const char* const* items, int item_count, int* selected_target, const char* label, int x, int y, int w,
                 app_workspace_ns::font_size font);
    void render_element() override;

    int get_selected_index() const { return selected_index; }
    const char* get_selected_item() const { return selected_item; }
    void set_value_change_action(void (*fn)()) { value_change_action = fn; }

    app_workspace_ns::font_size font;
    int selected_index;
    int item_count;
    int* selected_target;
    const char* const* items;
    const char* label;
    const char* selected_item = nullptr;
    void (*value_change_action)() = nullptr;

private:
    void pick(int index);
};
