#pragma once
#include <hx711/Mass.h>
#include <hx711/Options.h>
#include <hx711/Value.h>
#include <hx711/export.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace HX711 {

// Calibration state and the reduction of raw conversions to one number.
// Subclasses say how values are gathered.
class HX711_EXPORT AbstractScale {
public:
    // Stored as given; a reference unit of 0 is not checked here.
    AbstractScale(Mass::Unit unit, Value refUnit, Value offset);

    virtual std::vector<Value> getValues(std::size_t samples) = 0;
    virtual std::vector<Value> getValues(std::chrono::nanoseconds maxWait) = 0;

    void setUnit(Mass::Unit u) { unit = u; }
    Mass::Unit getUnit() const { return unit; }
    // Throws std::invalid_argument "reference unit cannot be 0" and keeps the old one.
    void setReferenceUnit(Value refUnit);
    Value getReferenceUnit() const { return referenceUnit; }
    void setOffset(Value newOffset) { offset = newOffset; }
    Value getOffset() const { return offset; }

    // (raw - offset) / reference unit.
    double normalise(double raw) const;
    // One reduced raw reading (offset and reference unit not applied).
    // Throws std::invalid_argument "unknown strategy type" before sampling,
    // std::runtime_error "no samples obtained", std::invalid_argument
    // "unknown read type" after sampling. Changes no field.
    double read(Options o = Options());
    // Tare: offset = one reading, rounded half away from zero. On failure the
    // scale is left exactly as it was and the exception passes on.
    void zero(Options o = Options());
    Mass weight(Options o);
    Mass weight(std::chrono::nanoseconds timeout);
    Mass weight(std::size_t samples);

protected:
    // Not deletable through this base: the scales are owned as themselves.
    ~AbstractScale() = default;

    Mass::Unit unit;
    Value referenceUnit;
    Value offset;
};

}  // namespace HX711
