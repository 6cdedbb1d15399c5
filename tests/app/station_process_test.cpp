/*
 * Runs the station binary as a child process in a temporary folder and checks its exit code and
 * log lines. The fixture writes a configuration with a [general] section that tests can extend and
 * a [database] section filled from the test database settings. Tests can then append further text
 * after the database keys. start launches the binary with that folder as its working directory and
 * leak checking off. The tests expect exit 1 for configuration, scale-with-quit and database
 * failures, 2 for a missing dictionary, 3 for a failed video start and 0 for a SIGTERM during the
 * main loop.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace std::chrono_literals;

// A working folder with a configuration, a dictionary and the test database's settings.
class station_process : public testing::Test {
protected:
    // general_extra goes at the end of [general], after default_lang. more_sections goes straight
    // after the [database] keys, so text without its own header belongs to [database]. Tests that
    // repeat a key or header expect the later value to be the one read, as with default_lang = zz.
    void write_config(const std::string& general_extra = "", const std::string& more_sections = "") {
        const test_db_settings db = load_test_db_settings();
        // The dictionary name joins lang_path and default_lang: languages plus en gives
        // languages/dictionary_en. A default_lang of zz therefore finds no file.
        dir.write("languages/dictionary_en", "APP_WINDOW_TITLE=Station\nFRAME_TITLE=Frame\n");
        dir.write("app_config.conf",
                  "[general]\n"
                  "fonts_path = /usr/share/fonts/truetype/liberation\n"
                  "font = LiberationMono-Regular.ttf\n"
                  "lang_path = languages\n"
                  "default_lang = en\n" +
                      general_extra +
                      "\n[database]\n"
                      "host = " +
                      db.host + "\nport = " + std::to_string(db.port) + "\nuser = " + db.user +
                      "\npassword = " + db.password + "\ndatabase = " + db.database + "\n" + more_sections);
    }
    // env is taken by value, so the added key never reaches the caller's map. emplace leaves an
    // ASAN_OPTIONS the caller already gave untouched.
    child_process start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        // Mesa's software driver leaves allocations behind at exit that would turn
        // the exit code into the leak checker's; the in-process tests check our leaks.
        env.emplace("ASAN_OPTIONS", "detect_leaks=0");
        // Relative paths such as app_config.conf and languages resolve inside the temporary folder
        // because it is the working directory.
        return child_process(STATION_BINARY, args, dir.path(), env);
    }
    temp_dir dir;
};

TEST_F(station_process, no_configuration_exits_1) {
    // No -c option and no configuration at the default path means both the load and the argument
    // step fail.
    auto station = start({});
    EXPECT_EQ(station.wait_exit(30s), 1);
    EXPECT_NE(station.output().find("main.cpp - Failed to load main config through default path."), std::string::npos);
    EXPECT_NE(
        station.output().find("main.cpp - Failed to parse arguments and prepare basic program settings. Exiting..."),
        std::string::npos);
}

TEST_F(station_process, option_without_value_exits_1) {
    write_config();
    auto station = start({"-c"});
    EXPECT_EQ(station.wait_exit(30s), 1);
    // The doubled space is the empty path: -c with no value is read as a path of length zero.
    EXPECT_NE(station.output().find("main.cpp - Failed to load main config. Perhaps path  is wrong?"),
              std::string::npos);
}

TEST_F(station_process, first_option_value_is_used) {
    write_config();
    // Only the first -c counts, so the valid file given second never rescues the start.
    auto station = start({"-c", "/nonexistent.conf", "-c", "app_config.conf"});
    EXPECT_EQ(station.wait_exit(30s), 1);
    EXPECT_NE(station.output().find("Perhaps path /nonexistent.conf is wrong?"), std::string::npos);
}

// An account key written without a value ends the start like any unreadable configuration.
TEST_F(station_process, empty_database_password_exits_1_naming_the_key) {
    // The repeated [database] header with a bare password key overrides the real password written
    // earlier.
    write_config("", "[database]\npassword =\n");
    auto station = start({"-c", "app_config.conf"});
    EXPECT_EQ(station.wait_exit(30s), 1);
    EXPECT_NE(station.output().find("[database] password is empty"), std::string::npos) << station.output();
}

TEST_F(station_process, missing_dictionary_exits_2) {
    write_config("default_lang = zz\n");
    auto station = start({"-c", "app_config.conf"});
    EXPECT_EQ(station.wait_exit(30s), 2);
    EXPECT_NE(station.output().find("Please make sure language options are set correctly in main configuration file."),
              std::string::npos);
}

TEST_F(station_process, unusable_video_driver_exits_3) {
    write_config();
    // An SDL video driver name that SDL cannot use makes SDL initialisation fail after the
    // configuration and dictionary loaded.
    auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "no-such-driver"}});
    EXPECT_EQ(station.wait_exit(30s), 3);
    EXPECT_NE(station.output().find("main.cpp - Failed to init SDL. Error:"), std::string::npos);
}

TEST_F(station_process, running_station_ends_cleanly_on_sigterm) {
    write_config();
    // The offscreen driver lets frames render without a display. The test waits for the first
    // frame so the signal lands in the running loop rather than during start-up.
    auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "offscreen"}});
    ASSERT_TRUE(station.wait_output("First frame presented", 60s)) << station.output();
    station.send_signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(30s), 0) << station.output();
}

// A scale that cannot be set up: the station runs on without it, unless told to quit.
TEST_F(station_process, missing_scale_is_tolerated_unless_told_to_quit) {
    // The gpiochip path does not exist, so the scale cannot start.
    const std::string no_chip = "[hx711]\ngpiochip = /dev/no-such-gpiochip\ndata_pin = 25\nclock_pin = 18\nrate = 80\n";
    write_config("", no_chip);
    {
        auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "offscreen"}});
        ASSERT_TRUE(station.wait_output("First frame presented", 60s)) << station.output();
        EXPECT_NE(station.output().find("main.cpp - Failed to start HX711."), std::string::npos);
        station.send_signal(SIGTERM);
        EXPECT_EQ(station.wait_exit(30s), 0);
    }
    // The same broken scale with init_failure_quit set stops the start before any frame is drawn.
    write_config("init_failure_quit = yes\n", no_chip);
    auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "offscreen"}});
    EXPECT_EQ(station.wait_exit(30s), 1);
    EXPECT_NE(station.output().find("main.cpp - Failed to start HX711."), std::string::npos);
    EXPECT_EQ(station.output().find("First frame presented"), std::string::npos);
}

// No database, no station, whatever init_failure_quit says.
TEST_F(station_process, unreachable_database_exits_1) {
    write_config();
    // Appending a second [database] section with port 1 leaves every other key intact but points
    // the connection at a port with nothing listening.
    dir.write("app_config.conf", temp_dir::read(dir.path() + "/app_config.conf") + "[database]\nport = 1\n");
    auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "offscreen"}});
    EXPECT_EQ(station.wait_exit(60s), 1);
    EXPECT_NE(station.output().find("main.cpp - Failed to open DB connection or initialize DB driver."),
              std::string::npos);
}

// A server that cannot give the encryption the configuration demands is no
// database: the station never talks to it in clear text.
TEST_F(station_process, a_database_without_the_demanded_tls_exits_1) {
    // With no header of its own, ssl_mode lands in [database].
    write_config("", "ssl_mode = required\n");
    auto station = start({"-c", "app_config.conf"}, {{"SDL_VIDEODRIVER", "offscreen"}});
    EXPECT_EQ(station.wait_exit(60s), 1);
    EXPECT_NE(station.output().find("db_driver.cpp - (conf) constructor error. Failed to connect to database. Err: 0 - "
                                    "ssl_mode required demands an encrypted link"),
              std::string::npos)
        << station.output();
    EXPECT_NE(station.output().find("main.cpp - Failed to open DB connection or initialize DB driver."),
              std::string::npos);
}

}  // namespace
