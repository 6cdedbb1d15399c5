#pragma once
#include <gtest/gtest.h>
#include <mysql.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// A three-node MariaDB Galera cluster on loopback (tests/support/galera_cluster.sh),
// its nodes numbered 1 to 3. The fixtures of the desk find it through
// STATION_TEST_DB_STATE as they find a single server: its connection file
// names all three nodes as the host, node 1 first.
namespace galera {

inline constexpr int node_count = 3;

// One node's own connection, as station_test over TCP. With causal reads a
// read waits until the node has applied every write the cluster committed
// before it, so a check sees what any node stored; without them the node
// answers from what it holds.
class node_connection {
public:
    explicit node_connection(unsigned port, bool causal_reads = true) : handle(mysql_init(nullptr)) {
        mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(handle.get(), "127.0.0.1", "station_test", "station-test-pw", "vagora_test", port,
                                nullptr, 0)) {
            error = mysql_error(handle.get());
            handle.reset();
            return;
        }
        if (causal_reads) exec("SET SESSION wsrep_sync_wait = 1");
    }
    bool connected() const { return handle != nullptr; }
    // Why the connect or the last statement failed.
    const std::string& last_error() const { return error; }

    bool exec(const std::string& sql) {
        if (!handle) return false;
        if (mysql_real_query(handle.get(), sql.data(), sql.size()) != 0) {
            error = sql + ": " + mysql_error(handle.get());
            return false;
        }
        if (MYSQL_RES* result = mysql_store_result(handle.get())) mysql_free_result(result);
        return true;
    }
    // First column of the first row of `sql`: "NULL", "<no row>", or "<error: ...>".
    std::string scalar(const std::string& sql) {
        if (!handle) return "<error: " + error + ">";
        if (mysql_real_query(handle.get(), sql.data(), sql.size()) != 0) {
            error = sql + ": " + mysql_error(handle.get());
            return "<error: " + error + ">";
        }
        MYSQL_RES* result = mysql_store_result(handle.get());
        std::string value = "<no row>";
        if (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr)
            value = row[0] ? std::string(row[0], mysql_fetch_lengths(result)[0]) : "NULL";
        if (result) mysql_free_result(result);
        return value;
    }

private:
    struct closer {
        void operator()(MYSQL* m) const { mysql_close(m); }
    };
    std::unique_ptr<MYSQL, closer> handle;
    std::string error;
};

// The cluster in `state` (the folder galera_cluster.sh start was given):
// its nodes' ports, and a node killed, stopped or started again by its pid.
class cluster {
public:
    explicit cluster(std::string state_) : state(std::move(state_)) {
        std::ifstream file(state + "/connection");
        for (std::string line; std::getline(file, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    // The cluster the test binary's environment started.
    static cluster of_this_binary() {
        const char* state = std::getenv("STATION_TEST_DB_STATE");
        return cluster(state ? state : "");
    }

    unsigned port(int node) const {
        const auto it = fields.find("port" + std::to_string(node));
        return it == fields.end() ? 0 : static_cast<unsigned>(std::stoul(it->second));
    }
    // The node listening on `port`; 0 for none.
    int node_at(unsigned port_) const {
        for (int node = 1; node <= node_count; ++node)
            if (port(node) == port_) return node;
        return 0;
    }
    // "127.0.0.1:P,127.0.0.1:Q,..." of `nodes` in this order, for a host setting.
    std::string hosts(const std::vector<int>& nodes) const {
        std::string list;
        for (int node : nodes)
            list += (list.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port(node));
        return list;
    }

    // A node dying: SIGKILL by its pid.
    ::testing::AssertionResult kill(int node) const { return run("kill " + std::to_string(node)); }
    // A node shut down in order.
    ::testing::AssertionResult stop(int node) const { return run("stop-node " + std::to_string(node)); }
    // Starts a node again and waits until it has rejoined and is synced; with
    // no other node running it starts the cluster anew.
    ::testing::AssertionResult start(int node) const { return run("start-node " + std::to_string(node)); }
    ::testing::AssertionResult start_all() const { return run("start"); }
    ::testing::AssertionResult stop_all() const { return run("stop"); }

    // First column of the first row of `sql` on `node`, read causally.
    std::string scalar(int node, const std::string& sql) const { return node_connection(port(node)).scalar(sql); }

    const std::string& folder() const { return state; }

private:
    // `command` is the script's verb and node, if any; the folder comes last.
    ::testing::AssertionResult run(const std::string& command) const {
        const char* source = std::getenv("STATION_SOURCE_DIR");
        const std::string log = state + "-script.log";
        const std::string line = std::string(source ? source : ".") + "/tests/support/galera_cluster.sh " + command +
                                 " '" + state + "' >'" + log + "' 2>&1";
        if (std::system(line.c_str()) == 0) return ::testing::AssertionSuccess();
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        return ::testing::AssertionFailure() << "galera_cluster.sh " << command << " failed:\n" << text.str();
    }

    std::string state;
    std::map<std::string, std::string> fields;
};

// Starts the cluster in a temporary folder for one test binary and stops it
// at the end; the fixtures find it through STATION_TEST_DB_STATE.
class cluster_environment : public ::testing::Environment {
public:
    void SetUp() override {
        state = folder.path() + "/cluster";
        setenv("STATION_TEST_DB_STATE", state.c_str(), 1);
        // The free ports the script picks can be taken by another program
        // before the nodes bind them (the suite runs tests side by side): a
        // failed start is tried again.
        ::testing::AssertionResult started = ::testing::AssertionFailure();
        for (int attempt = 0; attempt < 2 && !started; ++attempt) started = cluster(state).start_all();
        ASSERT_TRUE(started) << "the test binary's cluster did not start";
    }
    void TearDown() override { cluster(state).stop_all(); }

private:
    temp_dir folder;
    std::string state;
};

}  // namespace galera
