#pragma once
#include "gui/widgets/element_kinds.h"

namespace app_workspace_ns {

// How keypad keys are interpreted.
enum kb_mode { KB_NAVIGATION = 0, KB_INPUT = 1 };

// Which part of screen 6 is open (app_workspace::s6_view, an int).
constexpr int s6_view_none = -1;
constexpr int s6_view_calibration = 0;
constexpr int s6_view_user_addition = 1;
constexpr int s6_view_scale_test_samples = 2;
constexpr int s6_view_scale_test_time = 3;
constexpr int s6_view_keypad_test = 4;

// Which notice screen 5 shows (app_workspace::s5_notice, an int).
constexpr int s5_notice_none = -1;
constexpr int s5_notice_calibration_applied = 0;
constexpr int s5_notice_user_created = 1;
constexpr int s5_notice_keypad_test_finished = 2;

}  // namespace app_workspace_ns
