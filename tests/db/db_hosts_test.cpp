/*
 * Checks how parse_db_hosts turns a comma-separated host setting into an ordered list of host and
 * port pairs, and how describe_db_hosts writes such a list back as text. Each parameterised case
 * gives a setting and either the exact pairs expected, with 3306 filled in where an entry has no
 * port, or a fragment of the error text. A refused setting must give a result that tests false and
 * must name the failing entry in the error.
 */
#include "db/db_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct hosts_case {
    const char* setting;
    // Compared whole against the parse result, so both order and count matter; an empty list is
    // also the expected result for a blank setting.
    std::vector<db_host> expected;  // empty with `error` set: refused
    // Empty means the setting must parse; any other text only has to appear somewhere in the
    // error, so a fragment such as "entry 3" is enough.
    const char* error = "";
};

class host_setting : public ::testing::TestWithParam<hosts_case> {};

TEST_P(host_setting, reads_as_the_hosts_to_try_in_order) {
    const hosts_case& c = GetParam();
    std::string error;
    // 3306 is the default port, so it is what every entry without a port of its own must get.
    const auto hosts = parse_db_hosts(c.setting, 3306, &error);
    if (*c.error != '\0') {
        EXPECT_FALSE(hosts) << c.setting;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(hosts) << error;
    // On a mismatch the parsed list is printed through describe_db_hosts, so that function also
    // runs on every accepted case.
    EXPECT_EQ(*hosts, c.expected) << describe_db_hosts(*hosts);
}

INSTANTIATE_TEST_SUITE_P(cases, host_setting,
                         ::testing::Values(
                             // One name keeps its meaning: the default port.
                             hosts_case{"db.station.lan", {{"db.station.lan", 3306}}},
                             hosts_case{"db.station.lan:3307", {{"db.station.lan", 3307}}},
                             // The nodes of a cluster, spaces after the commas (and around entries) not part of a name.
                             hosts_case{"10.0.0.1:3307, 10.0.0.2,  10.0.0.3:3309 ",
                                        {{"10.0.0.1", 3307}, {"10.0.0.2", 3306}, {"10.0.0.3", 3309}}},
                             hosts_case{"a,b", {{"a", 3306}, {"b", 3306}}},
                             // IPv6: bare without a port, in brackets with one.
                             hosts_case{"::1", {{"::1", 3306}}},
                             hosts_case{"[::1]:3310, [fd00::2]", {{"::1", 3310}, {"fd00::2", 3306}}},
                             hosts_case{"", {}}, hosts_case{"   ", {}},
                             // Refused, naming the entry.
                             hosts_case{"a,,b", {}, "entry 2 (\"\") is an empty entry"},
                             hosts_case{"a, b,", {}, "entry 3"}, hosts_case{"a:0", {}, "not a number from 1 to 65535"},
                             hosts_case{"a:65536", {}, "not a number from 1 to 65535"},
                             hosts_case{"a:33o6", {}, "not a number from 1 to 65535"},
                             hosts_case{"a:", {}, "not a number"}, hosts_case{":3306", {}, "no host before the port"},
                             hosts_case{"[::1", {}, "unclosed"},
                             hosts_case{"[::1]3306", {}, "text after the bracket"}));

TEST(host_list_description, names_each_host_with_its_port) {
    // The IPv6 address gets its brackets back so its colons are not read as the port separator,
    // and entries are joined with a comma and a space.
    EXPECT_EQ(describe_db_hosts({{"10.0.0.1", 3307}, {"::1", 3306}}), "10.0.0.1:3307, [::1]:3306");
}

}  // namespace
