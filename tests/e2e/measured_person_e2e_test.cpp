#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "app/records/measurement.h"
#include "tests/e2e/station_at_the_desk.h"

namespace {

using namespace e2e;

// Screen 2 shows the figures of the person it names, and who that is.
class measured_person_at_the_desk : public station_at_the_desk {
protected:
    // patient1 was weighed before, at 80 kg on 1 March 2024 at 10:22:33.
    void store_earlier_weighing() {
        measurement m;
        m.measuree_id =
            static_cast<std::uint32_t>(std::stoul(scalar("SELECT id FROM vg_users WHERE username = 'patient1'")));
        m.measurer_id = m.measuree_id;
        m.measuring_start.tm_year = 124;
        m.measuring_start.tm_mon = 2;
        m.measuring_start.tm_mday = 1;
        m.measuring_start.tm_hour = 10;
        m.measuring_start.tm_min = 22;
        m.measuring_start.tm_sec = 33;
        m.measuring_end = m.measuring_start;
        m.values = {80000, 80010, 79990};
        m.value_length = 8;
        m.value_count = 3;
        measurement::calc_measuring_results(&m);
        ASSERT_EQ(db->insert_measurement(&m), 0);
    }

    // The text of screen 2 once it holds `pattern`; fails the test when it never does.
    std::string screen_2_with(const std::string& pattern) {
        const std::regex wanted(pattern);
        std::string shown;
        for (int i = 0; i < 100; ++i) {
            shown = text();
            if (std::regex_search(shown, wanted)) return shown;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "never shown: " << pattern << "\nshown: " << shown;
        return shown;
    }
};

TEST_F(measured_person_at_the_desk, screen_2_shows_only_the_named_persons_figures_and_who_they_are) {
    ASSERT_NO_FATAL_FAILURE(store_earlier_weighing());
    ASSERT_NO_FATAL_FAILURE(start_station());

    // A nurse by card, nobody named: she weighs herself, and is told so.
    send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(reached({{"user", "nurse"}, {"subuser", "-"}}));
    press("2");
    ASSERT_TRUE(reached({{"screen", "2"}}));
    std::string shown = text();
    EXPECT_NE(shown.find("Measured person: | nurse | Name Lastname, born 1980 | "
                         "Nobody named: you weigh yourself. | Measuring options"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Last result: | No result yet."), std::string::npos) << shown;

    // Her own weighing: the result heads with her weight in kilograms, its plot labelled with its span.
    send_ok("load 55000");
    press_button("Start measurement");
    const std::string hers =
        "SELECT COUNT(*) FROM vg_measurements m JOIN vg_users u ON u.id = m.measuree_id "
        "WHERE u.username = 'nurse'";
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (scalar(hers) == "0" && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(scalar(hers), "1") << station->output();
    ASSERT_TRUE(reached({{"measuring", "0"}}));
    std::smatch weight;
    shown = screen_2_with(R"(Last result: \| [0-9.]+ kg \| Group median:)");
    ASSERT_TRUE(std::regex_search(shown, weight, std::regex(R"(Last result: \| ([0-9.]+) kg \| )"))) << shown;
    EXPECT_NEAR(std::stod(weight[1]), 55.0, 0.1) << shown;
    const std::string her_result = weight[0];
    EXPECT_NE(shown.find("\u00b10.5 kg"), std::string::npos) << "a steady load's plot spans the least: " << shown;

    // A patient named by card: his own identity and stored weight, nothing of hers.
    send_ok("tap 2A3B4C5D");
    ASSERT_TRUE(reached({{"subuser", "patient1"}}));
    shown = screen_2_with("Measured person: \\| patient1 ");
    EXPECT_NE(shown.find("Measured person: | patient1 | Name Lastname, born 1980 | Measuring options"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Last result: | 80.0 kg | Measured on: | 2024-03-01 10:22"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(her_result), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Nobody named"), std::string::npos) << shown;

    // She logs out and in again: her screen 2 shows her stored weight with today's date.
    ASSERT_NO_FATAL_FAILURE(log_out());
    send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(reached({{"user", "nurse"}}));
    press("2");
    ASSERT_TRUE(reached({{"screen", "2"}}));
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &today);
    shown = text();
    EXPECT_NE(shown.find("Measured person: | nurse | Name Lastname, born 1980 | Nobody named"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(her_result + "Measured on: | " + date), std::string::npos) << shown;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

}  // namespace
