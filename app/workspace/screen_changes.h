#pragma once
#include <cstdint>
#include <functional>

// The screen changes the workspace and the scale operations ask for. The
// screens implement it and hand it over (app_workspace::set_screen_changes);
// without it the requests do nothing. Safe from any thread: a request from a
// thread other than the GUI thread is carried out before the next frame.
class screen_changes {
public:
    virtual ~screen_changes() = default;
    // Puts the texts on the error screen and shows it. The labels keep the
    // pointers: the texts must live as long as the program (dictionary texts do).
    virtual void show_error(const char* title, const char* description) = 0;
    // Rebuilds every screen before it is next drawn.
    virtual void refresh_all() = 0;
    // Rebuilds screen n before it is next drawn.
    virtual void refresh(std::uint8_t n) = 0;
    // Forgets the screens that Back would return to.
    virtual void clear_history() = 0;
    // Runs `task` on the GUI thread before the next frame is drawn (at once when
    // called there, or when no screen manager is lent): the way a worker hands
    // over results that screens draw from.
    virtual void run_on_gui_thread(std::function<void()> task) = 0;
};
