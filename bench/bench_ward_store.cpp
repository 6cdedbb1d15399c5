// A ward's stores through db_driver::insert_measurement, against one private
// server or a three-node cluster (run through bench/run_bench_ward.sh
// BUILD_DIR, which starts both):
//   one store        latency of one 5000-sample measurement (median, p99)
//   four stations    stores per second with four drivers storing at once for
//                    the same two people, for a fixed time; the conflicts the
//                    driver retried; afterwards the rows and numbers checked,
//                    and every store reported as stored found by its key.
//                    On the cluster twice: every station on the first node of
//                    the list, and the stations spread over the three nodes
//   node death       (cluster) SIGKILL of the node a driver storing every
//                    100 ms is connected to, time until its next store
//                    succeeds; the node started again before the next death
// A store that fails is run again with the same record, as the outbox retry
// would, so every record is stored once in the end.
//   bench_ward_store single|cluster [--stores N] [--seconds S] [--deaths K] [--log FILE [--log-level L]]
// (the log file takes the driver's lines from L up, default warn: info has a line per store).
// The server is the one in STATION_TEST_DB_STATE (a cluster's folder for
// `cluster`). Exits with 3 when a check or a death went wrong.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <signal.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "bench/five_thousand_samples.h"
#include "db/db_driver.h"
#include "db/m_values_codec.h"
#include "tests/support/galera_cluster.h"
#include "tests/support/test_db.h"

namespace {

using steady = std::chrono::steady_clock;

// A record whose store failed this often in a row is reported as unsettled.
constexpr int settle_attempts = 20;

// Set by whatever went wrong (a check, a death with no next store): the program then fails.
bool run_failed = false;

void complain(const std::string& text) {
    std::fprintf(stderr, "bench_ward_store - %s\n", text.c_str());
    run_failed = true;
}

double ms_since(steady::time_point from, steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Counts the driver's log lines that matter here, and notes when it last reconnected.
class driver_line_counter : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::atomic<int> refusals{0}, reconnects{0};
    std::atomic<steady::rep> last_reconnect{0};  // steady clock ticks

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        if (text.find("refused the statement for now") != std::string_view::npos) ++refusals;
        if (text.find("reconnected, running the query again") != std::string_view::npos) {
            ++reconnects;
            last_reconnect = steady::now().time_since_epoch().count();
        }
    }
    void flush_() override {}
};

std::shared_ptr<driver_line_counter> counter = std::make_shared<driver_line_counter>();

struct counts {
    int refusals, reconnects;
};
counts count_now() { return {counter->refusals.load(), counter->reconnects.load()}; }
counts since(const counts& before) {
    const counts now = count_now();
    return {now.refusals - before.refusals, now.reconnects - before.reconnects};
}

// Stores `m` as a new record, again with the same record after a failure
// (the outbox's way: the key it kept finds a row an earlier attempt stored).
// Counts the failed attempts; false when it never succeeded.
bool store_until_stored(db_driver& db, measurement& m, int& failures) {
    m.insert_key = {};
    m.measurement_number = 0;
    for (int attempt = 0; attempt < settle_attempts; ++attempt) {
        if (db.insert_measurement(&m) == 0) return true;
        ++failures;
    }
    return false;
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// ---- the ward's tables, and what they hold afterwards

struct ward {
    db_driver_conf conf;
    std::vector<std::uint32_t> people;
};

std::optional<ward> fresh_ward(const db_driver_conf& conf) {
    ward w{conf, {}};
    db_driver db(&w.conf);
    if (!db.is_open() || db.run_sql_script("DROP TABLE IF EXISTS vg_users, vg_measurements;" + schema_text()) != 0) {
        complain("no fresh tables: " + db.connect_error());
        return std::nullopt;
    }
    for (const char* name : {"ward-a", "ward-b"}) {
        user_cont u;
        u.username = name;
        u.name = "Ward";
        u.lastname = name;
        u.date_of_birth.tm_year = 80;
        u.date_of_birth.tm_mday = 1;
        if (db.insert_user(&u, "Ward-Pass1") != 0) {
            complain("could not register the ward's people");
            return std::nullopt;
        }
    }
    // A cluster spaces its auto-increment ids by its size: ask, not assume.
    std::vector<unsigned long> ids;
    if (db.query_user_ids(ids) != 0 || ids.size() != 2) {
        complain("the ward's people are not there");
        return std::nullopt;
    }
    for (unsigned long id : ids) w.people.push_back(static_cast<std::uint32_t>(id));
    return w;
}

// Nothing lost or doubled: the rows are the stores that succeeded, each
// person's numbers run from 1 without a gap or a repeat, the count is the
// highest number, and every row holds the 5000 samples.
std::string check_rows(const ward& w, long long stored) {
    const long long blob_size = static_cast<long long>(encode_m_values(five_thousand_samples(0).values).size());
    db_driver_conf conf = w.conf;
    db_driver db(&conf);
    long long rows = 0;
    std::string verdict;
    for (std::uint32_t person : w.people) {
        std::vector<std::vector<long long>> result;
        const std::string id = std::to_string(person);
        if (db.run_plain("check_rows",
                         "SELECT COUNT(*), COUNT(DISTINCT measurement_number), COALESCE(MAX(measurement_number), 0), "
                         "COALESCE(MIN(LENGTH(m_values)), 0), COALESCE(MAX(LENGTH(m_values)), 0) "
                         "FROM vg_measurements WHERE measuree_id = " +
                             id + "; SELECT measure_count FROM vg_users WHERE id = " + id,
                         &result) != 0 ||
            result.size() != 2 || result[0].size() != 5 || result[1].size() != 1) {
            run_failed = true;
            return "check failed";
        }
        const long long count = result[0][0], distinct = result[0][1], highest = result[0][2];
        rows += count;
        if (distinct != count || highest != count || result[1][0] != highest)
            verdict += " person " + id + ": " + std::to_string(count) + " rows, " + std::to_string(distinct) +
                       " numbers, highest " + std::to_string(highest) + ", count " + std::to_string(result[1][0]) + ";";
        if (count > 0 && (result[0][3] != blob_size || result[0][4] != blob_size))
            verdict += " person " + id + ": samples of " + std::to_string(result[0][3]) + " to " +
                       std::to_string(result[0][4]) + " bytes;";
    }
    if (rows != stored) verdict += " " + std::to_string(rows) + " rows for " + std::to_string(stored) + " stores;";
    if (!verdict.empty()) {
        run_failed = true;
        return "WRONG:" + verdict;
    }
    return "ok (" + std::to_string(rows) + " rows of " + std::to_string(blob_size) +
           " bytes of samples, numbers 1..n each)";
}

// What a station was told it stored.
struct reported_store {
    std::uint32_t person;
    std::uint32_t number;
    measurement::insert_key_type key;
    // To find the store's lines in the log: when it ended, on which thread,
    // after how many failed attempts.
    std::chrono::system_clock::time_point when;
    std::size_t thread;
    int failed_attempts;
};

std::string hex_key(const measurement::insert_key_type& key) { return fmt::format("{:02X}", fmt::join(key, "")); }

// Every store reported as stored has its row, found by its key. A missing one
// is named with the number it was given and what holds that number.
std::string check_reported(const ward& w, const std::vector<reported_store>& reported) {
    db_driver_conf conf = w.conf;
    db_driver db(&conf);
    constexpr std::size_t chunk = 500;
    std::string missing;
    int missing_count = 0;
    auto found = [&](const std::vector<const reported_store*>& some, long long& rows) {
        std::string keys;
        for (const reported_store* r : some) keys += (keys.empty() ? "X'" : ", X'") + hex_key(r->key) + "'";
        std::vector<std::vector<long long>> result;
        if (db.run_plain("check_reported", "SELECT COUNT(*) FROM vg_measurements WHERE insert_key IN (" + keys + ")",
                         &result) != 0 ||
            result.size() != 1 || result[0].size() != 1)
            return false;
        rows = result[0][0];
        return true;
    };
    for (std::size_t from = 0; from < reported.size(); from += chunk) {
        std::vector<const reported_store*> some;
        for (std::size_t i = from; i < std::min(from + chunk, reported.size()); ++i) some.push_back(&reported[i]);
        long long rows = 0;
        if (!found(some, rows)) return "key check failed";
        if (rows == static_cast<long long>(some.size())) continue;
        for (const reported_store* r : some) {
            if (!found({r}, rows)) return "key check failed";
            if (rows != 0) continue;
            // The first few say enough.
            if (++missing_count > 10) continue;
            std::vector<std::vector<long long>> holder;
            db.run_plain("check_reported",
                         fmt::format("SELECT COUNT(*) FROM vg_measurements WHERE measuree_id = {0} AND "
                                     "measurement_number = {1}",
                                     r->person, r->number),
                         &holder);
            missing += fmt::format(
                " person {0} number {1} (key {2}; rows with that number: {3}; reported at {4:%H:%M:%S} by thread {5} "
                "after {6} failed attempts);",
                r->person, r->number, hex_key(r->key), holder.size() == 1 && holder[0].size() == 1 ? holder[0][0] : -1,
                r->when, r->thread, r->failed_attempts);
        }
    }
    if (missing_count == 0) return "ok (every reported store found by its key)";
    run_failed = true;
    return "WRONG: " + std::to_string(missing_count) +
           " reported stores have no row (the first 10 or fewer):" + missing;
}

// ---- one store

void one_store(const db_driver_conf& ward_conf, int stores) {
    const std::optional<ward> fresh = fresh_ward(ward_conf);
    if (!fresh) return;
    const ward& w = *fresh;
    db_driver_conf conf = w.conf;
    db_driver db(&conf);
    measurement m = five_thousand_samples(w.people[0]);
    int failures = 0;
    long long stored = 0;
    for (int i = 0; i < 5; ++i) stored += store_until_stored(db, m, failures) ? 1 : 0;  // warm-up: pages, plans
    std::vector<double> ms;
    for (int i = 0; i < stores; ++i) {
        const auto start = steady::now();
        if (!store_until_stored(db, m, failures)) {
            complain("a store failed " + std::to_string(settle_attempts) + " times in a row");
            break;
        }
        ms.push_back(ms_since(start, steady::now()));
        ++stored;
    }
    std::printf("  %-34s %5zu stores      median %7.2f ms   p99 %7.2f ms   max %7.2f ms   failed attempts %d\n",
                "one store (5000 samples)", ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0),
                failures);
    std::printf("  %-34s %s\n", "", check_rows(w, stored).c_str());
}

// ---- four stations

void four_stations(const db_driver_conf& ward_conf, const char* label, const std::vector<std::string>& host_lists,
                   int seconds) {
    const std::optional<ward> fresh = fresh_ward(ward_conf);
    if (!fresh) return;
    const ward& w = *fresh;
    constexpr std::size_t stations = 4;
    std::vector<db_driver_conf> confs(stations, w.conf);
    std::vector<std::unique_ptr<db_driver>> drivers;
    for (std::size_t s = 0; s < stations; ++s) {
        if (!host_lists.empty()) confs[s].host = host_lists[s % host_lists.size()];
        drivers.push_back(std::make_unique<db_driver>(&confs[s]));
        if (!drivers.back()->is_open()) {
            complain(std::string(label) + ": station " + std::to_string(s + 1) + " could not connect");
            return;
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<long long> stored{0}, failures{0}, unsettled{0};
    std::vector<std::vector<reported_store>> reported(stations);
    const counts before = count_now();
    const auto start = steady::now();
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < stations; ++s)
        threads.emplace_back([&, s] {
            std::vector<measurement> records;
            for (std::uint32_t person : w.people) records.push_back(five_thousand_samples(person));
            // Each station weighs the two people in turn, starting with a different one.
            for (std::size_t k = s; !stop.load(); ++k) {
                measurement& m = records[k % records.size()];
                int failed = 0;
                if (store_until_stored(*drivers[s], m, failed)) {
                    ++stored;
                    reported[s].push_back({m.measuree_id, m.measurement_number, m.insert_key,
                                           std::chrono::system_clock::now(), spdlog::details::os::thread_id(), failed});
                } else {
                    ++unsettled;
                }
                failures += failed;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed_s = ms_since(start, steady::now()) / 1000.0;
    const counts lines = since(before);
    drivers.clear();
    std::printf(
        "  %-34s %5lld stores %5.1f s   %7.1f stores/s   conflicts retried %d   failed attempts %lld   "
        "unsettled %lld\n",
        label, stored.load(), elapsed_s, static_cast<double>(stored.load()) / elapsed_s, lines.refusals,
        failures.load(), unsettled.load());
    std::printf("  %-34s %s\n", "", check_rows(w, stored.load()).c_str());
    std::vector<reported_store> all;
    for (const auto& station : reported) all.insert(all.end(), station.begin(), station.end());
    std::printf("  %-34s %s\n", "", check_reported(w, all).c_str());
}

// ---- node death

struct store_event {
    steady::time_point end;
    bool ok;
    unsigned port;  // of the host the driver is connected to after the store
};

// A station stores at a measuring run's pace at most. Stores as fast as they
// go can fill the redo log of the node that gives a copy of its data to the
// node started again faster than the copy reads it, and the copy fails.
constexpr auto death_store_interval = std::chrono::milliseconds(100);

// The pid the cluster script started node `node` with; 0 when there is none.
pid_t node_pid(const galera::cluster& cluster, int node) {
    std::ifstream file(cluster.folder() + "/node" + std::to_string(node) + "/mariadbd.pid");
    long pid = 0;
    return file >> pid && pid > 1 ? static_cast<pid_t>(pid) : 0;
}

bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    return !(stat >> pid_field >> name >> state) || state == "Z";
}

void node_deaths(const db_driver_conf& ward_conf, const galera::cluster& cluster, int deaths) {
    if (deaths <= 0) return;
    const std::optional<ward> fresh = fresh_ward(ward_conf);
    if (!fresh) return;
    const ward& w = *fresh;
    db_driver_conf conf = w.conf;
    db_driver db(&conf);
    if (!db.is_open()) return complain("node death: no connection");
    std::mutex events_lock;
    std::vector<store_event> events;
    std::atomic<bool> stop{false};
    long long stored = 0;
    std::thread station([&] {
        measurement m = five_thousand_samples(w.people[0]);
        // A failed record is tried again, also once the time is up, so that
        // the rows can be counted against the stores.
        bool pending = false;
        auto next_start = steady::now();
        for (int after_stop = 0; !stop.load() || pending;) {
            std::this_thread::sleep_until(next_start);
            next_start = steady::now() + death_store_interval;
            if (stop.load() && ++after_stop > settle_attempts) {
                complain("node death: the last record could not be stored");
                break;
            }
            if (!pending) {
                m.insert_key = {};
                m.measurement_number = 0;
            }
            const bool ok = db.insert_measurement(&m) == 0;
            pending = !ok;
            if (ok) ++stored;
            std::lock_guard<std::mutex> lock(events_lock);
            events.push_back({steady::now(), ok, db.current_host().port});
        }
    });
    // Waits until `ready` holds for the events so far, at most `limit`.
    auto wait_for = [&](auto ready, std::chrono::seconds limit) {
        const auto deadline = steady::now() + limit;
        while (steady::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(events_lock);
                if (ready(events)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };

    std::vector<double> gaps_ms;
    int failed_between = 0;
    const counts before = count_now();
    for (int round = 0; round < deaths; ++round) {
        std::size_t from = 0;
        {
            std::lock_guard<std::mutex> lock(events_lock);
            from = events.size();
        }
        // A few good stores first, so that the driver is settled on its node.
        unsigned port = 0;
        if (!wait_for(
                [&](const std::vector<store_event>& e) {
                    int ok = 0;
                    for (std::size_t i = from; i < e.size(); ++i) ok += e[i].ok ? 1 : 0;
                    if (ok < 3 || !e.back().ok) return false;
                    port = e.back().port;
                    return true;
                },
                std::chrono::seconds(60))) {
            complain("node death: no stores before the death");
            break;
        }
        const int node = cluster.node_at(port);
        const pid_t pid = node_pid(cluster, node);
        if (node == 0 || pid == 0) {
            complain("node death: no node at port " + std::to_string(port));
            break;
        }
        const auto death = steady::now();
        if (::kill(pid, SIGKILL) != 0) {
            complain("node death: kill of pid " + std::to_string(pid) + " failed");
            break;
        }
        std::optional<steady::time_point> next;
        int failed = 0;
        wait_for(
            [&](const std::vector<store_event>& e) {
                failed = 0;
                for (std::size_t i = from; i < e.size(); ++i) {
                    if (e[i].end <= death) continue;
                    if (!e[i].ok) ++failed;
                    if (e[i].ok && e[i].port != port) {
                        next = e[i].end;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(90));
        if (!next) {
            complain("node death: no store succeeded within 90 s of node " + std::to_string(node) + "'s death");
            break;
        }
        failed_between += failed;
        gaps_ms.push_back(ms_since(death, *next));
        const steady::time_point reconnected{steady::duration{counter->last_reconnect.load()}};
        const std::string reconnect_text =
            reconnected > death ? "reconnected after " + fmt::format("{:.1f}", ms_since(death, reconnected)) + " ms"
                                : "no reconnect logged";
        std::printf("  %-34s node %d: next store after %7.1f ms (%s)\n", round == 0 ? "node death (SIGKILL)" : "", node,
                    gaps_ms.back(), reconnect_text.c_str());
        while (!gone(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto started = cluster.start(node); !started) {
            complain(std::string("node death: ") + started.message());
            break;
        }
    }
    stop = true;
    station.join();
    const counts lines = since(before);
    std::printf(
        "  %-34s %5zu deaths      median %7.1f ms   max %7.1f ms   failed stores meanwhile %d   "
        "reconnects %d   conflicts retried %d\n",
        "", gaps_ms.size(), percentile(gaps_ms, 0.5), percentile(gaps_ms, 1.0), failed_between, lines.reconnects,
        lines.refusals);
    std::printf("  %-34s %s\n", "", check_rows(w, stored).c_str());
}

struct options {
    bool cluster = false;
    int stores = 300;
    int seconds = 10;
    int deaths = 4;
    std::string log;
    spdlog::level::level_enum log_level = spdlog::level::warn;
};

std::optional<options> read_options(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    options o;
    const std::string what = argv[1];
    if (what != "single" && what != "cluster") return std::nullopt;
    o.cluster = what == "cluster";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--log")
            o.log = value;
        else if (name == "--log-level")
            o.log_level = spdlog::level::from_str(value);
        else if (name == "--stores")
            o.stores = std::atoi(value.c_str());
        else if (name == "--seconds")
            o.seconds = std::atoi(value.c_str());
        else if (name == "--deaths")
            o.deaths = std::atoi(value.c_str());
        else
            return std::nullopt;
    }
    if (argc % 2 != 0) return std::nullopt;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<options> opt = read_options(argc, argv);
    if (!opt) {
        complain(
            "usage: bench_ward_store single|cluster [--stores N] [--seconds S] [--deaths K] [--log FILE "
            "[--log-level L]]");
        return 2;
    }
    // The driver's lines are counted, and kept in the file when one is given;
    // none reach the terminal, where the table goes.
    std::vector<spdlog::sink_ptr> sinks{counter};
    if (!opt->log.empty()) {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(opt->log));
        // The thread names the station a line came from.
        sinks.back()->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [thread %t] %v");
    }
    auto logger = std::make_shared<spdlog::logger>("bench_ward_store", sinks.begin(), sinks.end());
    logger->set_level(std::min(opt->log_level, spdlog::level::warn));
    spdlog::set_default_logger(logger);

    test_db_settings settings;
    try {
        settings = load_test_db_settings();
    } catch (const std::exception& e) {
        complain(e.what());
        return 1;
    }
    // Every figure on tables of its own, so that its rows can be checked alone.
    const db_driver_conf w = station_db_conf(settings);

    std::printf("%s: %s\n", opt->cluster ? "three-node cluster" : "single server", settings.host.c_str());
    one_store(w, opt->stores);
    if (!opt->cluster) {
        four_stations(w, "four stations, two people", {}, opt->seconds);
        return run_failed ? 3 : 0;
    }
    const galera::cluster cluster(settings.state_dir);
    const std::string all_on_first = cluster.hosts({1, 2, 3});
    four_stations(w, "four stations, all on node 1", {all_on_first}, opt->seconds);
    four_stations(w, "four stations, spread on 3 nodes",
                  {all_on_first, cluster.hosts({2, 3, 1}), cluster.hosts({3, 1, 2})}, opt->seconds);
    node_deaths(w, cluster, opt->deaths);
    return run_failed ? 3 : 0;
}
