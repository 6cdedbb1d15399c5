#include "db/outbox/measurement_outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

tm local_time(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::array<int, 6> fields(const tm& t) { return {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}; }

measurement record(std::uint32_t measuree, std::uint32_t number) {
    measurement m;
    m.measurement_number = number;
    m.measuree_id = measuree;
    m.measurer_id = 2;
    m.measuring_length = 1'000'000;
    m.measuring_start = local_time(2026, 12, 13, 5, 14, 9);
    m.measuring_end = local_time(2026, 12, 13, 5, 14, 10);
    m.value_length = 8;
    m.values = {70000.0, 70001.5};
    m.value_count = 2;
    return m;
}

std::vector<std::uint32_t> drain_numbers(measurement_outbox& outbox) {
    std::vector<std::uint32_t> numbers;
    while (const auto entry = outbox.oldest()) {
        numbers.push_back(entry->record.measurement_number);
        if (outbox.remove(entry->seq) != 0) break;
    }
    return numbers;
}

class measurement_outbox_test : public testing::Test {
protected:
    temp_dir dir;
    const std::string path = dir.path() + "/outbox.sqlite";
};

TEST_F(measurement_outbox_test, an_entry_reads_back_with_every_column_its_samples_bit_for_bit_and_its_key) {
    double nan_with_payload;
    const std::uint64_t nan_bits = 0x7FF80000DEADBEEFull;
    std::memcpy(&nan_with_payload, &nan_bits, sizeof nan_with_payload);
    const double inf = std::numeric_limits<double>::infinity();

    measurement m = record(7, 12);
    m.measurement_part = 3;
    m.measurer_id = 4'294'967'295u;
    m.measuring_length = 59'999'999;
    m.measuring_start = local_time(2026, 2, 28, 23, 59, 58);
    m.measuring_end = local_time(2026, 3, 1, 0, 0, 1);
    m.description = "Zażółć 'gęślą' \"jaźń\"";
    m.values = {70000.125, -0.0, std::numeric_limits<double>::denorm_min(), -inf, nan_with_payload, 1.0 / 3};
    m.value_count = 6;
    m.x_val_median = 1.0 / 3;
    m.x_val_avg = -2.5e300;
    m.all_val_median = inf;
    m.all_val_avg = std::nan("");  // SQLite keeps no NaN; it comes back as a NaN all the same
    m.unstored = true;

    measurement_outbox outbox(path);
    ASSERT_EQ(outbox.add(m), 0);
    EXPECT_TRUE(m.has_insert_key()) << "a record without a key gets one";
    EXPECT_EQ(outbox.pending(), 1u);

    const auto entry = outbox.oldest();
    ASSERT_TRUE(entry);
    const measurement& r = entry->record;
    EXPECT_EQ(r.measurement_number, 12u);
    EXPECT_EQ(r.measurement_part, 3u);
    EXPECT_EQ(r.measuree_id, 7u);
    EXPECT_EQ(r.measurer_id, 4'294'967'295u);
    EXPECT_EQ(r.measuring_length, 59'999'999u);
    EXPECT_EQ(fields(r.measuring_start), fields(m.measuring_start));
    EXPECT_EQ(fields(r.measuring_end), fields(m.measuring_end));
    EXPECT_EQ(r.description, m.description);
    EXPECT_EQ(r.value_length, 8);
    EXPECT_EQ(r.value_count, 6u);
    ASSERT_EQ(r.values.size(), m.values.size());
    EXPECT_EQ(std::memcmp(r.values.data(), m.values.data(), m.values.size() * sizeof(double)), 0);
    EXPECT_EQ(r.x_val_median, m.x_val_median);
    EXPECT_EQ(r.x_val_avg, m.x_val_avg);
    EXPECT_EQ(r.all_val_median, inf);
    EXPECT_TRUE(std::isnan(r.all_val_avg));
    EXPECT_EQ(r.insert_key, m.insert_key);
    EXPECT_FALSE(r.unstored);

    // A key the record brings is kept, and a record without samples is queued.
    measurement keyed = record(7, 13);
    keyed.values.clear();
    keyed.value_count = 0;
    for (std::size_t i = 0; i < keyed.insert_key.size(); ++i) keyed.insert_key[i] = static_cast<std::uint8_t>(i + 1);
    const auto key = keyed.insert_key;
    ASSERT_EQ(outbox.add(keyed), 0);
    EXPECT_EQ(keyed.insert_key, key);
    ASSERT_EQ(outbox.remove(entry->seq), 0);
    const auto second = outbox.oldest();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->record.insert_key, key);
    EXPECT_TRUE(second->record.values.empty());
}

TEST_F(measurement_outbox_test, entries_leave_in_the_order_they_came_across_removes_and_a_restart) {
    {
        measurement_outbox outbox(path);
        for (std::uint32_t n = 1; n <= 3; ++n) {
            measurement m = record(7, n);
            ASSERT_EQ(outbox.add(m), 0);
        }
        const auto first = outbox.oldest();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->record.measurement_number, 1u);
        ASSERT_EQ(outbox.remove(first->seq), 0);
        EXPECT_EQ(outbox.oldest()->record.measurement_number, 2u);
        EXPECT_EQ(outbox.pending(), 2u);
    }
    measurement_outbox reopened(path);
    EXPECT_EQ(reopened.pending(), 2u);
    measurement later = record(7, 4);
    ASSERT_EQ(reopened.add(later), 0);
    EXPECT_EQ(reopened.pending(), 3u);
    const std::int64_t second_seq = reopened.oldest()->seq;
    EXPECT_EQ(drain_numbers(reopened), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(reopened.pending(), 0u);
    EXPECT_EQ(reopened.remove(second_seq), 0) << "an entry that is gone is no failure";
    EXPECT_EQ(reopened.pending(), 0u);

    // An emptied queue still hands out places behind every earlier one.
    measurement after_empty = record(7, 5);
    ASSERT_EQ(reopened.add(after_empty), 0);
    EXPECT_GT(reopened.oldest()->seq, second_seq + 2);
}

TEST_F(measurement_outbox_test, the_same_key_added_twice_is_one_entry) {
    measurement_outbox outbox(path);
    measurement m = record(7, 1);
    ASSERT_EQ(outbox.add(m), 0);
    measurement again = m;
    again.description = "changed";
    EXPECT_EQ(outbox.add(again), 0);
    EXPECT_EQ(outbox.pending(), 1u);
    EXPECT_EQ(outbox.oldest()->record.description, "");
}

TEST_F(measurement_outbox_test, highest_number_is_per_measuree) {
    measurement_outbox outbox(path);
    for (const auto& [measuree, number] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 3}, {7, 9}, {7, 5}, {8, 2}}) {
        measurement m = record(measuree, number);
        ASSERT_EQ(outbox.add(m), 0);
    }
    EXPECT_EQ(outbox.highest_number(7), 9u);
    EXPECT_EQ(outbox.highest_number(8), 2u);
    EXPECT_EQ(outbox.highest_number(9), 0u);
    ASSERT_EQ(outbox.remove(outbox.oldest()->seq), 0);
    const auto nine = outbox.oldest();
    ASSERT_EQ(nine->record.measurement_number, 9u);
    ASSERT_EQ(outbox.remove(nine->seq), 0);
    EXPECT_EQ(outbox.highest_number(7), 5u);
}

TEST_F(measurement_outbox_test, no_outbox_where_none_can_be_made_throws) {
    for (const std::string& unopenable : {dir.path() + "/missing/outbox.sqlite", dir.path()}) {
        try {
            measurement_outbox outbox(unopenable);
            ADD_FAILURE() << "opened " << unopenable;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(unopenable), std::string::npos) << e.what();
        }
    }
}

// Two threads queue while a third stores and removes: every entry leaves once,
// each thread's entries in the order it queued them.
TEST_F(measurement_outbox_test, entries_added_from_two_threads_while_a_third_drains_are_all_accounted_for) {
    constexpr std::uint32_t per_thread = 25;
    measurement_outbox outbox(path);
    std::atomic<int> producing{2};
    std::atomic<int> failures{0};
    auto produce = [&](std::uint32_t measuree) {
        for (std::uint32_t n = 1; n <= per_thread; ++n) {
            measurement m = record(measuree, n);
            if (outbox.add(m) != 0) ++failures;
        }
        --producing;
    };
    std::vector<std::uint32_t> taken[2];
    std::thread drain([&] {
        for (;;) {
            const bool finished = producing.load() == 0;
            const auto entry = outbox.oldest();
            if (!entry) {
                if (finished) return;
                std::this_thread::yield();
                continue;
            }
            taken[entry->record.measuree_id - 1].push_back(entry->record.measurement_number);
            if (outbox.remove(entry->seq) != 0) ++failures;
        }
    });
    std::thread first(produce, 1), second(produce, 2);
    first.join();
    second.join();
    drain.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(outbox.pending(), 0u);
    std::vector<std::uint32_t> in_order;
    for (std::uint32_t n = 1; n <= per_thread; ++n) in_order.push_back(n);
    EXPECT_EQ(taken[0], in_order);
    EXPECT_EQ(taken[1], in_order);
}

// Files that are not a sound outbox.
void write_garbage(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i * 37 + 11));
}

// A real outbox whose header page is kept and every page after it overwritten.
void damage_pages(const std::string& path) {
    {
        measurement_outbox outbox(path);
        for (std::uint32_t n = 1; n <= 20; ++n) {
            measurement m = record(7, n);
            m.values.assign(1000, 70000.0 + n);
            m.value_count = 1000;
            ASSERT_EQ(outbox.add(m), 0);
        }
    }
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 3 * 4096u);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(4096);
    for (auto i = 4096u; i < size; ++i) file.put(static_cast<char>(i * 13 + 5));
}

// A SQLite file of some other program whose table has the outbox's name.
void write_foreign_table(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE pending_measurements(seq INTEGER PRIMARY KEY, weight REAL);"
                           "INSERT INTO pending_measurements(weight) VALUES (70.5);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

struct corrupt_case {
    const char* name;
    void (*make)(const std::string& path);
};

class corrupt_outbox : public measurement_outbox_test, public testing::WithParamInterface<corrupt_case> {};

TEST_P(corrupt_outbox, is_moved_aside_with_its_bytes_logged_and_replaced_by_an_empty_usable_one) {
    GetParam().make(path);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = temp_dir::read(path);

    log_capture log;
    measurement_outbox outbox(path);
    EXPECT_EQ(outbox.pending(), 0u);

    std::vector<std::string> aside;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = file.path().filename().string();
        if (name.rfind("outbox.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
            aside.push_back(file.path().string());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(temp_dir::read(aside[0]), before);
    const std::string opening = "measurement_outbox.cpp - The outbox " + path + " is corrupt (";
    const std::string closing = "); moved aside to " + aside[0] + ", starting with an empty one.";
    int logged = 0;
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::err && e.text.rfind(opening, 0) == 0 &&
            e.text.size() > opening.size() + closing.size() &&
            e.text.compare(e.text.size() - closing.size(), closing.size(), closing) == 0)
            ++logged;
    EXPECT_EQ(logged, 1);

    measurement m = record(7, 1);
    EXPECT_EQ(outbox.add(m), 0);
    EXPECT_EQ(outbox.pending(), 1u);
    ASSERT_TRUE(outbox.oldest());
    EXPECT_EQ(outbox.oldest()->record.insert_key, m.insert_key);
}

INSTANTIATE_TEST_SUITE_P(files, corrupt_outbox,
                         testing::Values(corrupt_case{"garbage_bytes", write_garbage},
                                         corrupt_case{"damaged_pages", damage_pages},
                                         corrupt_case{"a_foreign_table", write_foreign_table}),
                         case_name<corrupt_case>);

}  // namespace
