/*
 * Tests measurement_outbox, a queue of measurement records kept in a SQLite file. add hands out
 * rising seqs and insert keys, oldest and remove drain in seq order, refused counts incurable
 * refusals until an entry is held, and stored records run numbers for parts that wait without one.
 * A fixture gives each test a fresh directory. raw_file reaches the same file through plain SQLite
 * to fake older layouts, shift timestamps or read the schema. Corrupt files are made by
 * overwriting pages found through dbstat and sqlite_master; the tests then check the copy moved
 * aside, the logged lines, and which entries survive, in order and bit for bit.
 */
#include "db/outbox/measurement_outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// tm counts years from 1900 and months from 0, so (2026, 12, 13, …) gives tm_year 126 and tm_mon
// 11; every other field stays zero.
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

// Only the six calendar fields are compared, so weekday, day of year and DST flag play no part.
std::array<int, 6> fields(const tm& t) { return {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}; }

// Fixed measurer, length, times and two samples; the caller picks measuree and number. Insert and
// run keys are left as a default measurement has them.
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
    // Loops until oldest finds nothing; held entries are not returned, so they are not drained.
    while (const auto entry = outbox.oldest()) {
        numbers.push_back(entry->record.measurement_number);
        // Stops on a failed remove, since the same entry would otherwise come back from oldest
        // forever.
        if (outbox.remove(entry->seq) != 0) break;
    }
    return numbers;
}

measurement::insert_key_type key_of(std::uint8_t first) {
    measurement::insert_key_type key{};
    // Bytes count up from `first`, wrapping at 256: key_of(1) is 1, 2, 3 and so on, one per byte,
    // so keys from different starts differ.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// An SQL blob literal.
std::string hex(const measurement::insert_key_type& key) {
    // Two lowercase hex digits per byte, high nibble first: byte 0x1a becomes "1a".
    std::string text = "x'";
    for (const std::uint8_t b : key) {
        const char* digits = "0123456789abcdef";
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text + "'";
}

// The samples as the outbox keeps them: binary64, little-endian.
std::string sample_bytes(const std::vector<double>& values) {
    std::string bytes;
    for (const double v : values) {
        std::uint64_t bits;
        // memcpy takes the double's bits unchanged; the shifts then write them low byte first on
        // any host.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
    }
    return bytes;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // Compares bytes, not values, so -0.0 differs from 0.0 and a NaN matches a NaN only with the
    // same bits.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The outbox file through SQLite itself, as another program (or an older
// version of this one) sees it.
class raw_file {
public:
    explicit raw_file(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        // A failed open is recorded as a test failure, not thrown; sqlite3_open_v2 may still have
        // set db, which the destructor closes.
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
    }
    ~raw_file() { sqlite3_close(db); }
    raw_file(const raw_file&) = delete;
    raw_file& operator=(const raw_file&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (error ? error : "");
        // sqlite3_free does nothing on a null pointer, so this runs whether or not exec failed.
        sqlite3_free(error);
    }
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            return values;
        }
        int rv;
        while ((rv = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(st, 0);
            // A NULL cell becomes an empty string.
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        // A step that fails after some rows keeps the rows already read and records the failure.
        if (rv != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return values;
    }
    std::int64_t number(const std::string& sql) {
        const std::vector<std::string> values = column(sql);
        // -1 stands for no row; otherwise the first row's first column is parsed as a 64-bit
        // integer.
        return values.empty() ? -1 : std::stoll(values[0]);
    }

    // Public so the helpers below can prepare their own statements on it.
    sqlite3* db = nullptr;
};

class measurement_outbox_test : public testing::Test {
protected:
    // The moved-aside copy of the outbox (not its -wal or -shm); empty when none.
    std::vector<std::string> files_aside() const {
        std::vector<std::string> aside;
        // Only the prefix is matched and -wal and -shm names are skipped, so the moved database
        // counts once even if SQLite side files lie beside it.
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = file.path().filename().string();
            if (name.rfind("outbox.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
                name.find("-shm") == std::string::npos)
                aside.push_back(file.path().string());
        }
        return aside;
    }

    // Refuses entry `seq` incurably until it is held.
    void hold(measurement_outbox& outbox, std::int64_t seq) {
        // Every refusal before the hold_after-th must leave the entry unheld, and that last one
        // must hold it. ASSERT only leaves this helper, so callers check HasFatalFailure.
        for (int i = 1; i < measurement_outbox::hold_after; ++i)
            ASSERT_FALSE(outbox.refused(seq, "Duplicate entry", true));
        ASSERT_TRUE(outbox.refused(seq, "Duplicate entry", true));
    }

    // dir is declared first, so it is built before path, whose initializer reads dir.path().
    temp_dir dir;
    const std::string path = dir.path() + "/outbox.sqlite";
};

TEST_F(measurement_outbox_test, an_entry_reads_back_with_every_column_its_samples_bit_for_bit_and_its_key) {
    double nan_with_payload;
    // A NaN with a chosen bit pattern, so the samples check needs exactly these bits back and not
    // just any NaN.
    const std::uint64_t nan_bits = 0x7FF80000DEADBEEFull;
    std::memcpy(&nan_with_payload, &nan_bits, sizeof nan_with_payload);
    const double inf = std::numeric_limits<double>::infinity();

    measurement m = record(7, 12);
    m.measurement_part = 3;
    // The largest 32-bit unsigned value must come back unchanged, with its top bit intact.
    m.measurer_id = 4'294'967'295u;
    m.measuring_length = 59'999'999;
    // Start and end straddle midnight and the end of February.
    m.measuring_start = local_time(2026, 2, 28, 23, 59, 58);
    m.measuring_end = local_time(2026, 3, 1, 0, 0, 1);
    // Non-ASCII text with both kinds of quote must come back exactly.
    m.description = "Zażółć 'gęślą' \"jaźń\"";
    // -0.0, the smallest subnormal, -infinity and the patterned NaN are values a text or float
    // conversion could alter; memcmp compares them below.
    m.values = {70000.125, -0.0, std::numeric_limits<double>::denorm_min(), -inf, nan_with_payload, 1.0 / 3};
    m.value_count = 6;
    m.x_val_median = 1.0 / 3;
    m.x_val_avg = -2.5e300;
    m.all_val_median = inf;
    m.all_val_avg = std::nan("");  // SQLite keeps no NaN; it comes back as a NaN all the same
    // Set here but read back false: the outbox does not keep this flag.
    m.unstored = true;
    m.run_key = key_of(101);

    measurement_outbox outbox(path);
    std::int64_t seq = 0;
    ASSERT_EQ(outbox.add(m, &seq), 0);
    // add fills in m's insert key through the reference when it has none.
    EXPECT_TRUE(m.has_insert_key()) << "a record without a key gets one";
    EXPECT_EQ(outbox.pending(), 1u);
    EXPECT_EQ(outbox.held(), 0u);

    const auto entry = outbox.oldest();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->seq, seq);
    // A fresh entry has no attempts, is not held and has an empty last error.
    EXPECT_EQ(entry->attempts, 0);
    EXPECT_FALSE(entry->held);
    EXPECT_EQ(entry->last_error, "");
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
    // memcmp rather than ==, so -0.0 and the NaN pass only when their bits match.
    EXPECT_EQ(std::memcmp(r.values.data(), m.values.data(), m.values.size() * sizeof(double)), 0);
    EXPECT_EQ(r.x_val_median, m.x_val_median);
    EXPECT_EQ(r.x_val_avg, m.x_val_avg);
    EXPECT_EQ(r.all_val_median, inf);
    EXPECT_TRUE(std::isnan(r.all_val_avg));
    EXPECT_EQ(r.insert_key, m.insert_key);
    EXPECT_EQ(r.run_key, m.run_key);
    EXPECT_FALSE(r.unstored);

    // A key the record brings is kept, and a record without samples is queued.
    measurement keyed = record(7, 13);
    keyed.values.clear();
    keyed.value_count = 0;
    // A key the caller sets must survive add unchanged.
    keyed.insert_key = key_of(1);
    const auto key = keyed.insert_key;
    ASSERT_EQ(outbox.add(keyed), 0);
    EXPECT_EQ(keyed.insert_key, key);
    // Removing the first entry makes the keyed one the oldest.
    ASSERT_EQ(outbox.remove(entry->seq), 0);
    const auto second = outbox.oldest();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->record.insert_key, key);
    EXPECT_EQ(second->record.run_key, measurement::insert_key_type{}) << "no run key: a run of its own";
    EXPECT_TRUE(second->record.values.empty());
}

TEST_F(measurement_outbox_test, entries_leave_in_the_order_they_came_across_removes_and_a_restart) {
    {
        // Scoped so the first outbox is closed before the file is opened again.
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
    // The seq of entry 2; entries 3 and 4 come after it.
    const std::int64_t second_seq = reopened.oldest()->seq;
    EXPECT_EQ(drain_numbers(reopened), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(reopened.pending(), 0u);
    EXPECT_EQ(reopened.remove(second_seq), 0) << "an entry that is gone is no failure";
    EXPECT_EQ(reopened.pending(), 0u);

    // An emptied queue still hands out places behind every earlier one.
    measurement after_empty = record(7, 5);
    ASSERT_EQ(reopened.add(after_empty), 0);
    // Seqs are not given out again once the queue is empty: the new seq must exceed second_seq +
    // 2, past the seqs 3 and 4 would have taken had they followed 2 in steps of one.
    EXPECT_GT(reopened.oldest()->seq, second_seq + 2);
}

TEST_F(measurement_outbox_test, the_same_key_added_twice_is_one_entry) {
    measurement_outbox outbox(path);
    measurement m = record(7, 1);
    std::int64_t first = 0;
    ASSERT_EQ(outbox.add(m, &first), 0);
    measurement other = record(7, 2);
    ASSERT_EQ(outbox.add(other), 0);
    // Same insert key, new description. add still returns 0 and reports the first entry's seq, the
    // count stays at 2, and the queued entry keeps its empty description.
    measurement again = m;
    again.description = "changed";
    std::int64_t repeated = 0;
    EXPECT_EQ(outbox.add(again, &repeated), 0);
    EXPECT_EQ(repeated, first) << "the existing entry's seq";
    EXPECT_EQ(outbox.pending(), 2u);
    EXPECT_EQ(outbox.oldest()->record.description, "");
}

// Refusals of one entry, in turn; `held_after` is what each refusal returns.
struct refusal_case {
    const char* name;
    std::uint32_t number;
    // One element per refusal: whether that refusal is incurable.
    std::vector<bool> incurable;
    std::vector<bool> held_after;
    int attempts;  // at the end
};

class refusals : public measurement_outbox_test, public testing::WithParamInterface<refusal_case> {};

TEST_P(refusals, count_towards_holding_only_when_incurable_and_the_hold_is_logged_once) {
    const refusal_case& c = GetParam();
    // Both vectors describe the same refusals, one element each.
    ASSERT_EQ(c.incurable.size(), c.held_after.size());
    measurement_outbox outbox(path);
    measurement m = record(7, c.number);
    // Part 2, so the part shown in the log line can be checked.
    m.measurement_part = 2;
    std::int64_t seq = 0;
    ASSERT_EQ(outbox.add(m, &seq), 0);

    // Captured only from here, so the line logged on adding is not counted.
    log_capture log;
    std::string holding_line;
    for (std::size_t i = 0; i < c.incurable.size(); ++i) {
        const std::string error = "refusal " + std::to_string(i + 1);
        EXPECT_EQ(outbox.refused(seq, error, c.incurable[i]), c.held_after[i]) << error;
        // The expected error line is built at the first refusal that holds the entry, with that
        // refusal's text; a number of 0 is logged as "no number yet".
        if (c.held_after[i] && holding_line.empty())
            holding_line = "measurement_outbox.cpp - fnc: refused. Entry " + std::to_string(seq) + " (" +
                           (c.number ? "measurement " + std::to_string(c.number) : std::string("no number yet")) +
                           ", part 2, measuree 7) is held after 3 refusals: " + error;
    }
    const bool held = c.held_after.back();
    // A held entry leaves the pending count and is counted as held; list shows it either way.
    EXPECT_EQ(outbox.pending(), held ? 0u : 1u);
    EXPECT_EQ(outbox.held(), held ? 1u : 0u);
    const auto entries = outbox.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].held, held);
    EXPECT_EQ(entries[0].attempts, c.attempts);
    // last_error always holds the latest refusal's text, even after a hold, as the fourth case's
    // fifth refusal shows.
    EXPECT_EQ(entries[0].last_error, "refusal " + std::to_string(c.incurable.size()));

    int errors = 0;
    // Every line at error level or above counts; only the hold's line may be there.
    for (const auto& e : log.entries()) errors += e.level >= spdlog::level::err;
    EXPECT_EQ(errors, held ? 1 : 0);
    if (held) {
        EXPECT_TRUE(log.contains(spdlog::level::err, holding_line)) << holding_line;
    }
}

// attempts counts only incurable refusals (3 in the third case, 0 in the second) and stops rising
// once the entry is held: the fourth case has four incurable refusals and ends at 3.
INSTANTIATE_TEST_SUITE_P(
    entries, refusals,
    testing::Values(
        refusal_case{"three_incurable_hold_it", 12, {true, true, true}, {false, false, true}, 3},
        refusal_case{
            "curable_ones_never_hold", 12, {false, false, false, false, false}, {false, false, false, false, false}, 0},
        refusal_case{"curable_ones_between_do_not_count",
                     0,
                     {true, false, true, false, true},
                     {false, false, false, false, true},
                     3},
        refusal_case{"refusals_of_a_held_entry_keep_it_held_and_are_not_logged_again",
                     12,
                     {true, true, true, true, false},
                     {false, false, true, true, true},
                     3}),
    case_name<refusal_case>);

TEST_F(measurement_outbox_test, a_held_entry_steps_aside_until_released_and_then_takes_its_place_again) {
    measurement_outbox outbox(path);
    std::int64_t seq[3] = {};
    for (std::uint32_t n = 1; n <= 3; ++n) {
        measurement m = record(7, n);
        ASSERT_EQ(outbox.add(m, &seq[n - 1]), 0);
    }
    // older_waiting tells whether an unheld entry with a lower seq remains: entry 1 has none
    // before it, entry 2 has entry 1.
    EXPECT_FALSE(outbox.older_waiting(seq[0]));
    EXPECT_TRUE(outbox.older_waiting(seq[1]));
    hold(outbox, seq[0]);
    // hold's ASSERTs only leave the helper; this check stops the test as well.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(outbox.refused(seq[2] + 100, "gone", true)) << "an entry that is not there is not held";

    EXPECT_EQ(outbox.pending(), 2u);
    EXPECT_EQ(outbox.held(), 1u);
    // oldest passes over the held entry 1.
    EXPECT_EQ(outbox.oldest()->record.measurement_number, 2u);
    EXPECT_FALSE(outbox.older_waiting(seq[1])) << "a held entry is not waited for";
    EXPECT_TRUE(outbox.older_waiting(seq[2]));

    // list includes held entries, in seq order, leaving out the samples but keeping value_count.
    const auto entries = outbox.list();
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].seq, seq[i]);
        EXPECT_EQ(entries[i].record.measurement_number, i + 1);
        EXPECT_EQ(entries[i].held, i == 0);
        EXPECT_EQ(entries[i].last_error, i == 0 ? "Duplicate entry" : "");
        EXPECT_TRUE(entries[i].record.values.empty()) << "listed without samples";
        EXPECT_EQ(entries[i].record.value_count, 2u);
    }

    // release_held returns how many entries it released; entry 1 comes back first with its samples
    // and its attempts reset to 0.
    EXPECT_EQ(outbox.release_held(), 1u);
    EXPECT_EQ(outbox.pending(), 3u);
    EXPECT_EQ(outbox.held(), 0u);
    const auto back = outbox.oldest();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->seq, seq[0]);
    EXPECT_EQ(back->attempts, 0) << "a released entry gets its refusals afresh";
    EXPECT_FALSE(back->held);
    EXPECT_EQ(back->record.values, (std::vector<double>{70000.0, 70001.5}));
    EXPECT_EQ(outbox.release_held(), 0u);
    EXPECT_FALSE(outbox.refused(seq[0], "Duplicate entry", true)) << "counting starts again";
}

TEST_F(measurement_outbox_test, a_stored_part_leaves_its_run_number_for_the_parts_that_wait_without_one) {
    const auto run = key_of(50);
    std::int64_t first = 0, second = 0;
    {
        measurement_outbox outbox(path);
        // Two parts of one run, still without a number (0), and a single record numbered 9 with no
        // run key.
        measurement part1 = record(7, 0), part2 = record(7, 0), single = record(7, 9);
        part1.run_key = part2.run_key = run;
        part2.measurement_part = 2;
        ASSERT_EQ(outbox.add(part1, &first), 0);
        ASSERT_EQ(outbox.add(part2, &second), 0);
        std::int64_t single_seq = 0;
        ASSERT_EQ(outbox.add(single, &single_seq), 0);
        EXPECT_EQ(outbox.run_number(run), 0u) << "nothing of the run is stored yet";

        // The database took part 1 as number 41.
        measurement taken = outbox.oldest()->record;
        taken.measurement_number = 41;
        // stored removes part 1 and keeps 41 under its run key. Part 2 still reads 0 in the queue,
        // so the caller looks the number up with run_number.
        ASSERT_EQ(outbox.stored(first, taken), 0);
        EXPECT_EQ(outbox.pending(), 2u);
        EXPECT_EQ(outbox.oldest()->seq, second);
        EXPECT_EQ(outbox.oldest()->record.measurement_number, 0u);
        EXPECT_EQ(outbox.run_number(run), 41u);
        // With part 1 stored, nothing older waits before part 2.
        EXPECT_FALSE(outbox.older_waiting(second));

        // Storing the single record removes it; it has no run key, so no run is recorded.
        ASSERT_EQ(outbox.stored(single_seq, single), 0);
        EXPECT_EQ(outbox.run_number(measurement::insert_key_type{}), 0u) << "the all-zero key is no run";
        EXPECT_EQ(outbox.run_number(key_of(51)), 0u);
        EXPECT_EQ(outbox.stored(first, taken), 0) << "an entry stored already is no failure";
        EXPECT_EQ(outbox.pending(), 1u);
    }
    // After a restart the run's number is read back and written into part 2 before it is stored,
    // which empties the queue.
    measurement_outbox reopened(path);
    EXPECT_EQ(reopened.run_number(run), 41u) << "a run with a part waiting is remembered across a restart";
    measurement part2 = reopened.oldest()->record;
    part2.measurement_number = reopened.run_number(part2.run_key);
    ASSERT_EQ(reopened.stored(second, part2), 0);
    EXPECT_EQ(reopened.pending(), 0u);
}

TEST_F(measurement_outbox_test, runs_stored_long_ago_with_nothing_waiting_are_forgotten_at_open) {
    const auto gone_long_ago = key_of(10), waiting_long_ago = key_of(20), gone_just_now = key_of(30);
    {
        measurement_outbox outbox(path);
        // One part of each run is stored with number 5, which leaves a row for the run.
        for (const auto& run : {gone_long_ago, waiting_long_ago, gone_just_now}) {
            measurement part = record(7, 5);
            part.run_key = run;
            std::int64_t seq = 0;
            ASSERT_EQ(outbox.add(part, &seq), 0);
            ASSERT_EQ(outbox.stored(seq, part), 0);
        }
        // A second part of waiting_long_ago stays queued.
        measurement later = record(7, 0);
        later.run_key = waiting_long_ago;
        later.measurement_part = 2;
        ASSERT_EQ(outbox.add(later), 0);
    }
    {
        // With the outbox closed, two runs' stored_at is moved back two days in the file; the
        // 86400 factor takes stored_at to be counted in seconds.
        raw_file file(path);
        file.exec("UPDATE run_numbers SET stored_at = stored_at - 2 * 86400 WHERE run_key IN (" + hex(gone_long_ago) +
                  ", " + hex(waiting_long_ago) + ")");
    }
    // On open, a run stored far enough back with no part queued is dropped; one with a part
    // waiting, or stored just now, is kept.
    measurement_outbox reopened(path);
    EXPECT_EQ(reopened.run_number(gone_long_ago), 0u);
    EXPECT_EQ(reopened.run_number(waiting_long_ago), 5u);
    EXPECT_EQ(reopened.run_number(gone_just_now), 5u) << "a run may still be going in the station";
}

// station-db works on the station's file from a process of its own.
TEST_F(measurement_outbox_test, refresh_counts_sees_what_another_connection_changed) {
    // Two outboxes on one file, standing for two processes; each keeps its own counts.
    measurement_outbox station(path);
    measurement_outbox station_db(path);
    std::int64_t seq = 0;
    for (std::uint32_t n = 1; n <= 2; ++n) {
        measurement m = record(7, n);
        ASSERT_EQ(station_db.add(m, &seq), 0);
    }
    // station's count stays at 0 while the other connection adds, until refresh_counts reads it
    // again from the file.
    EXPECT_EQ(station.pending(), 0u);
    station.refresh_counts();
    EXPECT_EQ(station.pending(), 2u);

    hold(station_db, seq);
    ASSERT_FALSE(HasFatalFailure());
    station.refresh_counts();
    EXPECT_EQ(station.pending(), 1u);
    EXPECT_EQ(station.held(), 1u);

    // Releasing through station changes the file, but station_db's held count stays stale until it
    // refreshes.
    EXPECT_EQ(station.release_held(), 1u);
    EXPECT_EQ(station_db.held(), 1u);
    station_db.refresh_counts();
    EXPECT_EQ(station_db.held(), 0u);
    EXPECT_EQ(station_db.pending(), 2u);
}

// The table as the version before run keys and refusals made it.
constexpr const char* previous_table =
    "CREATE TABLE pending_measurements(seq INTEGER PRIMARY KEY AUTOINCREMENT, measurement_number INTEGER NOT NULL, "
    "measurement_part INTEGER NOT NULL, measuree_id INTEGER NOT NULL, measurer_id INTEGER NOT NULL, "
    "measuring_length INTEGER NOT NULL, measuring_start TEXT NOT NULL, measuring_end TEXT NOT NULL, "
    "description TEXT NOT NULL, value_length INTEGER NOT NULL, value_count INTEGER NOT NULL, m_values BLOB NOT "
    "NULL, x_val_median REAL, x_val_avg REAL, all_val_median REAL, all_val_avg REAL, insert_key BLOB NOT NULL "
    "UNIQUE CHECK (length(insert_key) = 16))";

// An outbox file as the previous version left it, holding measurement 5 with
// `samples` under insert key 1..16.
void write_previous_version(const std::string& path, const std::vector<double>& samples) {
    // The old table lacks run_key, attempts, held and last_error and there is no run_numbers
    // table; opening must add them. WAL mode is set first, as the file is made.
    raw_file old(path);
    old.exec("PRAGMA journal_mode=WAL");
    old.exec(previous_table);
    sqlite3_stmt* st = nullptr;
    // One row, number 5, part 1, measuree 7, with the samples bound as the only parameter; the key
    // literal is key_of(1) in hex.
    ASSERT_EQ(sqlite3_prepare_v2(
                  old.db,
                  "INSERT INTO pending_measurements(measurement_number, measurement_part, measuree_id, measurer_id, "
                  "measuring_length, measuring_start, measuring_end, description, value_length, value_count, "
                  "m_values, x_val_median, x_val_avg, all_val_median, all_val_avg, insert_key) VALUES (5, 1, 7, 2, "
                  "1000000, '2026-12-13 05:14:09', '2026-12-13 05:14:10', 'kept', 8, 3, ?, 1, 2, 3, 4, "
                  "x'0102030405060708090a0b0c0d0e0f10')",
                  -1, &st, nullptr),
              SQLITE_OK);
    const std::string bytes = sample_bytes(samples);
    // SQLITE_TRANSIENT has SQLite copy the blob when it is bound.
    sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
}

TEST_F(measurement_outbox_test, an_outbox_of_the_previous_version_keeps_its_entry_and_gains_the_new_columns) {
    const std::vector<double> samples = {70000.0, -0.0, 70001.5};
    write_previous_version(path, samples);
    ASSERT_FALSE(HasFatalFailure());
    {
        log_capture log;
        measurement_outbox outbox(path);
        // Upgrading must log nothing at error level.
        for (const auto& e : log.entries()) EXPECT_LT(e.level, spdlog::level::err) << e.text;
        EXPECT_TRUE(files_aside().empty()) << "an older outbox is not corrupt";
        EXPECT_EQ(outbox.pending(), 1u);
        const auto entry = outbox.oldest();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->record.measurement_number, 5u);
        EXPECT_EQ(entry->record.description, "kept");
        EXPECT_TRUE(same_bits(entry->record.values, samples));
        EXPECT_EQ(entry->record.insert_key, key_of(1));
        EXPECT_EQ(entry->record.run_key, measurement::insert_key_type{});
        EXPECT_EQ(entry->attempts, 0);
        EXPECT_FALSE(entry->held);
        EXPECT_EQ(entry->last_error, "");
        // Holding the entry writes attempts, held and last_error, so the upgrade must have added
        // those columns.
        hold(outbox, entry->seq);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(outbox.held(), 1u);
    }
    raw_file file(path);
    // The stored schema must list the four added columns, and run_numbers must exist.
    const std::vector<std::string> columns = file.column("SELECT name FROM pragma_table_info('pending_measurements')");
    for (const char* added : {"run_key", "attempts", "held", "last_error"})
        EXPECT_NE(std::find(columns.begin(), columns.end(), added), columns.end()) << added;
    EXPECT_EQ(file.column("SELECT name FROM sqlite_master WHERE name = 'run_numbers'").size(), 1u);
    // A second open of the upgraded file must neither add the columns again nor reset them: the
    // entry is still held.
    measurement_outbox again(path);
    EXPECT_EQ(again.held(), 1u) << "opened a second time, nothing is added twice";
}

TEST_F(measurement_outbox_test, no_outbox_where_none_can_be_made_throws) {
    // A file in a directory that does not exist, and a path that is a directory: neither can be
    // opened as a database.
    for (const std::string& unopenable : {dir.path() + "/missing/outbox.sqlite", dir.path()}) {
        try {
            measurement_outbox outbox(unopenable);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "opened " << unopenable;
        } catch (const std::runtime_error& e) {
            // The error text must name the path.
            EXPECT_NE(std::string(e.what()).find(unopenable), std::string::npos) << e.what();
        }
    }
}

// Two threads queue while a third stores and removes: every entry leaves once,
// each thread's entries in the order it queued them.
TEST_F(measurement_outbox_test, entries_added_from_two_threads_while_a_third_drains_are_all_accounted_for) {
    constexpr std::uint32_t per_thread = 25;
    measurement_outbox outbox(path);
    // Producers still running. The drainer may stop only once this is 0 and it has found the queue
    // empty.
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
            // finished is read before oldest. If it was already 0, every add had returned, so an
            // empty result means nothing is left; reading it after oldest could miss an entry
            // added in between.
            const bool finished = producing.load() == 0;
            const auto entry = outbox.oldest();
            if (!entry) {
                if (finished) return;
                std::this_thread::yield();
                continue;
            }
            // Measuree 1 or 2 picks the list, so each thread's numbers are checked in the order
            // that thread queued them.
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
    // Each thread's numbers must come out as 1 to 25 in order, none lost or repeated.
    EXPECT_EQ(taken[0], in_order);
    EXPECT_EQ(taken[1], in_order);
}

// Files that are not a sound outbox.
void write_garbage(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // 10000 bytes from a fixed formula, so every run writes the same file.
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i * 37 + 11));
}

// A real outbox whose header page is kept and every page after it overwritten.
void damage_pages(const std::string& path) {
    {
        // 20 entries of 1000 samples (8000 bytes each) grow the file past three 4096-byte pages.
        // The outbox is closed at the end of the scope, before the bytes are rewritten.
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
    // From byte 4096 to the end every byte is rewritten by a fixed formula; the first 4096 bytes
    // stay as they were.
    file.seekp(4096);
    for (auto i = 4096u; i < size; ++i) file.put(static_cast<char>(i * 13 + 5));
}

// A SQLite file of some other program whose table has the outbox's name.
void write_foreign_table(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A table with the outbox's name but other columns: the file opens as SQLite, yet it is not an
    // outbox.
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE pending_measurements(seq INTEGER PRIMARY KEY, weight REAL);"
                           "INSERT INTO pending_measurements(weight) VALUES (70.5);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// The line that reports what was saved of a corrupt file.
std::string salvage_line(std::size_t saved, const std::string& aside, std::size_t lost, bool listed_all) {
    // For example, (0, "/d/a", 0, true) gives "measurement_outbox.cpp - Saved 0 entries of the
    // corrupt outbox /d/a into the new one, 0 lost."
    return "measurement_outbox.cpp - Saved " + std::to_string(saved) + " entries of the corrupt outbox " + aside +
           " into the new one, " + std::to_string(lost) + " lost" +
           (listed_all ? "" : "; its list of entries broke off, so it may have held more") + ".";
}

struct corrupt_case {
    const char* name;
    // Writes the bad file at the given path.
    void (*make)(const std::string& path);
    bool listed_all;  // nothing is saved of these
};

class corrupt_outbox : public measurement_outbox_test, public testing::WithParamInterface<corrupt_case> {};

TEST_P(corrupt_outbox, is_moved_aside_with_its_bytes_logged_and_replaced_by_an_empty_usable_one) {
    GetParam().make(path);
    ASSERT_FALSE(HasFatalFailure());
    // Bytes before opening, to check that the moved file is the same file.
    const std::string before = temp_dir::read(path);

    log_capture log;
    // Opening does not throw; it sets the bad file aside and starts afresh.
    measurement_outbox outbox(path);
    EXPECT_EQ(outbox.pending(), 0u);

    const std::vector<std::string> aside = files_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(temp_dir::read(aside[0]), before);
    // The corruption line is matched by its start and end, with a reason of at least one character
    // between them, and must appear exactly once.
    const std::string opening = "measurement_outbox.cpp - The outbox " + path + " is corrupt (";
    const std::string closing = "); moved aside to " + aside[0] + ", starting with an empty one.";
    int logged = 0;
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::err && e.text.rfind(opening, 0) == 0 &&
            e.text.size() > opening.size() + closing.size() &&
            e.text.compare(e.text.size() - closing.size(), closing.size(), closing) == 0)
            ++logged;
    EXPECT_EQ(logged, 1);
    // Nothing is saved of any of these files; listed_all decides whether the salvage line says the
    // list broke off.
    const std::string saved = salvage_line(0, aside[0], 0, GetParam().listed_all);
    EXPECT_TRUE(log.contains(spdlog::level::err, saved)) << saved;

    // The fresh outbox must take a new entry and give it back.
    measurement m = record(7, 1);
    EXPECT_EQ(outbox.add(m), 0);
    EXPECT_EQ(outbox.pending(), 1u);
    ASSERT_TRUE(outbox.oldest());
    EXPECT_EQ(outbox.oldest()->record.insert_key, m.insert_key);
}

INSTANTIATE_TEST_SUITE_P(files, corrupt_outbox,
                         testing::Values(corrupt_case{"garbage_bytes", write_garbage, false},
                                         corrupt_case{"damaged_pages", damage_pages, false},
                                         corrupt_case{"a_foreign_table", write_foreign_table, true}),
                         case_name<corrupt_case>);

// Damage to one part of a real outbox of eight weighings of 5000 samples; the
// entries that can still be read are copied into the new outbox.
struct damage {
    std::set<std::uint32_t> gone;  // numbers of the entries that cannot be saved
    std::size_t lost = 0;          // of them, those the list found
    // Whether the damaged file's list of entries was read to its end; false adds the "broke off"
    // clause to the salvage line.
    bool listed_all = true;
};

int page_size(const std::string& path) {
    // Read-only, so finding the page size cannot change the file being damaged.
    raw_file file(path, SQLITE_OPEN_READONLY);
    return static_cast<int>(file.number("PRAGMA page_size"));
}

void overwrite(const std::string& path, std::int64_t offset, const std::string& bytes) {
    // Opened for reading and writing, so the file is patched in place and keeps its length.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT in a void helper only leaves the helper; callers check HasFailure.
    ASSERT_TRUE(file.good());
}

// The page type of the insert key's unique index: the check fails, the table
// reads as it was.
damage break_the_key_index(const std::string& path) {
    std::int64_t root = 0;
    {
        raw_file file(path, SQLITE_OPEN_READONLY);
        // The unique constraint's automatic index has no SQL text in sqlite_master, which picks it
        // out from the table's other indexes.
        root = file.number(
            "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'pending_measurements' AND sql "
            "IS NULL");
    }
    // Page 1 holds the schema, so the index root must be a later page.
    EXPECT_GT(root, 1);
    // Pages count from 1, so page n starts at (n − 1) × page size; the single zero byte lands on
    // that page's type byte.
    overwrite(path, (root - 1) * page_size(path), std::string(1, '\0'));
    // Nothing is gone and the list is complete.
    return {};
}

// The link to the next page in the middle of entry 5's samples: that entry
// cannot be read, the others can.
damage break_a_sample_chain(const std::string& path) {
    const int size = page_size(path);
    std::set<std::int64_t> overflow;
    {
        raw_file file(path, SQLITE_OPEN_READONLY);
        // dbstat gives every page with its type; only overflow pages, where the large sample blobs
        // spill, are kept.
        for (const std::string& page : file.column("SELECT pageno FROM dbstat WHERE pagetype = 'overflow'"))
            overflow.insert(std::stoll(page));
    }
    // Sample 2500 of entry 5, in the middle of its 40000 bytes of samples,
    // is a value no other entry has.
    const std::string content = temp_dir::read(path);
    // Entry n's sample i is 1000000 n + i, so this is 5002500, as the 8 bytes the outbox stores.
    const std::string marker = sample_bytes({5'000'000.0 + 2500});
    for (const std::int64_t page : overflow) {
        const std::string bytes =
            content.substr(static_cast<std::size_t>((page - 1) * size), static_cast<std::size_t>(size));
        if (bytes.find(marker) == std::string::npos) continue;
        // The first four bytes of the overflow page holding those bytes, its link to the next
        // overflow page, are overwritten; only entry 5 is gone, and it is still listed, so lost is
        // 1.
        overwrite(path, (page - 1) * size, "\xff\xff\xff\x00");
        return {{5}, 1, true};
    }
    // Reached when no single overflow page holds all 8 bytes of the marker.
    ADD_FAILURE() << "no page holds entry 5's middle samples";
    return {};
}

// Reads a SQLite varint: 7 bits per byte, high bits first, while the top bit is set; a ninth byte
// adds all 8 of its bits. Bytes 0x81 0x00 give 1, then (1 << 7) | 0 = 128.
std::uint64_t varint(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) return value;
    }
    return (value << 8) | p[8];
}

// The page type of a leaf of the table in the middle of its tree: a walk
// from either end stops there, and the entries on it are not even listed.
damage break_a_leaf_in_the_middle(const std::string& path) {
    const int size = page_size(path);
    std::vector<std::int64_t> leaves;
    std::map<std::int64_t, std::uint32_t> numbers;  // by seq
    {
        raw_file file(path, SQLITE_OPEN_READONLY);
        // Leaves of the table in tree order (dbstat's path), so the middle one has leaves on both
        // sides.
        for (const std::string& page : file.column(
                 "SELECT pageno FROM dbstat WHERE name = 'pending_measurements' AND pagetype = 'leaf' ORDER BY path"))
            leaves.push_back(std::stoll(page));
        // seq mapped to measurement number while the file is still sound; stoll stops at the
        // space, and the number is read after it.
        for (const std::string& row : file.column("SELECT seq || ' ' || measurement_number FROM pending_measurements"))
            numbers[std::stoll(row)] = static_cast<std::uint32_t>(std::stoul(row.substr(row.find(' ') + 1)));
    }
    // With fewer than three leaves, none has a leaf on both sides.
    if (leaves.size() < 3) {
        ADD_FAILURE() << "the table has " << leaves.size() << " leaves, too few to break one in the middle";
        return {};
    }
    // With 5 leaves, size / 2 is 2, the third leaf.
    const std::int64_t leaf = leaves[leaves.size() / 2];
    const std::string content = temp_dir::read(path);
    // content holds the whole file; page points at the leaf's first byte.
    const auto* page = reinterpret_cast<const unsigned char*>(content.data()) + (leaf - 1) * size;
    damage d;
    d.listed_all = false;
    // A table leaf's cells: payload size, then the rowid (the seq).
    const int cells = page[3] << 8 | page[4];
    // Bytes 3 and 4 of a b-tree page header give the cell count, high byte first; a leaf's header
    // is 8 bytes, followed by a 2-byte offset per cell at 8 + 2i.
    for (int i = 0; i < cells; ++i) {
        const unsigned char* cell = page + (page[8 + 2 * i] << 8 | page[9 + 2 * i]);
        // The varint's last byte is the first without its top bit; the byte after it starts the
        // rowid, whose seq maps to the number that will be gone.
        const unsigned char* rowid = cell;
        while (*rowid & 0x80) ++rowid;
        d.gone.insert(numbers.at(static_cast<std::int64_t>(varint(rowid + 1))));
    }
    // With the type byte zeroed, the leaf's entries are neither saved nor listed, so lost stays 0
    // while gone lists them.
    overwrite(path, (leaf - 1) * size, std::string(1, '\0'));
    return d;
}

struct salvage_case {
    const char* name;
    damage (*make)(const std::string& path);
};

class salvaged_outbox : public measurement_outbox_test, public testing::WithParamInterface<salvage_case> {
protected:
    // 5000 samples of 8 bytes make 40000 bytes per entry, enough to spill onto overflow pages.
    static constexpr std::uint32_t entries = 8;

    // Entry n has number n (0 for 6 to 8, parts of one run without a number
    // yet), samples 1000000 n + index with odd values among them; entry 2 is
    // held, entry 3 refused once each way.
    void SetUp() override {
        double nan_with_payload;
        const std::uint64_t nan_bits = 0x7FF80000DEADBEEFull;
        std::memcpy(&nan_with_payload, &nan_bits, sizeof nan_with_payload);
        measurement_outbox outbox(path);
        for (std::uint32_t n = 1; n <= entries; ++n) {
            // Entries 6 to 8 have number 0 and share run key key_of(200), as parts 1 to 3.
            measurement m = record(7, n <= 5 ? n : 0);
            if (n >= 6) {
                m.run_key = key_of(200);
                m.measurement_part = n - 5;
            }
            m.description = "entry " + std::to_string(n);
            m.values.resize(5000);
            // 1000000 n + i is unique across entries; the first three samples are then replaced by
            // -0.0, the patterned NaN and the smallest subnormal.
            for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = 1e6 * n + static_cast<double>(i);
            m.values[0] = -0.0;
            m.values[1] = nan_with_payload;
            m.values[2] = std::numeric_limits<double>::denorm_min();
            m.value_count = 5000;
            std::int64_t seq = 0;
            ASSERT_EQ(outbox.add(m, &seq), 0);
            if (n == 2) hold(outbox, seq);
            // hold's ASSERTs only leave the helper; this stops SetUp as well.
            ASSERT_FALSE(HasFatalFailure());
            if (n == 3) {
                // The incurable refusal brings attempts to 1; the curable one adds none but sets
                // last_error to "Lost connection".
                outbox.refused(seq, "Lock wait timeout exceeded", true);
                outbox.refused(seq, "Lost connection", false);
            }
            originals.push_back(m);
        }
        // The list taken before any damage is the expected state of the entries that survive.
        listed = outbox.list();
    }

    std::vector<measurement> originals;
    std::vector<pending_measurement> listed;
};

TEST_P(salvaged_outbox, keeps_every_entry_that_can_still_be_read_in_its_order_with_its_samples_bit_for_bit) {
    const damage d = GetParam().make(path);
    // HasFailure rather than HasFatalFailure, since the damage makers report with ADD_FAILURE and
    // EXPECT.
    ASSERT_FALSE(HasFailure());
    const std::string before = temp_dir::read(path);

    log_capture log;
    measurement_outbox outbox(path);

    const std::vector<std::string> aside = files_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(temp_dir::read(aside[0]), before);
    // No WAL or shared-memory file may remain beside the moved copy.
    EXPECT_FALSE(std::filesystem::exists(aside[0] + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(aside[0] + "-shm"));
    // Saved is 8 minus the gone entries: the broken sample chain gives 7 saved and 1 lost.
    const std::string line = salvage_line(entries - d.gone.size(), aside[0], d.lost, d.listed_all);
    EXPECT_TRUE(log.contains(spdlog::level::err, line)) << line;

    std::vector<pending_measurement> kept;
    // Entries 6 to 8 have number 0, so their place is 5 plus their part: part 2 is entry 7.
    for (const pending_measurement& e : listed)
        if (!d.gone.count(e.record.measurement_number ? e.record.measurement_number : 5 + e.record.measurement_part))
            kept.push_back(e);
    const std::vector<pending_measurement> now = outbox.list();
    ASSERT_EQ(now.size(), kept.size());
    // Entry 2 stays held unless the damage took it.
    EXPECT_EQ(outbox.held(), d.gone.count(2) ? 0u : 1u);
    EXPECT_EQ(outbox.pending(), kept.size() - outbox.held());
    for (std::size_t i = 0; i < now.size(); ++i) {
        const measurement& got = now[i].record;
        const measurement& want = kept[i].record;
        SCOPED_TRACE(want.description);
        EXPECT_EQ(got.description, want.description);
        EXPECT_EQ(got.measurement_number, want.measurement_number);
        EXPECT_EQ(got.measurement_part, want.measurement_part);
        EXPECT_EQ(got.insert_key, want.insert_key);
        EXPECT_EQ(got.run_key, want.run_key);
        EXPECT_EQ(got.value_count, want.value_count);
        EXPECT_EQ(fields(got.measuring_start), fields(want.measuring_start));
        // Attempts, held and last_error carry over; entry 3 keeps attempts 1 and "Lost
        // connection".
        EXPECT_EQ(now[i].attempts, kept[i].attempts);
        EXPECT_EQ(now[i].held, kept[i].held);
        EXPECT_EQ(now[i].last_error, kept[i].last_error);
        // Seqs rise in listed order; they need not equal the old ones.
        if (i > 0) {
            EXPECT_GT(now[i].seq, now[i - 1].seq);
        }
    }

    // Releasing puts entry 2 back in its place, so oldest walks every survivor in seq order.
    outbox.release_held();
    for (const pending_measurement& want : kept) {
        const auto got = outbox.oldest();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->record.description, want.record.description);
        // The description "entry n" after its 6-character prefix gives n: "entry 7" picks
        // originals[6].
        const measurement& original = originals.at(std::stoul(want.record.description.substr(6)) - 1);
        EXPECT_TRUE(same_bits(got->record.values, original.values)) << want.record.description;
        ASSERT_EQ(outbox.remove(got->seq), 0);
    }
    // Nothing is left once the survivors are removed.
    EXPECT_FALSE(outbox.oldest());
}

INSTANTIATE_TEST_SUITE_P(damage, salvaged_outbox,
                         testing::Values(salvage_case{"in_the_key_index", break_the_key_index},
                                         salvage_case{"in_the_samples_of_one_entry", break_a_sample_chain},
                                         salvage_case{"in_a_leaf_of_the_table", break_a_leaf_in_the_middle}),
                         case_name<salvage_case>);

TEST_F(measurement_outbox_test, a_corrupt_outbox_of_the_previous_version_gives_up_its_entry_too) {
    const std::vector<double> samples = {70000.0, -0.0, 70001.5};
    write_previous_version(path, samples);
    ASSERT_FALSE(HasFatalFailure());
    // The file has only the old columns and the key index is broken, so the salvage must read the
    // old layout.
    break_the_key_index(path);
    ASSERT_FALSE(HasFailure());

    log_capture log;
    measurement_outbox outbox(path);
    const std::vector<std::string> aside = files_aside();
    ASSERT_EQ(aside.size(), 1u);
    // One entry saved, none lost, the list read to its end.
    const std::string line = salvage_line(1, aside[0], 0, true);
    EXPECT_TRUE(log.contains(spdlog::level::err, line)) << line;
    const auto entry = outbox.oldest();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->record.measurement_number, 5u);
    EXPECT_TRUE(same_bits(entry->record.values, samples));
    EXPECT_EQ(entry->record.insert_key, key_of(1));
    // Columns missing from the old table come back as defaults: no run key, no attempts, not held,
    // no error.
    EXPECT_EQ(entry->record.run_key, measurement::insert_key_type{});
    EXPECT_EQ(entry->attempts, 0);
    EXPECT_FALSE(entry->held);
    EXPECT_EQ(entry->last_error, "");
}

}  // namespace
