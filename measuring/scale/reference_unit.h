#pragma once
#include <hx711/Value.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace HX711 {
class AbstractScale;
}

// A reference unit (raw counts per gram) kept to a thousandth of a count: a
// load cell of some twenty counts per gram would lose up to 2.5 % to whole
// counts. The calibration file holds it as "ref_unit", the whole counts
// rounded as ever (so older files and older stations read it as before), and
// "ref_unit_thousandths", what that rounding left.
struct reference_unit {
    std::int64_t thousandths = 0;  // counts per gram x 1000 (counts per kilogram)

    // Whole counts plus thousandths, as the file's two keys give them.
    static reference_unit of_parts(int whole, int thousandths) {
        return {static_cast<std::int64_t>(whole) * 1000 + thousandths};
    }
    // Counts per gram rounded half away from zero: the file's "ref_unit".
    int whole() const { return static_cast<int>((thousandths + (thousandths < 0 ? -500 : 500)) / 1000); }
    // What whole() leaves, -500 to 500: the file's "ref_unit_thousandths".
    int thousandths_left() const { return static_cast<int>(thousandths - std::int64_t{whole()} * 1000); }
    // With three decimals, as "20.437" or "-254817.000".
    std::string text() const {
        const std::int64_t size = std::llabs(thousandths);
        std::string fraction = std::to_string(size % 1000);
        fraction.insert(0, 3 - fraction.size(), '0');
        return (thousandths < 0 ? "-" : "") + std::to_string(size / 1000) + "." + fraction;
    }

    bool operator==(const reference_unit& other) const { return thousandths == other.thousandths; }
    bool operator!=(const reference_unit& other) const { return thousandths != other.thousandths; }
};

// The scale library keeps a whole number of counts per unit of mass, so a
// reference unit with a fraction is installed as counts per kilogram (the
// scale's unit becomes the kilogram) and a whole one as counts per gram, as
// before. Throws std::invalid_argument for a reference unit of 0 and leaves the
// scale as it was.
void install_calibration(HX711::AbstractScale& scale, reference_unit unit, HX711::Value offset);
// The reference unit `scale` holds, whichever unit it counts in.
reference_unit installed_reference_unit(const HX711::AbstractScale& scale);
// `raw` through the scale's offset and reference unit, in grams.
double grams_of(const HX711::AbstractScale& scale, double raw);
