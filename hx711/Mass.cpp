/*
 * Converts masses between milligrams, grams and kilograms by passing through milligrams, and
 * formats them with a fixed number of decimals per unit. Each unit lookup is a switch that throws
 * std::invalid_argument for a code outside the three enum values, and the constructor calls
 * milligrams only for that check.
 */
#include <hx711/Mass.h>

#include <cstdio>
#include <stdexcept>

namespace HX711 {

namespace {

// Milligrams in one of `u`.
double milligrams(Mass::Unit u) {
    switch (u) {
        case Mass::Unit::MG:
            return 1.0;
        case Mass::Unit::G:
            return 1e3;
        case Mass::Unit::KG:
            return 1e6;
    }
    throw std::invalid_argument("unknown mass unit");
}

int decimals(Mass::Unit u) {
    switch (u) {
        case Mass::Unit::MG:
            return 0;
        case Mass::Unit::G:
            return 1;
        case Mass::Unit::KG:
            return 3;
    }
    throw std::invalid_argument("unknown mass unit");
}

}  // namespace

Mass::Mass(double amount_, Unit unit_) : amount(amount_), unit(unit_) { milligrams(unit_); }

// For example, 2.5 kg in g is 2.5 * 1e6 / 1e3 = 2500.
double Mass::getValue(Unit to) const { return amount * milligrams(unit) / milligrams(to); }

std::string Mass::toString(Unit in) const {
    char text[64];
    // The "%.*f" takes its precision from decimals(in), so 70 kg shown in g reads "70000.0 g".
    std::snprintf(text, sizeof text, "%.*f %s", decimals(in), getValue(in), unitName(in));
    return text;
}

const char* Mass::unitName(Unit u) {
    switch (u) {
        case Unit::MG:
            return "mg";
        case Unit::G:
            return "g";
        case Unit::KG:
            return "kg";
    }
    throw std::invalid_argument("unknown mass unit");
}

}  // namespace HX711
