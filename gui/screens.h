#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/widgets/gui_element.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/screen_manager.h"

// The station's screens: one definition per screen, each clearing the list it
// is given and filling it anew from the workspace, top to bottom.

void define_screen_0(element_list& list);  // error screen
void define_screen_1(element_list& list);  // login, logout, measured person
void define_screen_2(element_list& list);  // measuring
void define_screen_3(element_list& list);  // measurement list
void define_screen_4(element_list& list);  // measurement detail
void define_screen_5(element_list& list);  // administration menu
void define_screen_6(element_list& list);  // administration actions

// Labels of the error screen (screen 0), filled when the workspace raises an error.
extern gui_label err_title;
extern gui_label err_desc;

// The program-owned label that a drawing entry of screen 0 shows (the error
// title or description), or null for any other drawing function.
const gui_label* program_label_drawn_by(void (*draw)());

// Definitions indexed by screen number: 0..6, or 0..5 with debug screens.
std::vector<screen_definition> screen_definitions(bool debug_screens);

// A screen manager of the station: the definitions the configuration asks for
// (or those given), between the status bar and the navigation bar, rebuilding
// the shown screen on the workspace's refresh flag. It also hands the workspace
// the screen changes it asks for (errors, refreshes, history); the manager
// itself is lent to the workspace with app_workspace::set_scr_mgr.
std::unique_ptr<screen_manager> make_screen_manager();
std::unique_ptr<screen_manager> make_screen_manager(std::vector<screen_definition> definitions);

// The two bars around every screen.
void render_status_bar();
void render_nav_bar();

// Screen 3 and 4 callbacks: a list row opens its measurement on screen 4 (the
// row's index in the full list is the workspace's picked_measurement); the
// filter controls rebuild the list; the unit choice re-renders the opened
// measurement's statistics.
void open_measuring_detail();
void apply_meas_list_filter();
void unit_select_action();

// Screen-1 callbacks bound to its buttons.
void login_action();
void login_subuser();
void logout_action();
void logout_subuser();

// Screen-2 callbacks: start a single or a continuous measuring run (failures are logged;
// the run itself shows the error screen).
void start_hx_measuring();
void start_hx_continuous();

// Screen-5 callbacks: each opens its panel of screen 6 (and starts what the
// panel shows: a scale timing test, the keypad delay test).
void move_to_hx_calibration();
void move_to_user_addition();
void move_to_hx_test_samp();
void move_to_hx_test_time();
void move_to_kb_delay_test();

// Screen-6 calibration panel: tare, calibrate against the reference mass, apply.
void start_tare();
void start_calibration();
void apply_calibration();

// Screen-6 new-user panel: registers the form and reports on screen 5.
void register_user();
