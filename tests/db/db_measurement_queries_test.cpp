/*
 * Exercises db_driver's measurement storage against the test database set up by db_test. Samples
 * are written with insert_measurement and read back with query_measurement, the continuity check
 * is run on multi-part measurements, and headers are listed per user. make_measurement builds
 * records with fixed ids (measuree 7, measurer 3) and fixed times, so each test varies only the
 * number, the part and the samples. Some tests write rows with raw SQL through exec to plant
 * blobs, counts or NULLs that the driver itself would not write. log_capture then checks the exact
 * log lines the driver emits on such data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Every driver log line checked here starts with this text, followed by the function name.
const std::string prefix = "db_driver.cpp - fnc: ";

// All times fall on one date, so only the hour, minute and second differ; tm_year counts from 1900
// and tm_mon from 0.
tm at(int hour, int minute, int second) {
    tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// value_count is taken from the vector's size before the vector is moved; value_length 8 is the
// byte size of one double sample.
measurement make_measurement(std::uint32_t number, std::uint32_t part, std::vector<double> values) {
    measurement m;
    m.measurement_number = number;
    m.measurement_part = part;
    m.measuree_id = 7;
    m.measurer_id = 3;
    m.measuring_length = 2345678;
    m.measuring_start = at(10, 22, 33);
    m.measuring_end = at(10, 22, 35);
    m.description = "after lunch";
    m.value_length = 8;
    m.value_count = static_cast<std::uint32_t>(values.size());
    m.values = std::move(values);
    m.x_val_median = 1.25;
    m.x_val_avg = 2.5;
    m.all_val_median = 3.75;
    m.all_val_avg = 5.0;
    return m;
}

// Compares raw bytes rather than values, so -0.0 and 0.0 are told apart, which operator== on
// doubles would not do.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class measurement_queries : public db_test {
protected:
    // MAX(id) is taken as the row stored last, which is how the tests find what they just wrote.
    unsigned long last_id() { return std::stoul(scalar("SELECT MAX(id) FROM vg_measurements")); }
    unsigned long store(measurement m) {
        // A failed insert fails the test but does not stop it; the id returned is then whatever
        // row is newest.
        EXPECT_EQ(db->insert_measurement(&m), 0);
        return last_id();
    }
};

TEST_F(measurement_queries, samples_read_back_bit_for_bit_with_every_field) {
    // -0.0 and the smallest denormal would not come back unchanged through any rounding
    // conversion, so bit equality shows the samples are stored as raw binary.
    std::vector<double> samples = {70123.456, -0.0, std::numeric_limits<double>::denorm_min()};
    const unsigned long id = store(make_measurement(4, 1, samples));
    measurement back;
    // Set to 0 first, so the later check proves query_measurement fills value_length itself.
    back.value_length = 0;
    ASSERT_EQ(db->query_measurement(&back, id), 0);
    EXPECT_TRUE(same_bits(back.values, samples));
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.value_length, 8);
    EXPECT_EQ(back.value_count, 3u);
    EXPECT_EQ(back.measurement_number, 4u);
    EXPECT_EQ(back.measurement_part, 1u);
    EXPECT_EQ(back.measuree_id, 7u);
    EXPECT_EQ(back.measurer_id, 3u);
    EXPECT_EQ(back.measuring_length, 2345678u);
    EXPECT_EQ(back.measuring_start.tm_hour, 10);
    EXPECT_EQ(back.measuring_end.tm_sec, 35);
    EXPECT_EQ(back.description, "after lunch");
    EXPECT_EQ(back.x_val_median, 1.25);
    EXPECT_EQ(back.all_val_avg, 5.0);
    // created_at is set by the database, so only a year after 2000 is required.
    EXPECT_GT(back.created_at.tm_year, 100);
}

TEST_F(measurement_queries, blob_is_little_endian_binary64) {
    store(make_measurement(1, 1, {1.0, 2.5}));
    // Two samples give 16 bytes, eight per sample, with the least significant byte first.
    EXPECT_EQ(scalar("SELECT HEX(m_values) FROM vg_measurements"), "000000000000F03F0000000000000440");
}

TEST_F(measurement_queries, large_measurement_round_trips) {
    // 200000 samples make a blob of 1.6 million bytes; the sine keeps neighbouring values
    // different, so a shifted or truncated read would show.
    std::vector<double> samples(200000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 70000.0 + std::sin(static_cast<double>(i)) * 1e-3;
    const unsigned long id = store(make_measurement(1, 1, samples));
    measurement back;
    ASSERT_EQ(db->query_measurement(&back, id), 0);
    EXPECT_TRUE(same_bits(back.values, samples));
}

TEST_F(measurement_queries, zero_samples_store_an_empty_blob) {
    const unsigned long id = store(make_measurement(1, 1, {}));
    // An empty sample vector still stores a blob of length 0 rather than NULL, and the count
    // column is 0.
    EXPECT_EQ(scalar("SELECT LENGTH(m_values) FROM vg_measurements"), "0");
    EXPECT_EQ(scalar("SELECT value_count FROM vg_measurements"), "0");
    measurement back;
    ASSERT_EQ(db->query_measurement(&back, id), 0);
    EXPECT_TRUE(back.values.empty());
}

// Blobs written by others: whole samples are read, trailing bytes ignored, and
// a missing count is taken from the blob.
TEST_F(measurement_queries, odd_blobs_and_missing_counts) {
    // count is spliced into the SQL as text, so "NULL" leaves the column empty; samples is the
    // number of whole 8-byte samples in the blob.
    struct blob_case {
        const char* hex;
        const char* count;
        std::size_t samples;
        std::uint32_t value_count;
    } cases[] = {
        {"00000000000000", "7", 0, 7},                            // 7 bytes
        {"000000000000F03F000000000000044001020304", "9", 2, 9},  // 20 bytes
        {"000000000000F03F000000000000F03F000000000000F03F000000000000F03F"
         "000000000000F03F000000000000F03F000000000000F03F000000000000F03F"
         "000000000000F03F000000000000F03F",
         "NULL", 10, 10},  // 80 bytes, no count
    };
    int number = 0;
    // 7 bytes hold no whole sample, and 20 bytes hold two with 4 left over. A stored count is
    // returned even when it disagrees with the blob (7 and 9), and only the missing count is
    // replaced, by the 80-byte blob's 10.
    for (const blob_case& c : cases) {
        SCOPED_TRACE(c.hex);
        // Each row gets its own measurement number, and last_id then picks the row this iteration
        // inserted.
        exec(std::string("INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_start, "
                         "measuring_end, value_count, m_values, x_val_median, x_val_avg, all_val_median, all_val_avg) "
                         "VALUES (") +
             std::to_string(++number) + ", 1, 1, NOW(), NOW(), " + c.count + ", X'" + c.hex + "', 0, 0, 0, 0)");
        measurement back;
        ASSERT_EQ(db->query_measurement(&back, last_id()), 0);
        EXPECT_EQ(back.values.size(), c.samples);
        EXPECT_EQ(back.value_count, c.value_count);
        if (c.samples >= 1) {
            EXPECT_EQ(back.values[0], 1.0);
        }
    }
}

TEST_F(measurement_queries, null_blob_is_accepted_and_unknown_id_is_a_row_count_error) {
    exec(
        "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_start, measuring_end, "
        "m_values, x_val_median, x_val_avg, all_val_median, all_val_avg) VALUES (1, 1, 1, NOW(), NOW(), NULL, 0, 0, 0, "
        "0)");
    log_capture log;
    measurement back;
    ASSERT_EQ(db->query_measurement(&back, last_id()), 0);
    EXPECT_TRUE(back.values.empty());
    EXPECT_TRUE(log.contains(spdlog::level::info, prefix + "query_measurement. m_values is NULL or ERROR! This is "
                                                           "accaptable, but shouldn't occur"));
    // An id past the newest matches no row; return code 2 marks the wrong result count, as
    // distinct from 0 for success.
    EXPECT_EQ(db->query_measurement(&back, last_id() + 1), 2);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "query_measurement. Expected 1 result but got 0!"));
}

TEST_F(measurement_queries, continuity_by_part_count) {
    store(make_measurement(1, 1, {1}));
    for (std::uint32_t part = 1; part <= 3; ++part) store(make_measurement(2, part, {1}));
    // Number 1 has one part, and number 2 has parts 1 to 3 for measuree 7. The codes are 9 for the
    // one-part number and 0 for number 2. Both number 3, which has no rows, and measuree 8, which
    // has none, give 1.
    EXPECT_EQ(db->is_measurement_continuous(1, 7), 9);
    EXPECT_EQ(db->is_measurement_continuous(2, 7), 0);
    EXPECT_EQ(db->is_measurement_continuous(3, 7), 1);
    EXPECT_EQ(db->is_measurement_continuous(2, 8), 1);
}

TEST_F(measurement_queries, parts_are_read_without_samples) {
    for (std::uint32_t part = 1; part <= 3; ++part) store(make_measurement(5, part, {1, 2, 3}));
    store(make_measurement(6, 1, {1}));
    std::vector<measurement> parts;
    // Only number 5's three parts come back, not number 6, in part order, without samples but with
    // the count, length and averages filled in.
    ASSERT_EQ(db->query_continuous_measurement(parts, 5, 7), 0);
    ASSERT_EQ(parts.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].measurement_part, i + 1);
        EXPECT_TRUE(parts[i].values.empty());
        EXPECT_EQ(parts[i].value_count, 3u);
        EXPECT_EQ(parts[i].value_length, 8);
        EXPECT_EQ(parts[i].x_val_avg, 2.5);
    }
}

TEST_F(measurement_queries, broken_second_part_is_still_listed_and_reported) {
    store(make_measurement(5, 1, {1}));
    store(make_measurement(5, 2, {1}));
    // measuring_start is made nullable only so that a NULL can be planted in part 2.
    exec("ALTER TABLE vg_measurements MODIFY measuring_start DATETIME NULL");
    exec("UPDATE vg_measurements SET measuring_start = NULL WHERE measurement_part = 2");
    log_capture log;
    std::vector<measurement> parts;
    // Return 1 reports the broken part, yet both parts stay in the vector.
    EXPECT_EQ(db->query_continuous_measurement(parts, 5, 7), 1);
    EXPECT_EQ(parts.size(), 2u);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             prefix + "query_continuous_measurement. measuring_start mustn't be NULL or ERROR!"));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             prefix + "query_continuous_measurement. Failed to retrieve some critical data."));
}

TEST_F(measurement_queries, headers_list_first_parts_with_status_1_newest_first) {
    user_cont user;
    user.id = 7;
    store(make_measurement(1, 1, {1}));
    store(make_measurement(2, 1, {70000, 70010, 69990}));
    measurement second_part = make_measurement(2, 2, {90000});
    second_part.all_val_median = 5.75;
    store(second_part);
    store(make_measurement(3, 1, {1}));
    store(make_measurement(4, 1, {1}));
    // Number 3 is hidden by status 0, and number 4 is dated far back so that it sorts last; number
    // 9 belongs to measuree 8 and must not appear.
    exec("UPDATE vg_measurements SET status = 0 WHERE measurement_number = 3");
    exec("UPDATE vg_measurements SET created_at = '2020-01-01 00:00:00' WHERE measurement_number = 4");
    measurement other = make_measurement(9, 1, {1});
    other.measuree_id = 8;
    store(other);

    // Headers hold first parts only: 2 and 1 sorted newest first, then 4. Number 2's median is
    // taken over the samples 69990, 70000, 70010 and 90000, giving (70000 + 70010) / 2 = 70005.
    ASSERT_EQ(db->query_measurement_headers(&user), 0);
    std::vector<std::uint32_t> numbers;
    std::vector<double> medians;
    for (const auto& header : user.measurement_headers) {
        numbers.push_back(header->measurement_number);
        medians.push_back(header->median);
        EXPECT_EQ(header->measuree_id, 7u);
        EXPECT_EQ(header->measuring_start.tm_min, 22);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 1, 4}));
    // A single measurement's weight is its stored median; a continuous one's
    // the median of all its parts' samples (the mean of their medians would be 4.75).
    EXPECT_EQ(medians, (std::vector<double>{70005, 3.75, 3.75}));

    // Nobody's list: the list kept as it was, code 0.
    user_cont nobody;
    nobody.id = 99;
    // A leftover header is planted to show that a user without measurements gets code 0 while the
    // vector is left untouched.
    nobody.measurement_headers.push_back(std::make_unique<measurement_header>());
    EXPECT_EQ(db->query_measurement_headers(&nobody), 0);
    EXPECT_EQ(nobody.measurement_headers.size(), 1u);
}

}  // namespace
