#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "db/db_link.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on: a connect there is refused at once,
// as it is to a cluster node that died.
unsigned int dead_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class host_list : public db_test {
protected:
    // The test server's settings with `hosts` as the host setting; LIVE and
    // DEAD stand for the server's port and one nobody answers on.
    std::string ports_in(std::string text) const {
        for (const auto& [field, port] : {std::pair<std::string, unsigned int>{"LIVE", settings.port}, {"DEAD", dead}})
            for (auto at = text.find(field); at != std::string::npos; at = text.find(field))
                text.replace(at, field.size(), std::to_string(port));
        return text;
    }
    db_driver_conf with_hosts(const std::string& hosts) const {
        db_driver_conf conf = station_db_conf(settings);
        conf.host = ports_in(hosts);
        conf.link = link;
        return conf;
    }
    const unsigned int dead = dead_port();
    std::shared_ptr<db_link> link = std::make_shared<db_link>();
};

struct connect_case {
    const char* hosts;
    bool connects;
    const char* error;  // part of the connect error when it does not
};

class connecting_through : public host_list, public ::testing::WithParamInterface<connect_case> {};

TEST_P(connecting_through, the_list_reaches_the_first_host_that_answers) {
    db_driver_conf conf = with_hosts(GetParam().hosts);
    db_driver driver(&conf);
    ASSERT_EQ(driver.is_open(), GetParam().connects) << driver.connect_error();
    if (GetParam().connects) {
        EXPECT_EQ(driver.current_host().port, settings.port);
        EXPECT_EQ(driver.is_username_available("nobody"), 0);
        EXPECT_EQ(link->now(), db_link::state::up);
    } else {
        // Each host of a list is named with its reason; a station that never connected is still waiting.
        EXPECT_NE(driver.connect_error().find(ports_in(GetParam().error)), std::string::npos) << driver.connect_error();
        EXPECT_EQ(link->now(), db_link::state::waiting);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, connecting_through,
    ::testing::Values(connect_case{"127.0.0.1:LIVE", true, ""},
                      // A dead first node, and spaces after the comma.
                      connect_case{"127.0.0.1:DEAD,  127.0.0.1:LIVE", true, ""},
                      connect_case{"127.0.0.1:DEAD, 127.0.0.1:DEAD, 127.0.0.1:LIVE", true, ""},
                      connect_case{"127.0.0.1:DEAD", false, "Can't connect"},
                      connect_case{"127.0.0.1:DEAD, 127.0.0.1:DEAD", false, "127.0.0.1:DEAD: Can't connect"},
                      // A list the driver cannot read connects nowhere.
                      connect_case{"127.0.0.1:LIVE,,127.0.0.1:DEAD", false, "entry 2 (\"\") is an empty entry"}));

// A connection killed under the driver (its node gone) is made again through
// the list: the lost host last, so a dead one after it is passed over.
TEST_F(host_list, a_lost_connection_is_made_again_through_the_list) {
    db_driver_conf conf = with_hosts("127.0.0.1:LIVE, 127.0.0.1:DEAD");
    db_driver driver(&conf);
    ASSERT_TRUE(driver.is_open()) << driver.connect_error();
    exec("KILL CONNECTION " + std::to_string(mysql_thread_id(driver.handle())));
    log_capture log;
    EXPECT_EQ(driver.is_username_available("nobody"), 0);
    EXPECT_EQ(driver.current_host().port, settings.port);
    EXPECT_EQ(link->now(), db_link::state::up);
}

// A store that meets a lock held elsewhere (another node's transaction on a
// cluster, or a long one on one server) is run again on a fresh transaction.
class refused_for_now : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        tm birth{};
        birth.tm_year = 85;
        birth.tm_mday = 17;
        const tm none{};
        user_cont anna(0, nullptr, 0, "anna", "Anna", "Nowak", "", 0, none, none, none, birth);
        ASSERT_EQ(db->insert_user(&anna, "pw"), 0);
        anna_id = std::stoul(scalar("SELECT id FROM vg_users WHERE username = 'anna'"));
        // The lock wait is cut short so that the server refuses within a second.
        ASSERT_EQ(db->run_plain("test", "SET SESSION innodb_lock_wait_timeout = 1"), 0);
    }
    measurement weighing() const {
        measurement m;
        m.measuree_id = m.measurer_id = static_cast<std::uint32_t>(anna_id);
        m.value_length = 8;
        m.values = {70000.5, 70001.0};
        m.value_count = 2;
        return m;
    }
    // Holds the person's row from the raw connection until `release` is called.
    void hold_person() {
        exec("START TRANSACTION");
        ASSERT_EQ(scalar("SELECT id FROM vg_users WHERE id = " + std::to_string(anna_id) + " FOR UPDATE"),
                  std::to_string(anna_id));
    }
    int refusals(const log_capture& log) const {
        int count = 0;
        for (const auto& entry : log.entries())
            count += entry.text.find("refused the statement for now (1205") != std::string::npos;
        return count;
    }
    unsigned long anna_id = 0;
};

TEST_F(refused_for_now, a_store_held_up_by_a_lock_is_stored_once_the_lock_goes) {
    ASSERT_NO_FATAL_FAILURE(hold_person());
    std::thread release([this] {
        std::this_thread::sleep_for(1500ms);
        // The raw connection is this thread's alone from here on.
        exec("COMMIT");
    });
    log_capture log;
    measurement m = weighing();
    const int rv = db->insert_measurement(&m);
    release.join();
    EXPECT_EQ(rv, 0) << db->last_failure().text;
    EXPECT_GE(refusals(log), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_measurements"), "1");
    EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE username = 'anna'"), "1");
}

TEST_F(refused_for_now, a_lock_that_stays_ends_the_store_as_not_stored_yet) {
    ASSERT_NO_FATAL_FAILURE(hold_person());
    log_capture log;
    measurement m = weighing();
    EXPECT_EQ(db->insert_measurement(&m), 1);
    exec("COMMIT");
    EXPECT_EQ(db->last_failure().code, static_cast<unsigned int>(ER_LOCK_WAIT_TIMEOUT));
    // Not a refusal for good: the outbox keeps it for the retry.
    EXPECT_FALSE(db_driver::is_incurable(db->last_failure().code));
    EXPECT_LE(refusals(log), db_driver::conflict_retries);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_measurements"), "0");
}

}  // namespace
