/*
 * Checks that the driver's ssl_mode and ssl_ca settings give an encrypted link, a clear-text link
 * or a refused connection, as each case expects. A global test environment starts a second server
 * that offers TLS before any test runs and stops it afterwards. Its state directory is kept in a
 * static field, which the fixture reads to find that server's settings and certificates. Each case
 * picks a server, an authority file and a mode, connects, and compares the client's cipher with
 * the one the server reports. A last test runs the command-line tool against the clear-text
 * server.
 */
#include "db/db_tls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/db_driver.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace std::chrono_literals;

// Root for the support scripts; when STATION_SOURCE_DIR is unset the current directory is used, so
// a run from the source tree needs no setting.
std::string source_dir() {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    return source ? source : ".";
}

// A second private server, this one offering TLS with a certificate from a
// test authority, beside the suite's clear-text one.
class tls_server : public ::testing::Environment {
public:
    void SetUp() override {
        // Made absolute so the same path serves both the shell script and conf_for, which appends
        // certs/ to it.
        state = std::filesystem::absolute("tls-mariadb").string();
        // std::system returns the shell's status, so any failure of the start script ends setup
        // with this message.
        ASSERT_EQ(std::system(command("start-tls").c_str()), 0) << "the TLS test server did not start";
    }
    // The stop script's status is ignored; a failed stop does not fail the run.
    void TearDown() override { std::system(command("stop").c_str()); }

    // Empty until SetUp runs, which happens before any test, so every test sees the started
    // server's directory.
    static inline std::string state;

private:
    static std::string command(const char* what) {
        // Builds, for example, "<root>/tests/support/test_db_server.sh stop '<state>' >/dev/null
        // 2>&1". The quotes keep a path with spaces as one argument, and the redirection hides all
        // script output.
        return source_dir() + "/tests/support/test_db_server.sh " + what + " '" + state + "' >/dev/null 2>&1";
    }
};

// Registered during static initialisation so it is in place before the tests run; gtest owns the
// object, and the variable exists only to make the call.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new tls_server);

enum class server { offers_tls, clear_text };
enum class authority { none, its_own, another };

struct tls_case {
    const char* name;
    server to;
    authority ca;
    // An unknown value is still passed on, so the driver itself must refuse it.
    const char* mode;  // the ssl_mode key's value; "" = not given
    bool connects;
    // Judged twice: by the client's cipher and by the server's Ssl_cipher status.
    bool encrypted;
    // Matched as a substring of connect_error; unused when connects is true.
    const char* error;  // part of the reason a refused connection gives
};

class db_tls : public ::testing::TestWithParam<tls_case> {
protected:
    db_driver_conf conf_for(const tls_case& c) const {
        db_driver_conf conf = station_db_conf(c.to == server::offers_tls ? load_test_db_settings(tls_server::state)
                                                                         : load_test_db_settings());
        const std::string certs = tls_server::state + "/certs/";
        if (c.ca == authority::its_own) conf.ssl_ca = certs + "ca.pem";
        if (c.ca == authority::another) conf.ssl_ca = certs + "other-ca.pem";
        // A value parse_ssl_mode rejects becomes db_ssl_mode::invalid rather than leaving the
        // default, so the verify_ca case reaches the driver and gets its refusal message.
        if (*c.mode) conf.ssl_mode = parse_ssl_mode(c.mode).value_or(db_ssl_mode::invalid);
        return conf;
    }
};

TEST_P(db_tls, the_link_is_as_safe_as_the_mode_demands_or_there_is_none) {
    const tls_case& c = GetParam();
    db_driver_conf conf = conf_for(c);
    db_driver db(&conf);
    ASSERT_EQ(db.is_open(), c.connects) << db.connect_error();
    if (!c.connects) {
        EXPECT_NE(db.connect_error().find(c.error), std::string::npos) << db.connect_error();
        return;
    }
    // mysql_get_ssl_cipher returns null for an unencrypted session, so a non-null result means TLS
    // is in use.
    EXPECT_EQ(mysql_get_ssl_cipher(db.handle()) != nullptr, c.encrypted);
    // The server agrees about the link.
    std::string cipher;
    ASSERT_EQ(mysql_query(db.handle(), "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), 0);
    MYSQL_RES* result = mysql_store_result(db.handle());
    ASSERT_NE(result, nullptr);
    // A missing row or a NULL value leaves cipher empty; an empty value counts as clear text.
    if (MYSQL_ROW row = mysql_fetch_row(result); row && row[1]) cipher = row[1];
    mysql_free_result(result);
    EXPECT_EQ(!cipher.empty(), c.encrypted) << cipher;
}

INSTANTIATE_TEST_SUITE_P(
    cases, db_tls,
    ::testing::Values(
        tls_case{"verify_identity_with_the_servers_authority", server::offers_tls, authority::its_own,
                 "verify_identity", true, true, ""},
        tls_case{"an_authority_alone_means_verify_identity", server::offers_tls, authority::its_own, "", true, true,
                 ""},
        tls_case{"required_encrypts_without_an_authority", server::offers_tls, authority::none, "required", true, true,
                 ""},
        tls_case{"disabled_stays_in_clear_text", server::offers_tls, authority::none, "disabled", true, false, ""},
        tls_case{"no_settings_stay_in_clear_text", server::clear_text, authority::none, "", true, false, ""},
        tls_case{"a_certificate_from_another_authority_is_refused", server::offers_tls, authority::another,
                 "verify_identity", false, false, "(ssl_mode verify_identity)"},
        // With an authority given, even `required` checks the certificate's chain.
        tls_case{"required_with_another_authority_is_refused", server::offers_tls, authority::another, "required",
                 false, false, "(ssl_mode required)"},
        tls_case{"required_against_a_clear_text_server_fails", server::clear_text, authority::none, "required", false,
                 false, "ssl_mode required"},
        tls_case{"verify_identity_against_a_clear_text_server_fails", server::clear_text, authority::its_own,
                 "verify_identity", false, false, "(ssl_mode verify_identity)"},
        tls_case{"verify_identity_without_an_authority_is_not_tried", server::offers_tls, authority::none,
                 "verify_identity", false, false, "verify_identity needs ssl_ca"},
        tls_case{"an_unknown_mode_is_not_tried", server::offers_tls, authority::its_own, "verify_ca", false, false,
                 "ssl_mode must be disabled, required or verify_identity"}),
    case_name<tls_case>);

// The command-line tool reads the same keys and says why it could not connect.
TEST(station_db_tls, a_server_without_the_demanded_tls_is_exit_code_1_with_the_reason) {
    // The suite's clear-text server, so demanding ssl_mode required cannot succeed.
    const test_db_settings plain = load_test_db_settings();
    temp_dir dir;
    const std::string conf =
        dir.write("station.conf", "[database]\nhost = " + plain.host + "\nport = " + std::to_string(plain.port) +
                                      "\nuser = " + plain.user + "\npassword = " + plain.password +
                                      "\ndatabase = " + plain.database + "\nssl_mode = required\n");
    // Runs in the temporary directory with only the written configuration; the wait allows up to
    // 60 seconds before giving up.
    child_process tool(STATION_DB_BINARY, {"-c", conf, "list-users"}, dir.path());
    EXPECT_EQ(tool.wait_exit(60s), 1);
    EXPECT_NE(tool.output().find("station-db: cannot connect to the database: "), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("ssl_mode required"), std::string::npos) << tool.output();
}

}  // namespace
