#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "tests/support/case_name.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/galera_cluster.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_people.h"

namespace {

using namespace std::chrono_literals;

// The driver on a three-node Galera cluster of this binary's own, which the
// tests pause and kill node by node.
[[maybe_unused]] const auto* const cluster_env = ::testing::AddGlobalTestEnvironment(new galera::cluster_environment);

tm noon() {
    tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
}

// A weighing of `person` that takes the next number when stored.
measurement weighing_of(unsigned long person, double grams) {
    measurement m;
    m.measurement_number = 0;
    m.measurement_part = 1;
    m.measuree_id = static_cast<std::uint32_t>(person);
    m.measurer_id = static_cast<std::uint32_t>(person);
    m.measuring_length = 1000000;
    m.measuring_start = noon();
    m.measuring_end = noon();
    m.value_length = 8;
    m.values = {grams, grams};
    m.value_count = 2;
    m.x_val_median = m.x_val_avg = m.all_val_median = m.all_val_avg = grams;
    return m;
}

// Fresh tables (made through node 1, the first of the host list) and a patient.
class on_the_cluster : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        patient = add_test_person(*db, test_patient);
    }

    // A driver whose host setting lists `nodes` in this order.
    std::unique_ptr<db_driver> driver_on(const std::vector<int>& nodes) const {
        db_driver_conf conf = station_db_conf(settings);
        conf.host = nodes_.hosts(nodes);
        // After a node dies the others hold commits until they have agreed
        // it is gone (several seconds); the tests are not about the timeout.
        conf.query_timeout = 60;
        return std::make_unique<db_driver>(&conf);
    }
    // The node a driver is connected to.
    int node_of(const db_driver& driver) const { return nodes_.node_at(driver.current_host().port); }

    // Every weighing of the patient on `node`: "rows distinct-numbers max-number count".
    std::string tally_on(int node) const {
        return nodes_.scalar(node,
                             "SELECT CONCAT(COUNT(*), ' ', COUNT(DISTINCT measurement_number), ' ', "
                             "MAX(measurement_number), ' ', (SELECT measure_count FROM vg_users WHERE id = " +
                                 std::to_string(patient) +
                                 ")) FROM vg_measurements WHERE measuree_id = " + std::to_string(patient));
    }

    galera::cluster nodes_ = galera::cluster::of_this_binary();
    unsigned long patient = 0;
};

// station-db init through one node: the schema is on every node.
TEST_F(on_the_cluster, init_through_one_node_makes_the_tables_on_every_node) {
    exec("DROP TABLE vg_users, vg_measurements, vg_login_failures");
    temp_dir dir;
    const std::string conf =
        dir.write("station.conf", "[database]\nhost = 127.0.0.1\nport = " + std::to_string(nodes_.port(2)) +
                                      "\nuser = " + settings.user + "\npassword = " + settings.password +
                                      "\ndatabase = " + settings.database + "\n");
    child_process init(STATION_DB_BINARY, {"-c", conf, "init"}, dir.path());
    ASSERT_EQ(init.wait_exit(120s), 0) << init.output();
    for (int node : {1, 3}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(nodes_.scalar(node,
                                "SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM information_schema.tables "
                                "WHERE table_schema = DATABASE() AND table_name LIKE 'vg\\_%'"),
                  "vg_login_failures,vg_measurements,vg_users");
    }
}

// A weighing stored through one node is read at once through another, even
// while that node has not yet applied it: the node is paused (a global read
// lock stops its replication applier), so a read that does not wait for the
// cluster's last commit sees the old state.
struct read_after_write_case {
    const char* name;
    int writer, reader;
};

class reading_another_node : public on_the_cluster, public ::testing::WithParamInterface<read_after_write_case> {};

TEST_P(reading_another_node, sees_the_weighing_the_other_node_just_stored) {
    const read_after_write_case& c = GetParam();
    auto writer = driver_on({c.writer});
    auto reader = driver_on({c.reader});
    ASSERT_TRUE(writer->is_open());
    ASSERT_TRUE(reader->is_open());

    galera::node_connection pause(nodes_.port(c.reader), false);
    ASSERT_TRUE(pause.connected()) << pause.last_error();
    ASSERT_TRUE(pause.exec("FLUSH TABLES WITH READ LOCK")) << pause.last_error();
    measurement m = weighing_of(patient, 70000);
    ASSERT_EQ(writer->insert_measurement(&m), 0);
    ASSERT_EQ(m.measurement_number, 1u);

    user_cont seen;
    seen.id = patient;
    std::atomic<bool> done{false};
    auto reading = std::async(std::launch::async, [&] {
        const int headers = reader->query_measurement_headers(&seen);
        const int count = reader->query_user_data(&seen, test_patient.username, nullptr, 0);
        done = true;
        return headers == 0 && count == 0;
    });
    // The read either came back (with whatever the paused node held) or waits
    // for the node to catch up; either way the node is let go then.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < deadline &&
           pause.scalar("SELECT COUNT(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND "
                        "user = 'station_test' AND info LIKE '%vg_measurements%'") == "0")
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(pause.exec("UNLOCK TABLES")) << pause.last_error();
    ASSERT_TRUE(reading.get());
    ASSERT_EQ(seen.measurement_headers.size(), 1u);
    EXPECT_EQ(seen.measurement_headers[0]->measurement_number, 1u);
    EXPECT_EQ(seen.measure_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(cases, reading_another_node,
                         ::testing::Values(read_after_write_case{"node_1_then_node_2", 1, 2},
                                           read_after_write_case{"node_3_then_node_1", 3, 1}),
                         case_name<read_after_write_case>);

// Two stations on two nodes store for one person at the same moment, many
// times: each commit that loses the cluster's certification to the other
// (1213) is run again, so every weighing is stored with a number of its own.
TEST_F(on_the_cluster, concurrent_stores_on_two_nodes_give_every_weighing_its_own_number) {
    auto first = driver_on({1});
    auto second = driver_on({2});
    ASSERT_TRUE(first->is_open());
    ASSERT_TRUE(second->is_open());
    const auto conflicts_so_far = [&] {
        long total = 0;
        for (int node : {1, 2})
            for (const char* counter : {"wsrep_local_cert_failures", "wsrep_local_bf_aborts"})
                total +=
                    std::stol(galera::node_connection(nodes_.port(node), false)
                                  .scalar(std::string("SELECT VARIABLE_VALUE FROM information_schema.global_status "
                                                      "WHERE VARIABLE_NAME = '") +
                                          counter + "'"));
        return total;
    };
    const long conflicts_before = conflicts_so_far();

    constexpr int rounds = 25;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        const auto store = [&](db_driver& driver, double grams) {
            measurement m = weighing_of(patient, grams);
            start.wait();
            return driver.insert_measurement(&m);
        };
        auto a = std::async(std::launch::async, store, std::ref(*first), 70000.0);
        auto b = std::async(std::launch::async, store, std::ref(*second), 75000.0);
        go.set_value();
        failed += (a.get() != 0) + (b.get() != 0);
    }
    EXPECT_EQ(failed, 0);
    const std::string all = std::to_string(2 * rounds);
    for (int node = 1; node <= galera::node_count; ++node)
        EXPECT_EQ(tally_on(node), all + " " + all + " " + all + " " + all) << "node " << node;
    EXPECT_GT(conflicts_so_far(), conflicts_before) << "no store met a conflict: the retry went untried";
}

// Two stations on two nodes count a wrong password for one name at the same
// moment: a count that lost the cluster's certification is run again, so no
// failure is lost, and a lock made through one node holds on every other.
TEST_F(on_the_cluster, failed_logins_counted_on_two_nodes_at_once_are_all_counted) {
    auto first = driver_on({1});
    auto second = driver_on({2});
    ASSERT_TRUE(first->is_open());
    ASSERT_TRUE(second->is_open());
    constexpr int names = 10;
    int failed = 0;
    for (int n = 0; n < names; ++n) {
        const std::string name = "guess" + std::to_string(n);
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        const auto count = [&](db_driver& driver) {
            db_driver::login_failure counted;
            start.wait();
            return driver.record_login_failure(name.c_str(), counted);
        };
        auto a = std::async(std::launch::async, count, std::ref(*first));
        auto b = std::async(std::launch::async, count, std::ref(*second));
        go.set_value();
        failed += (a.get() != 0) + (b.get() != 0);
    }
    EXPECT_EQ(failed, 0);
    for (int node = 1; node <= galera::node_count; ++node)
        EXPECT_EQ(nodes_.scalar(node, "SELECT CONCAT(COUNT(*), ' ', SUM(failures)) FROM vg_login_failures"),
                  std::to_string(names) + " " + std::to_string(2 * names))
            << "node " << node;

    db_driver::login_failure counted;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first->record_login_failure("guess0", counted), 0);
    EXPECT_TRUE(counted.locked_now);
    auto third = driver_on({3});
    double seconds_left = 0;
    ASSERT_EQ(third->query_login_lock("guess0", seconds_left), 0);
    EXPECT_GT(seconds_left, 30);
}

// A node dies: a driver whose list starts with it connects to the next, and
// a driver that was on it moves on through the list at its next query.
struct failover_case {
    const char* name;
    std::vector<int> hosts;
    bool killed_before_connect;
    int expected_node;
};

class a_node_dies : public on_the_cluster, public ::testing::WithParamInterface<failover_case> {
protected:
    void TearDown() override {
        if (killed) EXPECT_TRUE(nodes_.start(killed));
        on_the_cluster::TearDown();
    }
    void kill(int node) {
        ASSERT_TRUE(nodes_.kill(node));
        killed = node;
    }
    int killed = 0;
};

TEST_P(a_node_dies, the_driver_connects_to_the_next_node_of_its_list) {
    const failover_case& c = GetParam();
    const int doomed = c.hosts.front();
    // The fixture's own connections are on node 1, which none of the cases kills.
    ASSERT_NE(doomed, 1);
    log_capture log;
    std::unique_ptr<db_driver> driver;
    if (c.killed_before_connect) {
        ASSERT_NO_FATAL_FAILURE(kill(doomed));
        driver = driver_on(c.hosts);
    } else {
        driver = driver_on(c.hosts);
        ASSERT_EQ(node_of(*driver), doomed);
        ASSERT_NO_FATAL_FAILURE(kill(doomed));
    }
    ASSERT_TRUE(driver->is_open()) << driver->connect_error();

    measurement m = weighing_of(patient, 70000);
    ASSERT_EQ(driver->insert_measurement(&m), 0);
    EXPECT_EQ(node_of(*driver), c.expected_node);
    EXPECT_TRUE(log.contains(spdlog::level::info, "db_driver.cpp - Connected to 127.0.0.1:" +
                                                      std::to_string(nodes_.port(c.expected_node)) + "."))
        << "no connect logged to node " << c.expected_node;
    EXPECT_EQ(tally_on(1), "1 1 1 1");
}

INSTANTIATE_TEST_SUITE_P(cases, a_node_dies,
                         ::testing::Values(failover_case{"dead_before_the_connect", {3, 1, 2}, true, 1},
                                           failover_case{"dead_under_a_connected_driver", {2, 3, 1}, false, 3}),
                         case_name<failover_case>);

}  // namespace
