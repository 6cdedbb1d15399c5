/*
 * Carries a reference unit kept in thousandths of a count to and from the scale library, which
 * holds whole counts per unit of mass. It also turns raw readings into grams, whichever unit the
 * scale counts in. install_calibration chooses the unit, and installed_reference_unit and grams_of
 * read it back.
 */
#include "measuring/scale/reference_unit.h"

#include <hx711/AbstractScale.h>
#include <hx711/Mass.h>

#include <limits>
#include <stdexcept>

namespace {

bool fits_a_value(std::int64_t n) {
    return n >= std::numeric_limits<HX711::Value>::min() && n <= std::numeric_limits<HX711::Value>::max();
}

}  // namespace

void install_calibration(HX711::AbstractScale& scale, reference_unit unit, HX711::Value offset) {
    HX711::Mass::Unit counted_in = HX711::Mass::Unit::KG;
    std::int64_t counts = unit.thousandths;
    // Counts per kilogram beyond the library's range are millions of counts
    // per gram, which whole counts give to within a millionth.
    if (unit.thousandths % 1000 == 0 || !fits_a_value(counts)) {
        counted_in = HX711::Mass::Unit::G;
        counts = unit.whole();
    }
    scale.setReferenceUnit(static_cast<HX711::Value>(counts));
    scale.setUnit(counted_in);
    scale.setOffset(offset);
}

reference_unit installed_reference_unit(const HX711::AbstractScale& scale) {
    const std::int64_t counts = static_cast<int>(scale.getReferenceUnit());
    switch (scale.getUnit()) {
        case HX711::Mass::Unit::KG:
            return {counts};
        case HX711::Mass::Unit::MG:
            return {counts * 1'000'000};
        case HX711::Mass::Unit::G:
            break;
    }
    // Counts per gram, scaled to thousandths: 254817 gives back 254817000.
    return {counts * 1000};
}

double grams_of(const HX711::AbstractScale& scale, double raw) {
    const double amount = scale.normalise(raw);
    switch (scale.getUnit()) {
        case HX711::Mass::Unit::KG:
            // The amount is in kilograms here, so 0.25 becomes 250 g.
            return amount * 1000.0;
        case HX711::Mass::Unit::MG:
            return amount / 1000.0;
        case HX711::Mass::Unit::G:
            break;
    }
    return amount;
}
