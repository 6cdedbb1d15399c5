#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gui/widgets/gui_element.h"
#include "gui/widgets/screen_definition.h"

// What surrounds every screen, given by whoever defines the screens. Any part may be empty.
struct screen_frame {
    std::function<void()> status_bar;  // drawn above the screen in the small font
    std::function<void()> nav_bar;     // drawn below it in the small font
    // Called first in every frame, to carry out requests raised where the screen
    // manager cannot be reached (other threads).
    std::function<void()> before_frame;
};

// Holds every screen as a numbered element list, shows one of them between the
// status bar and the navigation bar, and keeps a bounded history for Back.
// Lives on the GUI thread; only refresh_screen_elements may be called from others.
class screen_manager {
public:
    static constexpr std::size_t history_bound = 51;
    // The error screen, which always exists, and the screen shown first.
    static constexpr uint8_t error_screen = 0;
    static constexpr uint8_t first_screen = 1;

    // Builds every screen of `definitions`, indexed by screen number (0 the error
    // screen); screen 1 is shown.
    explicit screen_manager(std::vector<screen_definition> definitions, screen_frame frame = {});
    screen_manager(const screen_manager&) = delete;
    screen_manager& operator=(const screen_manager&) = delete;

    // One frame: carry out the requests of other threads and the rebuilds held
    // for the shown screen, then status bar, the screen, navigation bar.
    void render_active_screen();
    // Draws one list and records the focused and the active element.
    void render_screen(element_list& list);

    // Refuses numbers beyond the last screen; otherwise records the current one in the history.
    void set_selected_screen(uint8_t n);
    uint8_t get_selected_screen() const { return selected_screen; }
    void push_screen_to_previous();
    void pop_screen_from_previous();
    void clear_previous_screen_stack() { previous_screens.clear(); }
    const std::vector<uint8_t>& get_previous_screens() const { return previous_screens; }

    // Asks for screen n to be rebuilt. Safe from any thread and from an element's
    // callback while its list is drawn: the rebuild runs on the GUI thread before
    // the screen is next drawn, once however often it was asked for.
    void refresh_screen_elements(uint8_t n);
    void refresh_all_screns();
    // Number of screens besides the error screen (6, or 5 with debug screens).
    uint8_t get_screen_count() const { return static_cast<uint8_t>(screens.size() - 1); }

    // Element that held keyboard focus, or was active, in the last drawn frame;
    // null once its list has been rebuilt.
    gui_element* get_focused_element() const { return focused_element; }
    gui_element* get_active_element() const { return active_element; }

    // Screen n's list with any rebuild held for it carried out (GUI thread, between frames).
    const element_list& get_screen_elements(uint8_t n);
    // The shown screen's list as it stands, rebuilt or not.
    const element_list& get_shown_elements() const { return screens.at(selected_screen); }
    // True when the last frame drew the shown screen's whole list as it stands
    // and no rebuild of it is waiting: what that frame showed is what the list holds.
    bool shown_list_is_drawn();
    // False while a focus the last frame asked for is still to be given: the
    // next frame draws it. A key handled before then would meet no focus.
    bool focus_settled() const { return !focus_seek_pending; }

private:
    void rebuild_if_held(uint8_t n);
    // True when an element of the list being drawn asked for that list's rebuild.
    bool drawn_list_is_outdated();
    // After a pass over a list just shown or rebuilt that left the keypad
    // without a focus: the next pass asks the GUI library to focus the first
    // element that takes one, which it does from the frame after.
    void seek_focus_if_lost(bool whole_list_drawn);
    void start_focus_seek();
    void rebuild_now(uint8_t n);
    uint8_t highest_screen() const { return get_screen_count(); }

    uint8_t selected_screen = first_screen;
    std::unordered_map<uint8_t, element_list> screens;
    std::vector<uint8_t> previous_screens;
    gui_element* focused_element = nullptr;
    gui_element* active_element = nullptr;

    std::vector<screen_definition> definitions;
    screen_frame frame;
    std::mutex held_mutex;
    std::set<uint8_t> held_rebuilds;
    std::thread::id drawing_thread;  // these three under held_mutex
    int drawn_screen = -1;
    bool drawn_list_outdated = false;
    bool drawing = false;
    int focus_screen = -1;            // screen whose pass recorded the focus pointers
    bool focus_list_whole = false;    // that pass drew its whole list, which has not been rebuilt since
    bool focus_sought = false;        // the shown list, since shown or rebuilt, has had its focus seen to
    bool focus_seek_pending = false;  // the focus is lost: sought in the next pass, given in the one after
    bool focus_seek_started = false;  // the last pass asked the library for it
};
