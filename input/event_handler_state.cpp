#include "input/event_handler.h"

bool event_handler::combo_expanded = false;
uint8_t event_handler::key_cycle = 0;
bool event_handler::cycle_shifted = false;
int event_handler::input_entered_frame = 0;
