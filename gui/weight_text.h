#pragma once
#include <string>

// A weight of `grams` as a person reads it: kilograms with `decimals` places
// and the unit's text, "70.0 kg". One that rounds to zero shows no minus sign.
std::string kilogram_text(double grams, int decimals = 1);
