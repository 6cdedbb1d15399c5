/*
 * Formats a weight in grams as rounded kilograms followed by the localized unit text; 1234 g at
 * one decimal gives 1.2 and then the unit.
 */
#include "gui/weight_text.h"

#include <fmt/format.h>

#include <cmath>

#include "app/dictionary/dictionary.h"

std::string kilogram_text(double grams, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double kilograms = std::round(grams / 1000.0 * scale) / scale;
    if (kilograms == 0) kilograms = 0;  // -0 reads as a weight below nothing
    return fmt::format("{:.{}f} {}", kilograms, decimals, get_localized_text("GT_KG_UNIT"));
}
