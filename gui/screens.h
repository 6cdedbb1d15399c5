#pragma once

// Every screen of the station with its callbacks, the bars and the factory:
// for the program and the tests that drive the screens. A screen's own files
// include only the headers they use.
#include "gui/screen_admin_actions.h"
#include "gui/screen_admin_menu.h"
#include "gui/screen_bars.h"
#include "gui/screen_error.h"
#include "gui/screen_factory.h"
#include "gui/screen_login.h"
#include "gui/screen_measurement_detail.h"
#include "gui/screen_measurement_list.h"
#include "gui/screen_measuring.h"
