#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/control/control_channel.h"

class sim_keypad;
class sim_rc522;

// The channel's device commands:
//   key K          presses K for 100 ms;   press K   holds K down;   release   lets every key go
//   card UID [T]   a card in the field until removed;   tap UID [T]   for 500 ms;   nocard   removes all
//   load GRAMS     the simulated scale's load
// `key` and `tap` answer once the press (the card) has come and gone and the
// device's poll has seen both, so taps sent in a row reach the station in order,
// each on its own; "error: the keypad is not being read" (the card reader) when
// the device is not polled within 2 s.
// Keys: 0-9, *, #, and A-D for the fourth column from the top. UID: 8, 14 or
// 20 hex digits. T: classic1k (default), classic4k, mini, ultralight, plus2k, plus4k.
// A device given as null answers "error: no simulated ...".
void add_device_commands(control_channel& channel, std::shared_ptr<sim_keypad> keypad,
                         std::shared_ptr<sim_rc522> rc522);

// The key code of a key name; none for an unknown name.
std::optional<uint16_t> key_code_of(const std::string& name);
// The bytes of a 4-, 7- or 10-byte UID written in hex; none when malformed.
std::optional<std::vector<uint8_t>> parse_uid(const std::string& hex);
