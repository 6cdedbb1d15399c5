/*
 * Turns the raw readings gathered by getValues into a median or an average, then into a Mass: the
 * offset is subtracted first and the result is divided by the reference unit. zero sets the offset
 * from a fresh reading, and weight applies both values to a new reading.
 */
#include <hx711/AbstractScale.h>
#include <hx711/Utility.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace HX711 {

AbstractScale::AbstractScale(Mass::Unit unit_, Value refUnit, Value offset_)
    : unit(unit_), referenceUnit(refUnit), offset(offset_) {}

void AbstractScale::setReferenceUnit(Value refUnit) {
    // Zero is refused because normalise and weight divide by it.
    if (static_cast<int>(refUnit) == 0) throw std::invalid_argument("reference unit cannot be 0");
    referenceUnit = refUnit;
}

double AbstractScale::normalise(double raw) const {
    return (raw - static_cast<double>(static_cast<int>(offset))) / static_cast<double>(static_cast<int>(referenceUnit));
}

double AbstractScale::read(Options o) {
    std::vector<Value> vals;
    switch (o.strategy) {
        case StrategyType::Samples:
            vals = getValues(o.samples);
            break;
        case StrategyType::Time:
            vals = getValues(o.timeout);
            break;
        default:
            throw std::invalid_argument("unknown strategy type");
    }
    // A timed read can end with nothing gathered; this reports that as an error instead of
    // averaging over zero values.
    if (vals.empty()) throw std::runtime_error("no samples obtained");

    switch (o.readType) {
        case ReadType::Median:
            return Utility::median(&vals);
        case ReadType::Average: {
            // Summed in 64 bits so that many large samples cannot overflow the total.
            std::int64_t sum = 0;
            for (const Value v : vals) sum += static_cast<int>(v);
            return static_cast<double>(sum) / static_cast<double>(vals.size());
        }
        default:
            throw std::invalid_argument("unknown read type");
    }
}

void AbstractScale::zero(Options o) {
    const Value savedRefUnit = referenceUnit;
    const Value savedOffset = offset;
    try {
        referenceUnit = 1;
        const double r = read(o);
        // The rounded raw reading becomes the offset: a reading of 1234.6 gives 1235.
        offset = static_cast<Value>(std::lround(r));
        referenceUnit = savedRefUnit;
    } catch (const std::exception&) {
        referenceUnit = savedRefUnit;
        offset = savedOffset;
        throw;
    }
}

Mass AbstractScale::weight(Options o) {
    const Mass::Unit u = unit;
    const double r = read(o);
    const double off = static_cast<double>(static_cast<int>(offset));
    const double ref = static_cast<double>(static_cast<int>(referenceUnit));
    // For example, reading 51235, offset 1235 and reference unit 100 give 500 in the scale's unit.
    return Mass((r - off) / ref, u);
}

Mass AbstractScale::weight(std::chrono::nanoseconds timeout) { return weight(Options(timeout, ReadType::Median)); }

Mass AbstractScale::weight(std::size_t samples) { return weight(Options(samples, ReadType::Median)); }

}  // namespace HX711
