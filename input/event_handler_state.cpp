/*
 * Defines the single handler state and binds the named references to its fields, so both names
 * read and write the same storage.
 */
#include "input/event_handler_state.h"

#include "input/event_handler.h"

event_handler_state event_handler::state;

bool& event_handler::combo_expanded = state.combo_expanded;
uint8_t& event_handler::key_cycle = state.key_cycle;
std::optional<kb_event>& event_handler::last_raw_event = state.last_raw_event;
bool& event_handler::cycle_shifted = state.cycle_shifted;
