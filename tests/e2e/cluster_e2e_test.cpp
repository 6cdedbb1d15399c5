#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/galera_cluster.h"

namespace {

using namespace e2e;

// Stations on a three-node Galera cluster of this binary's own, which the
// tests kill node by node and stop as a whole.
[[maybe_unused]] const auto* const cluster_env = ::testing::AddGlobalTestEnvironment(new galera::cluster_environment);

class stations_on_the_cluster : public station_at_the_desk {
protected:
    // The next test finds the cluster whole, whatever this one stopped or
    // killed (node 1 first: it is the one the cluster may start from).
    void TearDown() override {
        for (int node = 1; node <= galera::node_count; ++node) EXPECT_TRUE(nodes_.start(node));
        station_at_the_desk::TearDown();
    }

    // The configuration of a station in `folder` whose host setting lists the
    // cluster's `nodes` in this order.
    void write_config_for(const std::string& folder, const std::vector<int>& nodes,
                          const std::string& extra_database_keys = "") const {
        write_config(folder, extra_database_keys);
        const std::string path = folder + "/app_config.conf";
        const std::string text = read_file(path);
        std::ofstream(path) << std::regex_replace(text, std::regex("\nhost = .*"), "\nhost = " + nodes_.hosts(nodes));
    }

    // The node the driven station connected to last, from its log.
    int node_in_use() const {
        const std::string output = station->output();
        const std::regex connected(R"(Connected to 127\.0\.0\.1:([0-9]+)\.)");
        int node = 0;
        for (std::sregex_iterator it(output.begin(), output.end(), connected), end; it != end; ++it)
            node = nodes_.node_at(static_cast<unsigned>(std::stoul((*it)[1])));
        return node;
    }
    std::size_t connects() const {
        const std::string output = station->output(), line = "db_driver.cpp - Connected to ";
        std::size_t count = 0;
        for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++count;
        return count;
    }

    // Moves the focus onto the button `caption` of screen 2, not pressing it.
    void aim_at(const std::string& caption) {
        // After a run the focus may sit below the button.
        for (int i = 0; i < 4 && text().find("[" + caption + "]") == std::string::npos; ++i) press("A");
        ASSERT_NO_FATAL_FAILURE(focus("[" + caption + "]"));
    }

    static std::string patient_rows(const std::string& columns, const std::string& rest = "") {
        return "SELECT " + columns +
               " FROM vg_measurements m JOIN vg_users u ON u.id = m.measuree_id WHERE u.username = 'patient1'" + rest;
    }
    void quit() {
        EXPECT_EQ(ctl->send("quit"), "ok");
        EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
    }

    galera::cluster nodes_ = galera::cluster::of_this_binary();
};

// Two stations, each with the nodes listed in another order, weigh one person
// at the same moment: a single run on each, then a continuous run on each
// during which the node one of them uses dies; it rejoins later. Every
// weighing ends on every node once, under a number of its own.
TEST_F(stations_on_the_cluster, two_stations_weigh_one_person_while_the_node_of_one_dies) {
    write_config_for(dir.path(), {2, 3, 1});
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(70000));
    other_desk second;
    write_config_for(second.dir.path(), {3, 1, 2});
    switch_to(second);
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(75000));
    switch_to(second);

    // A single run on each, started together.
    std::size_t runs_before[2];
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        ASSERT_NO_FATAL_FAILURE(aim_at("Start measurement"));
        if (desk == 1) switch_to(second);
    }
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        runs_before[desk] = runs_started();
        press("#");
        if (desk == 1) switch_to(second);
    }
    for (int desk = 0; desk < 2; ++desk) {
        SCOPED_TRACE(desk);
        if (desk == 1) switch_to(second);
        ASSERT_NO_FATAL_FAILURE(wait_for_run_start(runs_before[desk]));
        ASSERT_TRUE(reached({{"measuring", "0"}, {"pending", "0"}}));
        if (desk == 1) switch_to(second);
    }

    // A continuous run on each, started together.
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        ASSERT_NO_FATAL_FAILURE(aim_at("Start continuous measurement"));
        if (desk == 1) switch_to(second);
    }
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        press("#");
        if (desk == 1) switch_to(second);
    }
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        ASSERT_TRUE(reached({{"measuring", "1"}}));
        if (desk == 1) switch_to(second);
    }

    // The first station's node dies under its run (a part is stored when the
    // run ends, or after 5000 samples): the part goes through the next node
    // of its list.
    const int doomed = node_in_use();
    ASSERT_NE(doomed, 0) << "no connect logged\n" << station->output();
    const std::size_t connects_before = connects();
    ASSERT_TRUE(nodes_.kill(doomed));
    // The hash key ends both runs; every part is stored, none waits.
    for (int desk = 0; desk < 2; ++desk) {
        if (desk == 1) switch_to(second);
        press("#");
        if (desk == 1) switch_to(second);
    }
    for (int desk = 0; desk < 2; ++desk) {
        SCOPED_TRACE(desk);
        if (desk == 1) switch_to(second);
        EXPECT_TRUE(reached({{"measuring", "0"}}));
        // A part the cluster did not take while it was missing a node waits
        // in the outbox for the retry.
        const status seen = wait_until({{"pending", "0"}, {"held", "0"}}, 120s);
        EXPECT_EQ(seen.at("pending"), "0");
        EXPECT_EQ(seen.at("held"), "0");
        if (desk == 1) switch_to(second);
    }
    EXPECT_GT(connects(), connects_before) << station->output();
    EXPECT_NE(node_in_use(), doomed);
    ASSERT_TRUE(nodes_.start(doomed));  // rejoins, and catches up on what it missed

    // On every node the same rows: four weighings numbered 1 to 4, two of 70
    // and two of 75 kg, each weighing's parts numbered 1 up without a gap and
    // of one weight, and the person's count 4.
    const std::string every_row = patient_rows(
        "GROUP_CONCAT(CONCAT(measurement_number, ':', measurement_part, ':', "
        "ROUND(all_val_median / 1000)) ORDER BY measurement_number, measurement_part)");
    const std::string on_node_1 = nodes_.scalar(1, every_row);
    for (int node = 1; node <= galera::node_count; ++node) {
        SCOPED_TRACE(node);
        EXPECT_EQ(nodes_.scalar(node, every_row), on_node_1);
        EXPECT_EQ(nodes_.scalar(node, "SELECT GROUP_CONCAT(weight ORDER BY weight) FROM (" +
                                          patient_rows("measurement_number, COUNT(*) AS parts, MAX(measurement_part) "
                                                       "AS last_part, MIN(ROUND(all_val_median / 1000)) AS weight, "
                                                       "COUNT(DISTINCT ROUND(all_val_median / 1000)) AS weights",
                                                       " GROUP BY measurement_number") +
                                          ") w WHERE parts = last_part AND weights = 1"),
                  "70,70,75,75")
            << on_node_1;
        EXPECT_EQ(nodes_.scalar(node, patient_rows("GROUP_CONCAT(DISTINCT measurement_number ORDER BY "
                                                   "measurement_number)")),
                  "1,2,3,4");
        EXPECT_EQ(nodes_.scalar(node, "SELECT measure_count FROM vg_users WHERE username = 'patient1'"), "4");
    }
    quit();
    switch_to(second);
    quit();
    switch_to(second);
}

// With no node answering, a station told to wait for its database starts,
// says it waits, and comes up once a node is back.
TEST_F(stations_on_the_cluster, a_station_waiting_for_the_cluster_comes_up_when_a_node_starts) {
    ASSERT_TRUE(nodes_.stop_all());
    // Node 1 stopped last, so the cluster starts again from it: the station
    // finds it behind the two nodes that stay down.
    write_config_for(dir.path(), {3, 2, 1}, "wait_at_start = yes\n");
    ASSERT_NO_FATAL_FAILURE(start_station());
    EXPECT_TRUE(reached({{"db", "waiting"}, {"screen", "0"}}));
    EXPECT_NE(text().find("Waiting for the database"), std::string::npos) << text();

    ASSERT_TRUE(nodes_.start(1));
    EXPECT_TRUE(reached({{"db", "up"}, {"screen", "1"}}));
    EXPECT_EQ(node_in_use(), 1);
    // The station it came up as works on the cluster: a nurse logs in by card.
    send_ok("tap 1A2B3C4D");
    EXPECT_TRUE(reached({{"user", "nurse"}}));
    quit();
}

}  // namespace
