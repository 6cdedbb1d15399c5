/*
 * Checks encode_m_values and both decoders against one fixed byte image of two samples. It also
 * checks that decode_m_values appends whole 8-byte values to the vector it is given, keeps what
 * was there and ignores a tail shorter than 8 bytes.
 */
#include "db/m_values_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(m_values_codec, samples_are_little_endian_binary64) {
    const std::vector<unsigned char> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40};
    EXPECT_EQ(encode_m_values({1.0, 2.5}), expected);

    std::vector<double> decoded;
    decode_m_values(expected.data(), expected.size(), decoded);
    EXPECT_EQ(decoded, (std::vector<double>{1.0, 2.5}));

    std::vector<double> in_place(2);
    // in_place holds the raw bytes in double-sized slots and is decoded within its own storage.
    std::memcpy(in_place.data(), expected.data(), expected.size());
    decode_m_values_in_place(in_place.data(), in_place.size());
    EXPECT_EQ(in_place, (std::vector<double>{1.0, 2.5}));
}

TEST(m_values_codec, trailing_bytes_are_ignored) {
    const std::vector<unsigned char> bytes = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 2, 3};
    std::vector<double> decoded{9.0};
    // 9.0 stays in front: decoding appends rather than replacing, and the three trailing bytes
    // make no value.
    decode_m_values(bytes.data(), bytes.size(), decoded);
    EXPECT_EQ(decoded, (std::vector<double>{9.0, 1.0}));
    // Seven bytes hold no whole value, so nothing is appended.
    decode_m_values(bytes.data(), 7, decoded);
    EXPECT_EQ(decoded.size(), 2u);
}

}  // namespace
