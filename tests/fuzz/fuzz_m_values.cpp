// The m_values sample blob as the database hands it back: decoded both ways the
// station decodes it, encoded again, and turned into a record with its
// statistics and display strings, whatever doubles (NaN, infinities) it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "app/records/measurement.h"
#include "db/m_values_codec.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<double> decoded;
    decode_m_values(data, size, decoded);
    const std::size_t count = size / 8;
    FUZZ_CHECK(decoded.size() == count);

    // The query path copies the blob into the samples' own storage and swaps in place.
    std::vector<double> in_place(count);
    if (count > 0) std::memcpy(in_place.data(), data, count * 8);
    decode_m_values_in_place(in_place.data(), count);
    FUZZ_CHECK(count == 0 || std::memcmp(in_place.data(), decoded.data(), count * 8) == 0);

    // Bit for bit the same blob back (NaN payloads included); trailing bytes dropped.
    const std::vector<unsigned char> encoded = encode_m_values(decoded);
    FUZZ_CHECK(encoded.size() == count * 8);
    FUZZ_CHECK(count == 0 || std::memcmp(encoded.data(), data, count * 8) == 0);

    if (count == 0) return 0;
    measurement m;
    measurement::init_simple_measuring(&m, decoded);
    FUZZ_CHECK(m.value_count == count && m.values.size() == count);
    for (const auto unit : {HX711::Mass::Unit::MG, HX711::Mass::Unit::KG}) {
        m.unit = unit;
        m.init_value_strings();
    }
    return 0;
}
