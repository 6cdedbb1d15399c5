#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/own_server.h"

namespace {

using namespace e2e;
using clock_type = std::chrono::steady_clock;

// Four stations and their stores on one server: the binary's own, so the
// suite's shared server is not loaded with them.
[[maybe_unused]] const auto* const own_server = ::testing::AddGlobalTestEnvironment(new own_server_environment);

constexpr std::size_t station_count = 4;
// How long the stations weigh; one of them is killed halfway.
constexpr auto ward_time = 60s;
constexpr std::size_t killed_station = 1;

struct patient {
    const char* username;
    const char* card;
};
constexpr patient patients[] = {{"patient1", "2A3B4C5D"}, {"patient2", "3A4B5C6D"}};

// Every run weighs a load of its own, far enough from the others' that a
// stored median names its run.
constexpr double first_load = 30000, load_step = 250, tolerance = 100;
double load_of(int run_index) { return first_load + load_step * run_index; }

const std::string run_start_line = "Starting HX711 measuring";
const std::string written_ahead_line = "fnc: add. Queued entry";

// How a run the station began ended, as its log and screen tell; each must
// end as one row.
enum class ending {
    stored,
    kept,                  // the outbox holds it until the database takes it
    killed_written_ahead,  // the station was killed after the outbox had it
};

struct run {
    int index;  // names its load
    const patient* who;
    ending end;
};

// One station of the ward, driven from a thread of its own: its folder
// (configuration, outbox, control socket), its process and its control
// channel, with the keys paced as a person types.
struct desk {
    std::size_t number = 0;
    temp_dir dir;
    std::unique_ptr<child_process> station;
    // The processes that ran here before this one; their logs tell what they began.
    std::vector<std::unique_ptr<child_process>> earlier;
    // Whether the kill came before the run's insert had its answer.
    bool killed_before_insert_answered = false;
    std::unique_ptr<control_client> ctl;
    clock_type::time_point last_key_at{};
    std::vector<run> runs;

    void start() {
        station = std::make_unique<child_process>(
            STATION_BINARY, std::vector<std::string>{"-c", "app_config.conf"}, dir.path(),
            std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
        ASSERT_TRUE(station->wait_output("First frame presented", 120s)) << station->output();
        ctl = std::make_unique<control_client>(dir.path() + "/control.sock");
        ASSERT_TRUE(ctl->connected()) << station->output();
    }
    void kill() {
        station->send_signal(SIGKILL);
        EXPECT_EQ(station->wait_exit(30s), 128 + SIGKILL);
        ctl.reset();
        earlier.push_back(std::move(station));
    }

    status current() { return parse_status(ctl->send("status")); }
    // Whether `status` comes to show every field of `expected` within `limit`.
    bool reached(const status& expected, std::chrono::seconds limit = 30s) {
        const auto deadline = clock_type::now() + limit;
        std::string reply;
        while (clock_type::now() < deadline) {
            reply = ctl->send("status");
            status seen = parse_status(reply);
            bool all = true;
            for (const auto& [key, value] : expected) all = all && seen[key] == value;
            if (all) return true;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "station " << number << ": status never matched; last: " << reply;
        return false;
    }
    void send_ok(const std::string& command) { EXPECT_EQ(ctl->send(command), "ok") << command; }
    void press(const std::string& key) {
        std::this_thread::sleep_until(last_key_at + 300ms);
        last_key_at = clock_type::now();
        send_ok("key " + key);
    }
    std::string text() {
        const std::string reply = ctl->send("text");
        EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        return reply.size() > 3 ? reply.substr(3) : reply;
    }
    // Moves the focus down until the screen's text holds `marked`.
    void focus(const std::string& marked) {
        for (int i = 0; i < 16 && text().find(marked) == std::string::npos; ++i) press("D");
        ASSERT_NE(text().find(marked), std::string::npos) << text();
    }

    // The log of the running process from its last run's start on: runs go
    // one after another, so what follows is that run's.
    std::string log_of_last_run() const {
        const std::string output = station->output();
        const auto at = output.rfind(run_start_line);
        return at == std::string::npos ? std::string() : output.substr(at);
    }
    // Waits until the running process's log holds `line` more than `before` times.
    void wait_for_log(const std::string& line, std::size_t before) {
        const auto deadline = clock_type::now() + 30s;
        while (occurrences(station->output(), line) <= before) {
            ASSERT_LT(clock_type::now(), deadline) << "never logged: " << line << "\n" << station->output();
            std::this_thread::sleep_for(20ms);
        }
    }
    // Waits until the last run's log holds `line`.
    void wait_for_run_log(const std::string& line) {
        const auto deadline = clock_type::now() + 30s;
        while (log_of_last_run().find(line) == std::string::npos) {
            ASSERT_LT(clock_type::now(), deadline) << "never logged: " << line << "\n" << station->output();
            std::this_thread::sleep_for(20ms);
        }
    }
    static std::size_t occurrences(const std::string& text, const std::string& line) {
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }
};

void sign_in(desk& d) {
    d.send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(d.reached({{"user", "nurse"}}));
}

// The person named before is let go on screen 1, the next named by card,
// and screen 2 shown.
void name_at_screen_2(desk& d, const patient& who) {
    if (d.current()["subuser"] != "-") {
        d.press("1");
        ASSERT_TRUE(d.reached({{"screen", "1"}}));
        ASSERT_NO_FATAL_FAILURE(d.focus("[Log out measured person]"));
        d.press("#");
        ASSERT_TRUE(d.reached({{"subuser", "-"}}));
    }
    d.send_ok(std::string("tap ") + who.card);
    ASSERT_TRUE(d.reached({{"subuser", who.username}}));
    d.press("2");
    ASSERT_TRUE(d.reached({{"screen", "2"}}));
}

// Starts a single run of the default 50 samples on the load of `r`, from a
// screen 2 just shown.
void start_run(desk& d, const run& r) {
    d.send_ok("load " + std::to_string(std::lround(load_of(r.index))));
    const std::size_t before = desk::occurrences(d.station->output(), run_start_line);
    ASSERT_NO_FATAL_FAILURE(d.focus("[Start measurement]"));
    d.press("#");
    ASSERT_NO_FATAL_FAILURE(d.wait_for_log(run_start_line, before));
}

// Waits for the run to end and reads how; a kept run's error screen is
// acknowledged back to screen 2.
void finish_run(desk& d, run& r) {
    ASSERT_TRUE(d.reached({{"measuring", "0"}}, 60s));
    // The store's outcome is logged before the run shows as over.
    const std::string log = d.log_of_last_run();
    EXPECT_EQ(log.find("neither stored nor kept"), std::string::npos) << "the station lost a run\n" << log;
    if (log.find("kept in the outbox") == std::string::npos) {
        r.end = ending::stored;
        return;
    }
    r.end = ending::kept;
    ASSERT_TRUE(d.reached({{"screen", "0"}}));
    EXPECT_NE(d.text().find("It is kept on this station"), std::string::npos) << d.text();
    d.press("2");
    ASSERT_TRUE(d.reached({{"screen", "2"}}));
}

// Kills the station once the run's record is in its outbox: the kill lands
// while the run stores it, or just after.
void kill_while_storing(desk& d, run& r) {
    ASSERT_NO_FATAL_FAILURE(d.wait_for_run_log(written_ahead_line));
    d.kill();
    r.end = ending::killed_written_ahead;
    const std::string log = d.earlier.back()->output();
    d.killed_before_insert_answered =
        log.find("Measurement added successfully", log.rfind(written_ahead_line)) == std::string::npos;
}

// Weighs the two patients in turn until the ward's time is up; the station
// to be killed is killed in its first run after half the time, and started again.
void drive(desk& d, clock_type::time_point began, std::atomic<int>& next_run_index) {
    SCOPED_TRACE("station " + std::to_string(d.number));
    ASSERT_NO_FATAL_FAILURE(sign_in(d));
    bool kill_due = d.number == killed_station;
    for (std::size_t turn = 0; clock_type::now() < began + ward_time; ++turn) {
        const patient& who = patients[turn % 2];
        ASSERT_NO_FATAL_FAILURE(name_at_screen_2(d, who));
        run& r = d.runs.emplace_back(run{next_run_index++, &who, ending::stored});
        ASSERT_NO_FATAL_FAILURE(start_run(d, r));
        if (kill_due && clock_type::now() >= began + ward_time / 2) {
            kill_due = false;
            ASSERT_NO_FATAL_FAILURE(kill_while_storing(d, r));
            ASSERT_NO_FATAL_FAILURE(d.start());
            ASSERT_NO_FATAL_FAILURE(sign_in(d));
        } else {
            ASSERT_NO_FATAL_FAILURE(finish_run(d, r));
        }
    }
}

class ward : public station_at_the_desk {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        if (HasFatalFailure()) return;
        add_user("patient2", "patient2-demo", 0, {0x3A, 0x4B, 0x5C, 0x6D});
    }
};

// Four stations weigh the same two people for a minute, one of them killed
// while it stores a run and started again: every run they began is one row,
// each person's weighings are numbered 1, 2, 3, ... with the count at the
// highest, and no station keeps anything at the end.
TEST_F(ward, four_stations_weighing_two_people_store_every_run_once_under_a_number_of_its_own) {
    std::array<desk, station_count> desks;
    for (std::size_t i = 0; i < desks.size(); ++i) {
        desks[i].number = i;
        write_config(desks[i].dir.path());
        ASSERT_NO_FATAL_FAILURE(desks[i].start());
    }

    std::atomic<int> next_run_index{0};
    const auto began = clock_type::now();
    std::vector<std::thread> drivers;
    for (desk& d : desks) drivers.emplace_back([&d, began, &next_run_index] { drive(d, began, next_run_index); });
    for (std::thread& driver : drivers) driver.join();
    const double seconds = std::chrono::duration<double>(clock_type::now() - began).count();

    for (desk& d : desks) {
        SCOPED_TRACE("station " + std::to_string(d.number));
        ASSERT_TRUE(d.ctl);
        EXPECT_TRUE(d.reached({{"pending", "0"}, {"held", "0"}}, 120s)) << d.station->output();
        EXPECT_EQ(d.ctl->send("quit"), "ok");
        EXPECT_EQ(d.station->wait_exit(60s), 0) << d.station->output();
        std::size_t begun = 0;
        d.earlier.push_back(std::move(d.station));
        for (const auto& process : d.earlier) {
            // A killed process has no exit code to tell of a sanitizer's report: its output does.
            const std::string output = process->output();
            EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
            EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
            begun += desk::occurrences(output, run_start_line);
        }
        EXPECT_EQ(begun, d.runs.size()) << "runs the log tells of, against runs started here";
    }
    EXPECT_EQ(desks[killed_station].earlier.size(), 2u) << "the station was never killed";

    std::map<int, const run*> run_of_index;
    for (const desk& d : desks)
        for (const run& r : d.runs) run_of_index[r.index] = &r;
    std::map<std::string, long> id_of;
    for (const patient& p : patients)
        id_of[p.username] =
            std::stol(scalar(std::string("SELECT id FROM vg_users WHERE username = '") + p.username + "'"));

    // Every row is of a run, by its median and its measured person.
    std::map<int, std::vector<stored_part>> rows_of_run;
    const std::vector<stored_part> parts = stored_parts();
    for (const stored_part& part : parts) {
        const int index = static_cast<int>(std::lround((part.median - first_load) / load_step));
        const auto found = run_of_index.find(index);
        if (found != run_of_index.end() && std::abs(part.median - load_of(index)) <= tolerance &&
            part.measuree == id_of[found->second->who->username])
            rows_of_run[index].push_back(part);
        else
            ADD_FAILURE() << "a row of no run: measuree " << part.measuree << ", number " << part.number << ", part "
                          << part.part << ", median " << part.median;
    }

    // Every run is one row, under a number no other run of the person has.
    std::map<std::string, std::size_t> runs_of;
    std::set<std::pair<long, long>> numbers;
    int kept = 0;
    for (const auto& [index, r] : run_of_index) {
        SCOPED_TRACE("run of " + std::to_string(std::lround(load_of(index))) + " g, " + r->who->username);
        ++runs_of[r->who->username];
        kept += r->end == ending::kept;
        const std::vector<stored_part>& rows = rows_of_run[index];
        EXPECT_EQ(rows.size(), 1u) << (rows.empty() ? "never stored" : "stored more than once");
        if (rows.size() != 1) continue;
        EXPECT_EQ(rows.front().part, 1);
        EXPECT_TRUE(numbers.emplace(rows.front().measuree, rows.front().number).second)
            << "number " << rows.front().number << " is also another run's";
    }
    // The count is the highest number, and the numbers run from 1 without a gap.
    for (const patient& p : patients) {
        const std::string id = std::to_string(id_of[p.username]);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_measurements WHERE measuree_id = " + id),
                  std::to_string(runs_of[p.username]))
            << p.username;
        EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE id = " + id),
                  scalar("SELECT COALESCE(MAX(measurement_number), 0) FROM vg_measurements WHERE measuree_id = " + id))
            << p.username;
        EXPECT_EQ(scalar("SELECT COUNT(DISTINCT measurement_number) = COALESCE(MAX(measurement_number), 0) FROM "
                         "vg_measurements WHERE measuree_id = " +
                         id),
                  "1")
            << p.username << "'s numbers have a gap";
    }

    // A figure for the record, not a check.
    std::cout << "ward: " << station_count << " stations stored " << parts.size() << " weighings of "
              << run_of_index.size() << " runs begun (" << runs_of["patient1"] << " of patient1, "
              << runs_of["patient2"] << " of patient2) in " << std::lround(seconds) << " s; " << kept
              << " ended kept and were stored later; station " << killed_station
              << " was killed with a run written ahead, "
              << (desks[killed_station].killed_before_insert_answered ? "before" : "after")
              << " its insert had its answer\n";
}

}  // namespace
