#pragma once
#include <hx711/export.h>

#include <cstdint>
#include <string>

namespace HX711 {

// An amount of mass in one unit.
class HX711_EXPORT Mass {
public:
    enum class Unit : std::uint8_t {
        MG = 1,
        G = 2,
        KG = 3,
    };

    // Throws std::invalid_argument for a unit code other than the three above.
    Mass(double amount, Unit unit);

    double getValue() const { return amount; }
    Unit getUnit() const { return unit; }
    // The amount expressed in `to`; throws std::invalid_argument for an unknown unit.
    double getValue(Unit to) const;
    Mass convertTo(Unit to) const { return Mass(getValue(to), to); }

    // "70.000 kg", "70000.0 g", "70000000 mg": fixed decimals per unit, for display.
    std::string toString() const { return toString(unit); }
    std::string toString(Unit in) const;

    // Short symbol of the unit ("mg", "g", "kg").
    static const char* unitName(Unit u);

private:
    double amount;
    Unit unit;
};

}  // namespace HX711
