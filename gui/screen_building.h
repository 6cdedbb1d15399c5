#pragma once
#include <memory>
#include <utility>

#include "app/workspace/app_workspace_ns.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_element.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"

// Small helpers that keep screen definitions one line per element.

template <typename T, typename... Args>
T* add(element_list& list, Args&&... args) {
    list.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    return static_cast<T*>(list.back().get());
}

// A label showing the dictionary text of `key`.
gui_label* add_label(element_list& list, const char* key, int x = -1, int w = -1,
                     app_workspace_ns::font_size font = app_workspace_ns::medium);
// A label showing `text` as it stands (user names and other data).
gui_label* add_text(element_list& list, const char* text, int x = -1, int w = -1);
void add_direct(element_list& list, void (*draw)());

// Limits a number field to min..max; a number typed outside them is brought
// to the nearer limit, and the field says under it which numbers it takes.
void limit_number_field(gui_input& input, int min, int max);

// Buttons of the screens are 460 x 40 pixels.
void add_screen_button(element_list& list, const char* key, void (*action)());

// The notice of a screen its viewer may not see: without a login
// "GT_SCREEN_REQUIRE_USER" and `description_key`; below administrator on an
// administrator-only screen the permission notice. True when a notice was added.
bool add_access_notice(element_list& list, const char* description_key, bool admin_only);
