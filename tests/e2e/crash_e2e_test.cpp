#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/server_control.h"
#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/own_server.h"

namespace {

using namespace e2e;
using clock_type = std::chrono::steady_clock;

// The server here is killed and paused: one of this binary's own.
[[maybe_unused]] const auto* const own_server = ::testing::AddGlobalTestEnvironment(new own_server_environment);

// What happens to the server once the run samples.
enum class server_state { up, down, hung };
// When the station is killed.
enum class kill_point {
    sampling,  // while the run samples (a continuous run is not stopped)
    waiting,   // the record is in the outbox, its insert waits on the hung server
    reported,  // right after the station reported the run
    delay,     // a pseudo-random 0 to 1.5 s after the run's last key
};
// Before the run, a start killed while its retry stores what earlier cycles left.
enum class retry_first { no, server_up, server_hung };

struct cycle_plan {
    server_state server;
    kill_point point;
    bool continuous;
    retry_first retry;
};

// Gone through three times, each pass with its own delays and on a fresh
// station and server of its own (the passes run side by side). A cycle that
// likely leaves a run in the outbox is followed by one that first kills a
// start while its retry stores it.
constexpr cycle_plan plans[] = {
    {server_state::up, kill_point::sampling, false, retry_first::no},
    {server_state::up, kill_point::reported, false, retry_first::no},
    {server_state::up, kill_point::delay, false, retry_first::no},
    {server_state::hung, kill_point::waiting, false, retry_first::no},
    {server_state::up, kill_point::reported, true, retry_first::server_hung},
    {server_state::down, kill_point::reported, false, retry_first::no},
    {server_state::up, kill_point::delay, true, retry_first::server_up},
    {server_state::hung, kill_point::reported, true, retry_first::no},
    {server_state::up, kill_point::delay, false, retry_first::server_up},
    {server_state::down, kill_point::delay, true, retry_first::no},
    {server_state::hung, kill_point::delay, false, retry_first::server_up},
    {server_state::up, kill_point::reported, false, retry_first::server_hung},
};
constexpr int passes = 3;
constexpr int cycles_per_pass = static_cast<int>(std::size(plans));

const cycle_plan& plan_of(int cycle) { return plans[static_cast<std::size_t>(cycle) % std::size(plans)]; }
std::chrono::milliseconds delay_of(int cycle) { return std::chrono::milliseconds((cycle * 851 + 385) % 1501); }

// Each cycle weighs its own load, far enough from the others' that a stored
// median names its cycle.
constexpr double first_load = 60000, load_step = 250, tolerance = 100;
double load_of(int cycle) { return first_load + load_step * cycle; }

struct patient {
    const char* username;
    const char* card;
};
constexpr patient patients[] = {{"patient1", "2A3B4C5D"}, {"patient2", "3A4B5C6D"}};
const patient& patient_of(int cycle) { return patients[(cycle / 2) % 2]; }

std::string plan_text(int cycle) {
    static const char* const servers[] = {"up", "killed", "hung"};
    static const char* const points[] = {"while sampling", "while its insert waits", "after its report", "at a delay"};
    static const char* const retries[] = {"", ", after a start killed during the retry",
                                          ", after a start killed during the retry on a hung server"};
    const cycle_plan& plan = plan_of(cycle);
    return "cycle " + std::to_string(cycle) + " (" + (plan.continuous ? "continuous" : "single") + " run, server " +
           servers[static_cast<int>(plan.server)] + ", station killed " + points[static_cast<int>(plan.point)] +
           retries[static_cast<int>(plan.retry)] + ", " + std::to_string(static_cast<int>(load_of(cycle))) + " g)";
}

// What the test saw of one cycle's run, and what the database holds of it.
struct run_seen {
    bool reported = false;
    std::vector<stored_part> parts;
};

// The station at the desk, killed with SIGKILL at varied points of its runs
// and of its outbox's retry, with its server up, killed or paused.
class station_killed : public station_at_the_desk, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        if (HasFatalFailure()) return;
        add_user("patient2", "patient2-demo", 0, {0x3A, 0x4B, 0x5C, 0x6D});
        // A store waiting on a hung server gives up soon, which keeps each cycle short.
        write_config(dir.path(), "query_timeout = 2\n");
        server = std::make_unique<server_control>(settings);
    }
    void TearDown() override {
        server.reset();
        station_at_the_desk::TearDown();
    }

    void kill_station() {
        station->send_signal(SIGKILL);
        EXPECT_EQ(station->wait_exit(30s), 128 + SIGKILL);
        ctl.reset();
        // Killed, it has no exit code to tell of a sanitizer's report: its output does.
        const std::string output = station->output();
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
    }

    // The run of `cycle` reported: over, and either screen 2 showing its
    // result as stored, or the error screen saying it is kept.
    bool shows_report(int cycle) {
        if (parse_status(ctl->send("status"))["measuring"] != "0") return false;
        const std::string shown = text();
        EXPECT_EQ(shown.find("neither the database nor this station"), std::string::npos)
            << plan_text(cycle) << ": the station lost a run\n"
            << shown;
        if (shown.find("It is kept on this station") != std::string::npos) return true;
        std::smatch median;
        return shown.find("Last result:") != std::string::npos &&
               shown.find("Measurement not stored") == std::string::npos &&
               std::regex_search(shown, median, std::regex(R"(Median: \| ([0-9.]+) g)")) &&
               std::abs(std::stod(median[1]) - load_of(cycle)) <= tolerance;
    }
    bool report_before(int cycle, clock_type::time_point until) {
        while (clock_type::now() < until) {
            if (shows_report(cycle)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Once more than fifty samples arrived, the running screen previews their median.
    void wait_for_samples() {
        const auto until = clock_type::now() + 30s;
        while (text().find("Median: |") == std::string::npos) ASSERT_LT(clock_type::now(), until) << text();
    }
    // The outbox holds more than `pending`, or the run is over.
    void wait_for_write_ahead(int pending) {
        const auto until = clock_type::now() + 30s;
        for (status seen = parse_status(ctl->send("status"));
             seen["measuring"] == "1" && std::stoi(seen["pending"]) <= pending;
             seen = parse_status(ctl->send("status"))) {
            ASSERT_LT(clock_type::now(), until) << describe(seen);
            std::this_thread::sleep_for(20ms);
        }
    }

    // A start killed while its retry stores (or waits to store) what is in the outbox.
    void interrupt_retry(int cycle, bool hung) {
        ASSERT_NO_FATAL_FAILURE(start_station());
        const auto started = clock_type::now();
        // The retry first looks a second after the start; on a hung server it then waits.
        if (hung) {
            ASSERT_NO_FATAL_FAILURE(server->pause());
        }
        std::this_thread::sleep_until(started + delay_of(cycle) + (hung ? 1s : 0s));
        kill_station();
        server->resume();
    }

    // One cycle: the nurse weighs the cycle's patient and the station is
    // killed at the cycle's point; whether the station reported the run first.
    void run_cycle(int cycle, bool& reported) {
        const cycle_plan& plan = plan_of(cycle);
        if (plan.retry != retry_first::no) {
            ASSERT_NO_FATAL_FAILURE(interrupt_retry(cycle, plan.retry == retry_first::server_hung));
        }
        ASSERT_NO_FATAL_FAILURE(start_station());
        send_ok("tap 1A2B3C4D");
        ASSERT_TRUE(reached({{"user", "nurse"}}));
        send_ok(std::string("tap ") + patient_of(cycle).card);
        ASSERT_TRUE(reached({{"subuser", patient_of(cycle).username}}));
        press("2");
        ASSERT_TRUE(reached({{"screen", "2"}}));
        send_ok("load " + std::to_string(static_cast<int>(load_of(cycle))));
        ASSERT_NO_FATAL_FAILURE(press_button(plan.continuous ? "Start continuous measurement" : "Start measurement"));
        auto last_key = clock_type::now();

        // A short delay on a server left alone is not held up by looking first.
        if (plan.server != server_state::up || plan.continuous || plan.point != kill_point::delay) {
            const status sampling = wait_until({{"measuring", "1"}});
            ASSERT_EQ(sampling.at("measuring"), "1");
            const int pending = std::stoi(sampling.at("pending"));
            if (plan.server == server_state::down) {
                ASSERT_NO_FATAL_FAILURE(server->kill());
            }
            if (plan.server == server_state::hung) {
                ASSERT_NO_FATAL_FAILURE(server->pause());
            }
            if (plan.continuous && plan.point != kill_point::sampling) {
                ASSERT_NO_FATAL_FAILURE(wait_for_samples());
                press("#");
                last_key = clock_type::now();
            }
            if (plan.point == kill_point::waiting) {
                ASSERT_NO_FATAL_FAILURE(wait_for_write_ahead(pending));
            }
        }
        if (plan.point == kill_point::reported) {
            reported = report_before(cycle, clock_type::now() + 30s);
            EXPECT_TRUE(reported) << plan_text(cycle) << ": the station never reported the run\n" << text();
        } else if (plan.point == kill_point::delay) {
            reported = report_before(cycle, last_key + delay_of(cycle));
            std::this_thread::sleep_until(last_key + delay_of(cycle));
        }
        kill_station();
        if (plan.server == server_state::down) {
            ASSERT_NO_FATAL_FAILURE(server->start());
        }
        server->resume();
    }

    std::unique_ptr<server_control> server;
};

TEST_P(station_killed, at_any_point_of_a_run_or_its_retry_keeps_every_reported_run_stored_once) {
    const int first_cycle = GetParam() * cycles_per_pass, end_cycle = first_cycle + cycles_per_pass;
    std::map<int, run_seen> runs;
    for (int cycle = first_cycle; cycle < end_cycle; ++cycle) {
        SCOPED_TRACE(plan_text(cycle));
        ASSERT_NO_FATAL_FAILURE(run_cycle(cycle, runs[cycle].reported));
    }

    // The last start stores whatever still waits.
    ASSERT_NO_FATAL_FAILURE(start_station());
    wait_until({{"pending", "0"}, {"held", "0"}}, 120s);
    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
    ASSERT_NO_FATAL_FAILURE(server->reconnect(raw));

    // Every stored part names its run by its median and its measured person.
    std::map<std::string, long> id_of;
    for (const patient& p : patients)
        id_of[p.username] =
            std::stol(scalar(std::string("SELECT id FROM vg_users WHERE username = '") + p.username + "'"));
    for (const stored_part& part : stored_parts()) {
        const int cycle = static_cast<int>(std::lround((part.median - first_load) / load_step));
        const bool named = cycle >= first_cycle && cycle < end_cycle &&
                           std::abs(part.median - load_of(cycle)) <= tolerance &&
                           part.measuree == id_of[patient_of(cycle).username];
        if (named)
            runs[cycle].parts.push_back(part);
        else
            ADD_FAILURE() << "a stored part of no run: measuree " << part.measuree << ", number " << part.number
                          << ", part " << part.part << ", median " << part.median;
    }

    std::map<std::pair<long, long>, int> run_of_number;
    for (int cycle = first_cycle; cycle < end_cycle; ++cycle) {
        SCOPED_TRACE(plan_text(cycle));
        const std::vector<stored_part>& run = runs[cycle].parts;
        EXPECT_TRUE(!runs[cycle].reported || !run.empty()) << "reported, but not stored";
        if (run.empty()) continue;
        std::set<long> numbers, parts;
        for (const stored_part& part : run) {
            numbers.insert(part.number);
            parts.insert(part.part);
        }
        // Stored once: one number, each part once, the parts from the first on.
        EXPECT_EQ(numbers.size(), 1u) << "stored under " << numbers.size() << " numbers";
        EXPECT_EQ(parts.size(), run.size()) << "a part stored twice";
        EXPECT_EQ(*parts.begin(), 1);
        EXPECT_EQ(*parts.rbegin(), static_cast<long>(parts.size())) << "its parts have a gap";
        for (long number : numbers) {
            const auto [at, fresh] = run_of_number.emplace(std::make_pair(run.front().measuree, number), cycle);
            EXPECT_TRUE(fresh) << "number " << number << " is also the number of " << plan_text(at->second);
        }
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM (SELECT 1 FROM vg_measurements GROUP BY measuree_id, measurement_number, "
                     "measurement_part HAVING COUNT(*) > 1) AS twice"),
              "0");
    // The count is the highest number, and the numbers run from 1 without a gap.
    for (const patient& p : patients) {
        const std::string id = std::to_string(id_of[p.username]);
        EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE id = " + id),
                  scalar("SELECT COALESCE(MAX(measurement_number), 0) FROM vg_measurements WHERE measuree_id = " + id))
            << p.username;
        EXPECT_EQ(scalar("SELECT COUNT(DISTINCT measurement_number) = COALESCE(MAX(measurement_number), 0) FROM "
                         "vg_measurements WHERE measuree_id = " +
                         id),
                  "1")
            << p.username << "'s numbers have a gap";
    }
}

INSTANTIATE_TEST_SUITE_P(passes, station_killed, ::testing::Range(0, passes));

}  // namespace
