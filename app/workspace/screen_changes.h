#pragma once
#include <functional>

#include "app/workspace/screen_id.h"

// The one way to change what the screens show: which screen, the error screen,
// and rebuilds. The screens implement it and hand it over
// (app_workspace::set_screen_changes); without it the requests do nothing.
// Safe from any thread: requests from a thread other than the GUI thread are
// carried out, in the order made, before the next frame.
class screen_changes {
public:
    virtual ~screen_changes() = default;
    // Shows `screen`; the one shown before goes into the history for Back.
    virtual void show_screen(screen_id screen) = 0;
    // Puts the texts on the error screen and shows it. The labels keep the
    // pointers: the texts must live as long as the program (dictionary texts do).
    virtual void show_error(const char* title, const char* description) = 0;
    // Rebuilds `screen` before it is next drawn, once however often asked; asked
    // by an element of the screen being drawn, after that pass over it.
    virtual void refresh(screen_id screen) = 0;
    // Rebuilds every screen but the error screen likewise.
    virtual void refresh_all() = 0;
    // Forgets the screens that Back would return to.
    virtual void clear_history() = 0;
    // Runs `task` on the GUI thread before the next frame is drawn (at once when
    // called there, or when no screen manager is lent): the way a worker hands
    // over results that screens draw from.
    virtual void run_on_gui_thread(std::function<void()> task) = 0;
};
