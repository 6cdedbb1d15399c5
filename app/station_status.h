#pragma once
#include <string>

// One line describing what the station shows and who uses it, as space-separated
// key=value pairs: screen, mode (navigation|input), input_type (none|int|float|text),
// user, role (0-2), subuser, measuring (0|1), focused (class name of the focused
// element), pending and held (outbox counts), outbox (up|down), scale
// (ok|absent|uncalibrated); "-" where there is nothing. GUI thread only.
std::string station_status_line();

// The texts of the shown screen as a person reads them, in drawing order and
// joined by " | ": the status bar's warning about the scale, if any, the
// elements' texts, the focused element's in square brackets (see screen_text),
// then a notice shown above the navigation bar, if any. GUI thread only.
std::string station_screen_text();

// Class name of the element type ("gui_button", "gui_input", ...), "-" for null.
class gui_element;
const char* element_class_name(const gui_element* element);
