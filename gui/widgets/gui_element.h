#pragma once
#include <atomic>
#include <memory>
#include <vector>

// One widget of a screen. A screen owns its elements through unique pointers to
// this base; the event handler tells the classes apart by their run-time type.
class gui_element {
public:
    virtual void render_element();
    virtual ~gui_element() = default;

    // Flag raised when the element's new value requires the screen to be rebuilt.
    void set_refresh_screen(std::atomic<bool>* flag) { refresh_screen = flag; }

    int width = -1;  // item width in pixels; -1 keeps the natural width
    int pos_x = -1;  // cursor x inside the window before drawing; -1 keeps the flow layout
    int pos_y = -1;  // cursor y likewise
    std::atomic<bool>* refresh_screen = nullptr;
    int id = -1;  // index in the screen list, set by the screen manager before every draw

protected:
    gui_element() = default;
};

using element_list = std::vector<std::unique_ptr<gui_element>>;

// A plain pointer to the list's last element; an empty list throws std::out_of_range.
gui_element* last_element(const element_list& list);
