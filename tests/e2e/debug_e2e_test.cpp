#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/station_at_the_desk.h"

namespace {

using namespace e2e;

// The station with debug_screens set, over a database station-db debug-data
// prepared for the self-tests.
class debugging_the_station : public station_at_the_desk {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        exec("DELETE FROM vg_users");  // debug-data fills a database of its own
        dir.write("app_config.conf",
                  std::regex_replace(config(dir.path()), std::regex("\ndebug_screens = no"), "\ndebug_screens = yes"));
        child_process prepare(STATION_DB_BINARY, {"-c", "app_config.conf", "debug-data"}, dir.path());
        ASSERT_EQ(prepare.wait_exit(120s), 0) << prepare.output();
    }
};

// Each of the five debug screens is reached from the keypad, and a self-test
// button on screen 5 reports its success in the log.
TEST_F(debugging_the_station, shows_the_five_debug_screens_and_runs_a_self_test) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    const std::pair<const char*, const char*> screens[] = {
        {"1", "Inputs test"},
        {"2", "Switched to screen 2"},
        {"3", "Label size TEST small"},
        {"4", "SMALL"},
        {"5", "Test/ debug functions dont always have GUI. View logs for information"},
    };
    for (const auto& [key, first_text] : screens) {
        SCOPED_TRACE(key);
        press(key);
        ASSERT_TRUE(reached({{"screen", key}}));
        EXPECT_NE(text().find(first_text), std::string::npos) << text();
    }

    press_button("Test uname ava sql");
    EXPECT_TRUE(station->wait_output("screen_definition.cpp - uname availability test: available", 30s))
        << station->output();
    EXPECT_NE(station->output().find("screen_definition.cpp - uname availability test: taken"), std::string::npos);
    EXPECT_EQ(station->output().find("uname availability test: unexpected rv"), std::string::npos);
    ASSERT_TRUE(reached({{"screen", "5"}}));

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

}  // namespace
