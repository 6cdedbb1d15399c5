/*
 * Drives config_loader::load_main_config_ini over small files written to a temporary directory,
 * then checks the loaded main_config, the captured log and the return code. Most cases are
 * config_case rows run by one parameterised test: file text, a check on the settings, an optional
 * message that must be logged exactly once, and an optional complete list of warnings. Separate
 * tests cover files refused with return 1, the shipped configuration files, and where
 * app_workspace places the outbox file.
 */
#include "app/config/config_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/config/main_config.h"
#include "app/workspace/app_workspace.h"
#include "db/db_tls.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/workspace_guard.h"

namespace {

// name is also the test name, through case_name and PrintTo. check receives the loaded config, so
// its EXPECTs fail under this case. A null expected_log or warning skips that check entirely,
// while a warning of "" requires that no warning at all was logged.
struct config_case {
    const char* name;
    std::string file;
    std::function<void(const main_config&)> check;
    const char* expected_log = nullptr;  // a message that must have been logged
    // The one warning logged, after "config_loader.cpp - " and the file's path; "" = none.
    const char* warning = nullptr;
};

// Keeps only warn-level entries, in logging order. A comparison with a one-element list therefore
// also fails when an extra warning appears.
std::vector<std::string> warnings(const log_capture& log) {
    std::vector<std::string> found;
    for (const auto& e : log.entries())
        if (e.level == spdlog::level::warn) found.push_back(e.text);
    return found;
}

// Lets gtest print a failing row by its name instead of the struct's bytes, which include a
// std::function.
void PrintTo(const config_case& c, std::ostream* os) { *os << c.name; }

class config_file : public testing::TestWithParam<config_case> {};

TEST_P(config_file, loads_as_expected) {
    const config_case& c = GetParam();
    temp_dir dir;
    const std::string path = dir.write("app_config.conf", c.file);
    log_capture log;
    main_config conf;
    // ASSERT ends the case here, so check never runs on a config that failed to load.
    ASSERT_EQ(config_loader::load_main_config_ini(path.c_str(), conf), 0);
    c.check(conf);
    if (c.expected_log) {
        // Checks for exactly one occurrence, so a message logged twice for one value also fails.
        EXPECT_EQ(log.count(c.expected_log), 1) << c.expected_log;
    }
    if (c.warning) {
        const std::vector<std::string> expected =
            *c.warning ? std::vector<std::string>{"config_loader.cpp - " + path + c.warning}
                       : std::vector<std::string>{};
        EXPECT_EQ(warnings(log), expected);
    }
}

// A refused value names both its fallback and its log line. Port 70000 is reported as an overflow
// and "33o6" as containing non-digits, and both end as 3306. For min_weight_grams, -5 gets the
// plain default message, and 2000 is used. A key present but empty takes the same fallback, for
// example fonts/, languages/, en or 300. An absent key keeps main_config's own value instead.
const config_case cases[] = {
    {"tls_files_and_mode",
     "[database]\nssl_ca = /etc/station/ca.pem\nssl_cert = /etc/station/c.pem\n"
     "ssl_key = \"/etc/station/k.pem\"\nssl_mode = required\n",
     [](const main_config& c) {
         // The quoted key-file path comes back without its quotes. An explicit ssl_mode of
         // required wins over verify_identity, the mode that an authority file alone gives.
         EXPECT_EQ(c.db.ssl_ca, "/etc/station/ca.pem");
         EXPECT_EQ(c.db.ssl_cert, "/etc/station/c.pem");
         EXPECT_EQ(c.db.ssl_key, "/etc/station/k.pem");
         EXPECT_EQ(effective_ssl_mode(c.db), db_ssl_mode::required);
     }},
    {"tls_off_without_an_authority", "[database]\nhost = db\n",
     [](const main_config& c) { EXPECT_EQ(effective_ssl_mode(c.db), db_ssl_mode::disabled); }},
    {"tls_verified_with_an_authority", "[database]\nssl_ca = /etc/station/ca.pem\n",
     [](const main_config& c) { EXPECT_EQ(effective_ssl_mode(c.db), db_ssl_mode::verify_identity); }},
    // A mode the station does not know is not guessed at: no connection is made.
    {"tls_unknown_mode_kept_as_invalid", "[database]\nssl_ca = /etc/station/ca.pem\nssl_mode = verify_ca\n",
     [](const main_config& c) { EXPECT_EQ(effective_ssl_mode(c.db), db_ssl_mode::invalid); }},
    {"query_timeout_read", "[database]\nquery_timeout = 4\n",
     [](const main_config& c) { EXPECT_EQ(c.db.query_timeout, 4u); }},
    {"query_timeout_zero_is_none", "[database]\nquery_timeout = 0\n",
     [](const main_config& c) { EXPECT_EQ(c.db.query_timeout, 0u); }},
    {"query_timeout_negative_falls_back", "[database]\nquery_timeout = -3\n",
     [](const main_config& c) { EXPECT_EQ(c.db.query_timeout, 10u); }},
    {"outbox_path_unquoted", "[general]\noutbox_path = \"/var/lib/station/out box.sqlite\"\n",
     [](const main_config& c) { EXPECT_EQ(c.outbox_path, "/var/lib/station/out box.sqlite"); }},
    {"fonts_path_gets_slash", "[general]\nfonts_path = /opt/fonts\n",
     [](const main_config& c) { EXPECT_EQ(c.fonts_path, "/opt/fonts/"); }},
    {"fonts_path_keeps_slash", "[general]\nfonts_path = /opt/fonts/\n",
     [](const main_config& c) { EXPECT_EQ(c.fonts_path, "/opt/fonts/"); }},
    {"empty_fonts_path_falls_back", "[general]\nfonts_path =\n",
     [](const main_config& c) { EXPECT_EQ(c.fonts_path, "fonts/"); },
     "config_loader.cpp - Initializing string with default value."},
    {"empty_lang_path_falls_back", "[general]\nlang_path = \"\"\n",
     [](const main_config& c) { EXPECT_EQ(c.lang_path, "languages/"); }},
    {"port_above_limit_falls_back", "[database]\nport = 70000\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3306u); },
     "config_loader.cpp - Initializing int with default value due to overflow."},
    {"port_with_letters_falls_back", "[database]\nport = 33o6\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3306u); },
     "config_loader.cpp - Int parsing error. String contains chars other than digits!"},
    {"port_without_digits_falls_back", "[database]\nport = abc\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3306u); },
     "config_loader.cpp - Int parsing error. No digits in given string!"},
    {"int_overflow_falls_back", "[hx711]\nrate = 99999999999999999999\n",
     [](const main_config& c) { EXPECT_EQ(c.rate, 80); }, "config_loader.cpp - Int parsing error. Over/Under-flow?"},
    {"negative_number_stored", "[hx711]\ndata_pin = -1\n", [](const main_config& c) { EXPECT_EQ(c.data_pin, -1); }},
    {"absent_keys_stay_zero", "[database]\nhost = db.local\n",
     [](const main_config& c) {
         // Absent keys keep main_config's defaults, which differ from the fallbacks for bad
         // values: port is 0 here, but 3306 when the value fails to parse.
         EXPECT_EQ(c.db.host, "db.local");
         EXPECT_EQ(c.db.port, 0u);
         EXPECT_EQ(c.kb_dev, "");
         EXPECT_EQ(c.db.socket, "");
     }},
    {"language_lists_accumulate", "[general]\navailable_langs = en, pl\ndefault_lang=en\navailable_langs = de\n",
     [](const main_config& c) {
         // Repeated available_langs lines append instead of replacing, and a default_lang line
         // between them does not reset the list. "en, pl" followed by "de" gives three entries.
         EXPECT_EQ(c.available_langs, (std::vector<std::string>{"en", "pl", "de"}));
     }},
    {"default_lang_sets_current", "[general]\ndefault_lang = pl\n",
     [](const main_config& c) {
         // One default_lang line fills both fields with the same value.
         EXPECT_EQ(c.default_lang, "pl");
         EXPECT_EQ(c.current_lang, "pl");
     }},
    {"empty_default_lang_is_en", "[general]\ndefault_lang =\n",
     [](const main_config& c) {
         // An empty default_lang falls back to en in both default_lang and current_lang.
         EXPECT_EQ(c.default_lang, "en");
         EXPECT_EQ(c.current_lang, "en");
     }},
    {"key_before_section_ignored", "default_lang = pl\n[general]\nfont = a.ttf\n",
     [](const main_config& c) {
         // A key before the first header is dropped, not carried into the next section, and the
         // lines after the header still load.
         EXPECT_EQ(c.default_lang, "");
         EXPECT_EQ(c.font, "a.ttf");
     }},
    {"case_insensitive_sections_and_keys", "[SPI.Keyboard]\nDEV = /dev/spidev1.1\nSpeed = 250000\n",
     [](const main_config& c) {
         // Section and key names match whatever their letter case, and a dotted section name is
         // matched whole.
         EXPECT_EQ(c.kb_dev, "/dev/spidev1.1");
         EXPECT_EQ(c.kb_spi_config->speed, 250000u);
     }},
    {"spaced_dotted_section", "[ spi . rfid ]\nmode = 3\nbits=8\ndelay = 65535\n",
     [](const main_config& c) {
         // Spaces around the name and around the dot are ignored. 65535 is the largest value a
         // uint16_t delay holds, and it is kept unchanged.
         EXPECT_EQ(c.rfid_spi_config->mode, 3);
         EXPECT_EQ(c.rfid_spi_config->bits, 8);
         EXPECT_EQ(c.rfid_spi_config->delay, 65535);
     }},
    {"spi_mode_above_255_falls_back", "[spi.keyboard]\nmode = 256\nbits = 300\n",
     [](const main_config& c) {
         // 256 and 300 do not fit in a byte, so mode falls back to 0 and bits to 8.
         EXPECT_EQ(c.kb_spi_config->mode, 0);
         EXPECT_EQ(c.kb_spi_config->bits, 8);
     }},
    {"quoted_values_unquoted", "[database]\npassword = \"p a;ss\"\nuser = 'pi'\n",
     [](const main_config& c) {
         // Inside quotes the space and the semicolon are kept, and single quotes work the same way
         // as double quotes.
         EXPECT_EQ(c.db.password, "p a;ss");
         EXPECT_EQ(c.db.user, "pi");
     }},
    // Left out, the account keys stay empty: the driver then uses its own defaults.
    {"absent_account_keys_stay_empty", "[database]\nport = 3307\n",
     [](const main_config& c) {
         EXPECT_EQ(c.db.user, "");
         EXPECT_EQ(c.db.password, "");
     }},
    {"control_channel_on_real_devices_only_when_asked", "[simulation]\ncontrol_on_real_devices = yes\n",
     [](const main_config& c) {
         // A default-built main_config has the flag off. Checking it beside the loaded value shows
         // that yes is what switched it on.
         EXPECT_TRUE(c.sim.control_on_real_devices);
         EXPECT_FALSE(main_config{}.sim.control_on_real_devices);
     }},
    {"boolean_words", "[general]\ndebug_screens = YES\nlog_debug = on\ninit_failure_quit = true\n",
     [](const main_config& c) {
         // Yes, on and true count as true in any letter case.
         EXPECT_TRUE(c.debug_screens);
         EXPECT_TRUE(c.log_debug);
         EXPECT_TRUE(c.init_failure_quit);
     }},
    {"other_boolean_text_is_false", "[general]\ndebug_screens = maybe\nlog_debug = off\ninit_failure_quit = 1\n",
     [](const main_config& c) {
         // Every other word is false, including 1 and maybe, so a numeric 1 does not switch a flag
         // on.
         EXPECT_FALSE(c.debug_screens);
         EXPECT_FALSE(c.log_debug);
         EXPECT_FALSE(c.init_failure_quit);
     }},
    {"empty_optional_path_leaves_field", "[general]\noptional_config_path =\n",
     [](const main_config& c) { EXPECT_EQ(c.optional_config_path, ""); }},
    {"indented_keys_are_keys", "[hx711]\n  data_pin = 5\n  clock_pin = 6\n",
     [](const main_config& c) {
         // Leading spaces do not stop a line from being read as a key.
         EXPECT_EQ(c.data_pin, 5);
         EXPECT_EQ(c.clock_pin, 6);
     }},
    {"unclassifiable_line_reported_and_skipped", "[hx711]\nthis line means nothing\nrate = 10\n",
     [](const main_config& c) { EXPECT_EQ(c.rate, 10); },
     "config_loader.cpp - Couldn't determine type of config line. Key: this line means nothing, Value: "},
    {"unknown_sections_and_keys_ignored", "[other]\nrate = 10\n[hx711]\nspeed = 5\n",
     [](const main_config& c) { EXPECT_EQ(c.rate, 0); }},
    {"any_node_sets_reference_unit", "; only a comment\n",
     [](const main_config& c) { EXPECT_EQ(c.ref_unit, -254817); }},
    {"no_node_leaves_reference_unit_zero", "\n\n", [](const main_config& c) { EXPECT_EQ(c.ref_unit, 0); }},
    {"windows_line_ends", "[database]\r\nuser = nurse\r\nport = 3307\r\n",
     [](const main_config& c) {
         // CRLF files load like LF ones: the carriage return ends up in neither the text value nor
         // the number.
         EXPECT_EQ(c.db.user, "nurse");
         EXPECT_EQ(c.db.port, 3307u);
     }},
    {"inactivity_logout_defaults", "[general]\nauto_logout_s =\n",
     [](const main_config& c) { EXPECT_EQ(c.auto_logout_s, 300); }},
    {"stable_mark_switched_off", "[general]\nstable_grams = 0\n",
     [](const main_config& c) { EXPECT_EQ(c.stable_grams, 0); }},
    // The least weight of a measuring run: 2000 g unless set, 0 turns the check off.
    {"least_weight_by_default", "[general]\nfont = f.ttf\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 2000); }},
    {"least_weight_set", "[general]\nmin_weight_grams = 500\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 500); }},
    {"least_weight_switched_off", "[general]\nmin_weight_grams = 0\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 0); }},
    {"least_weight_empty_defaults", "[general]\nmin_weight_grams =\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 2000); },
     "config_loader.cpp - Initializing int with default value."},
    {"least_weight_not_a_number_defaults", "[general]\nmin_weight_grams = 2kg\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 2000); },
     "config_loader.cpp - Int parsing error. String contains chars other than digits!"},
    {"least_weight_negative_defaults", "[general]\nmin_weight_grams = -5\n",
     [](const main_config& c) { EXPECT_EQ(c.min_weight_grams, 2000); },
     "config_loader.cpp - Initializing int with default value."},
    {"byte_order_mark_before_first_section", "\xEF\xBB\xBF[database]\nport = 3307\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3307u); }},
    // The nodes of a cluster, kept as written for the driver to walk; a list
    // it cannot read is named where it was written.
    {"host_list", "[database]\nhost = 10.0.0.1:3307, 10.0.0.2\n",
     [](const main_config& c) { EXPECT_EQ(c.db.host, "10.0.0.1:3307, 10.0.0.2"); }, nullptr, ""},
    {"host_list_with_an_empty_entry", "[database]\nhost = a,,b\n",
     [](const main_config& c) { EXPECT_EQ(c.db.host, "a,,b"); }, nullptr,
     ", line 2: [database] host = \"a,,b\" is not a host list: entry 2 (\"\") is an empty entry; the station "
     "cannot connect."},
    // Waiting for the database at start: off unless asked for.
    {"no_wait_for_the_database_by_default", "[database]\nport = 3307\n",
     [](const main_config& c) { EXPECT_FALSE(c.db_wait_at_start); }},
    {"wait_for_the_database", "[database]\nwait_at_start = yes\n",
     [](const main_config& c) { EXPECT_TRUE(c.db_wait_at_start); }},
};

// The case names must differ within a suite, because case_name makes each one a test name. The
// rows any_node_sets_reference_unit and no_node_leaves_reference_unit_zero show that a file with
// only a comment line sets ref_unit, while blank lines leave it 0. host_list requires no warning,
// while its empty-entry twin requires exactly one, naming entry 2; both keep the host text as
// written.
INSTANTIATE_TEST_SUITE_P(cases, config_file, testing::ValuesIn(cases), case_name<config_case>);

// ";" and "#" start a comment on a line of its own and after a value; inside quotes they are text.
const config_case comment_cases[] = {
    {"hash_after_number", "[database]\nport = 3307 # staging server\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3307u); }},
    {"semicolon_after_number", "[database]\nport = 3307 ; staging server\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3307u); }},
    {"marks_right_after_values", "[database]\nport = 3307#note\nhost = db.lan;note\n",
     [](const main_config& c) {
         // A mark directly after a value, with no space before it, still ends the value, both for
         // a number and for text.
         EXPECT_EQ(c.db.port, 3307u);
         EXPECT_EQ(c.db.host, "db.lan");
     }},
    {"hash_after_text", "[general]\nfonts_path = /opt/fonts # shared\n",
     [](const main_config& c) { EXPECT_EQ(c.fonts_path, "/opt/fonts/"); }},
    {"hash_after_boolean", "[general]\nlog_debug = yes # while testing\n",
     [](const main_config& c) { EXPECT_TRUE(c.log_debug); }},
    {"hash_after_list", "[general]\navailable_langs = en, pl # de later\n",
     [](const main_config& c) {
         // The comment is cut before the list is split, so de never becomes a third language.
         EXPECT_EQ(c.available_langs, (std::vector<std::string>{"en", "pl"}));
     }},
    {"comment_after_section_header", "[database] # the station's own\nport = 3307\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3307u); }},
    {"comment_lines_of_both_marks", "# one\n; two\n[database]\n  # indented\nport = 3307\n",
     [](const main_config& c) { EXPECT_EQ(c.db.port, 3307u); }},
    {"double_quotes_keep_marks", "[database]\npassword = \"a ;b #c\" # the comment\n",
     [](const main_config& c) { EXPECT_EQ(c.db.password, "a ;b #c"); }},
    {"single_quotes_keep_marks", "[database]\nuser = 'x # y; z'\n",
     [](const main_config& c) { EXPECT_EQ(c.db.user, "x # y; z"); }},
    {"quoted_mark_then_comment", "[general]\nfont = \"#1.ttf\" ; chosen\n",
     [](const main_config& c) { EXPECT_EQ(c.font, "#1.ttf"); }},
};

// These rows run under the comments prefix. Each checks one placement of ; or #: after a number,
// text, a boolean, a list or a section header, on its own line, or inside quotes.
INSTANTIATE_TEST_SUITE_P(comments, config_file, testing::ValuesIn(comment_cases), case_name<config_case>);

// Values longer than the parser's line buffer are read whole, and the lines after them as usual.
const std::string long_password(300, 'p');
// "/srv/" (5), 290 d's and "/fonts/" (7) make 302 characters, more than the password's 300.
const std::string long_path = "/srv/" + std::string(290, 'd') + "/fonts/";

const config_case long_line_cases[] = {
    {"long_password", "[database]\npassword = " + long_password + "\nport = 3307\n",
     [](const main_config& c) {
         // All 300 characters must come back, and the port on the next line must still load, so no
         // piece of the long line was read as a line of its own.
         EXPECT_EQ(c.db.password, long_password);
         EXPECT_EQ(c.db.port, 3307u);
     }},
    {"long_quoted_path_with_marks", "[general]\nfonts_path = \"" + long_path + "a ;b #c\" # note\nfont = a.ttf\n",
     [](const main_config& c) {
         // The value is 302 + 7 = 309 characters and ends in c, not a slash, so the loader appends
         // one. The quoted ; and # stay, and the trailing # note is dropped.
         EXPECT_EQ(c.fonts_path, long_path + "a ;b #c/");
         EXPECT_EQ(c.font, "a.ttf");
     }},
    {"long_comment_after_value", "[database]\nport = 3307 # " + std::string(400, 'c') + "\nhost = db.lan\n",
     [](const main_config& c) {
         // A 400-character comment is skipped whole, and the host on the next line loads as
         // db.lan.
         EXPECT_EQ(c.db.port, 3307u);
         EXPECT_EQ(c.db.host, "db.lan");
     }},
};

// The long-line rows join the same test under the long_lines prefix.
INSTANTIATE_TEST_SUITE_P(long_lines, config_file, testing::ValuesIn(long_line_cases), case_name<config_case>);

// A section or key name too long for the parser would come back cut, so the file is refused
// (which ends the station with exit code 1) with a message that names the file and the line.
TEST(config_file_load, name_too_long_for_the_parser_is_refused_with_file_and_line) {
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"section header", "[" + std::string(300, 's') + "]"},
        {"key name", std::string(300, 'k') + " = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string path = dir.write("app_config.conf", "; station\n[database]\n" + c.line + "\nport = 3307\n");
        log_capture log;
        main_config conf;
        EXPECT_EQ(config_loader::load_main_config_ini(path.c_str(), conf), 1);
        bool named = false;
        for (const auto& e : log.entries())
            named |= e.level == spdlog::level::err && e.text.find(path + ", line 3:") != std::string::npos;
        EXPECT_TRUE(named) << "no error naming " << path << ", line 3";
        EXPECT_TRUE(log.contains(spdlog::level::critical,
                                 "config_loader.cpp - Failed to read main configuration file (app_config.conf)"));
    }
}

// A database account key written with no value would log in as somebody else:
// the file is refused (the station ends with exit code 1), naming the key.
TEST(config_file_load, empty_database_account_key_is_refused_naming_it) {
    // A value of only spaces, a quoted empty string, and a value that a comment cuts away
    // completely all count as empty.
    const struct {
        const char* what;
        const char* lines;
        const char* named;
    } cases[] = {
        {"empty user", "user =\npassword = secret\n", "[database] user is empty"},
        {"empty password", "user = station\npassword =   \n", "[database] password is empty"},
        {"quoted empty password", "user = station\npassword = \"\"\n", "[database] password is empty"},
        {"user empty after a comment is cut", "user = ; to be chosen\n", "[database] user is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string path = dir.write("app_config.conf", std::string("[database]\n") + c.lines + "port = 3307\n");
        log_capture log;
        main_config conf;
        EXPECT_EQ(config_loader::load_main_config_ini(path.c_str(), conf), 1);
        bool named = false;
        for (const auto& e : log.entries())
            named |= e.level == spdlog::level::critical && e.text.find(c.named) != std::string::npos;
        EXPECT_TRUE(named) << "no critical line with \"" << c.named << "\"";
        // The port line comes after the empty key, so an unchanged port shows that reading stopped
        // at that key.
        EXPECT_NE(conf.db.port, 3307u) << "the lines after the refused key are not read";
    }
}

TEST(config_file_load, unreadable_file_fails_with_critical_message) {
    log_capture log;
    main_config conf;
    // A path that cannot be opened gets the same return code and critical line as a refused file.
    EXPECT_EQ(config_loader::load_main_config_ini("/nonexistent/app_config.conf", conf), 1);
    EXPECT_TRUE(log.contains(spdlog::level::critical,
                             "config_loader.cpp - Failed to read main configuration file (app_config.conf)"));
}

TEST(config_file_load, absent_auto_logout_keeps_default) {
    temp_dir dir;
    main_config conf;
    // An empty [general] section leaves auto_logout_s at 300, the same value that an empty
    // auto_logout_s line gets.
    ASSERT_EQ(config_loader::load_main_config_ini(dir.write("c.conf", "[general]\n").c_str(), conf), 0);
    EXPECT_EQ(conf.auto_logout_s, 300);
}

// What the station does not understand in its main file is said, with the file and the line,
// instead of leaving a setting at its default without a word.
const config_case not_understood_cases[] = {
    {"misspelt_section", "[general]\nfont = a.ttf\n[hx71]\ngpiochip = sim\n",
     [](const main_config& c) { EXPECT_EQ(c.gpiochip, "/dev/gpiochip0"); }, nullptr,
     ", line 3: unknown section [hx71]; its keys are ignored."},
    {"unknown_key", "[hx711]\nrate = 10\nspeed = 5\n", [](const main_config& c) { EXPECT_EQ(c.rate, 10); }, nullptr,
     ", line 3: [hx711] speed: unknown key; ignored."},
    {"key_before_any_section", "default_lang = pl\n[general]\n",
     [](const main_config& c) { EXPECT_EQ(c.default_lang, ""); }, nullptr,
     ", line 1: [] default_lang: key outside any section; ignored."},
    {"number_key_with_letters", "[database]\nport = 33o6\n", [](const main_config& c) { EXPECT_EQ(c.db.port, 3306u); },
     nullptr, ", line 2: [database] port = \"33o6\" is not a whole number of at most 65535; 3306 is used instead."},
    {"number_key_too_big", "[spi.keyboard]\nmode = 256\n",
     [](const main_config& c) { EXPECT_EQ(c.kb_spi_config->mode, 0); }, nullptr,
     ", line 2: [spi.keyboard] mode = \"256\" is not a whole number of at most 255; 0 is used instead."},
    {"timeout_not_a_number", "[database]\nquery_timeout = soon\n",
     [](const main_config& c) { EXPECT_EQ(c.db.query_timeout, 10u); }, nullptr,
     ", line 2: [database] query_timeout = \"soon\" is not a whole number of at most 3600; 10 is used instead."},
    {"decimal_key_not_a_number", "[simulation]\nnoise_counts = lots\n",
     [](const main_config& c) { EXPECT_EQ(c.sim.noise_counts, 0.0); }, nullptr,
     ", line 2: [simulation] noise_counts = \"lots\" is not a number; 0 is used."},
    {"known_keys_in_any_spelling_say_nothing",
     "[ SPI . Keyboard ]\nDEV = sim:keypad\n[simulation]\nnoise_counts = 2.5\n",
     [](const main_config& c) { EXPECT_EQ(c.sim.noise_counts, 2.5); }, nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(not_understood, config_file, testing::ValuesIn(not_understood_cases), case_name<config_case>);

// The files the station ships load without a warning: every key in them is one it reads.
TEST(config_file_load, shipped_files_have_only_known_keys) {
    // STATION_SOURCE_DIR points at the source tree; without it, the paths are taken relative to
    // the working directory.
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string root = source ? source : ".";
    for (const char* name : {"config/app_config.conf", "config/station-sim.conf.in"}) {
        SCOPED_TRACE(name);
        std::ifstream in(root + "/" + name);
        ASSERT_TRUE(in) << root << "/" << name;
        std::stringstream text;
        text << in.rdbuf();
        std::string file = text.str();
        // run.sh fills the template's fields; a number stands where it writes one.
        for (std::size_t at; (at = file.find("@DB_PORT@")) != std::string::npos;) file.replace(at, 9, "3306");
        temp_dir dir;
        const std::string path = dir.write("station.conf", file);
        log_capture log;
        main_config conf;
        ASSERT_EQ(config_loader::load_main_config_ini(path.c_str(), conf), 0);
        // Any warning fails this test, so a key added to a shipped file must also be one the
        // loader reads.
        EXPECT_EQ(warnings(log), std::vector<std::string>{});
    }
}

// Where the outbox lives: the key when given, else beside the calibration file.
TEST(config_file_load, outbox_file_is_the_key_or_beside_the_optional_file) {
    workspace_guard restore;
    main_config& conf = *app_workspace::get_instance()->config;
    const struct {
        const char* optional_path;
        const char* outbox_path;
        const char* expected;
    } cases[] = {
        {"/etc/station/calibration.conf", "", "/etc/station/outbox.sqlite"},
        {"calibration.conf", "", "outbox.sqlite"},
        {"", "", "outbox.sqlite"},
        {"/etc/station/calibration.conf", "/var/lib/station/out box.sqlite", "/var/lib/station/out box.sqlite"},
    };
    // A non-empty outbox_path is used exactly as written, spaces included. Otherwise outbox.sqlite
    // goes into the directory of optional_config_path, and a bare file name or an empty path
    // leaves just outbox.sqlite.
    for (const auto& c : cases) {
        conf.optional_config_path = c.optional_path;
        conf.outbox_path = c.outbox_path;
        EXPECT_EQ(app_workspace::get_instance()->outbox_file(), c.expected) << c.optional_path << " " << c.outbox_path;
    }
}

}  // namespace
