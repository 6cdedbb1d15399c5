#pragma once
#include <atomic>
#include <string>
#include <variant>

#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"
#include "gui/widgets/input_type.h"

// Shows the current value of a workspace variable every frame, wrapped like a label.
// Each constructor takes the one type its kind shows, so a variable of another
// type (an unsigned counter as OBS_LONG, say) does not compile instead of being
// read through the wrong pointer.
class gui_observer : public gui_element {
public:
    using font_size = app_workspace_ns::font_size;

    gui_observer(const int* value, int x, int y, int w, font_size font);               // OBS_INT, "%d"
    gui_observer(const std::atomic<int>* value, int x, int y, int w, font_size font);  // OBS_INT, written by a worker
    gui_observer(const long* value, int x, int y, int w, font_size font);              // OBS_LONG, "%ld"
    gui_observer(const float* value, int x, int y, int w, font_size font);             // OBS_FLOAT, "%.3f"
    gui_observer(const char* text, int x, int y, int w, font_size font);               // OBS_TEXT, the buffer
    template <typename T>
    gui_observer(const T* value, int x, int y, int w, font_size font) = delete;

    void render_element() override;

    observed_type get_obs_type() const { return obs_type; }
    // The value as it is drawn now.
    std::string shown_text() const;

    font_size font;

private:
    gui_observer(observed_type type, int x, int y, int w, font_size font);

    observed_type obs_type;
    std::variant<const int*, const std::atomic<int>*, const long*, const float*, const char*> value;
};
