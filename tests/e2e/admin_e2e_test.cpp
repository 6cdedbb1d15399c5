#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/station_at_the_desk.h"

namespace {

using namespace e2e;

// A station whose scale is not calibrated yet: the calibration file holds
// placeholders that an administrator replaces from the keypad.
class setting_up_the_station : public station_at_the_desk {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        dir.write("calibration.conf", placeholder_calibration);
    }

    // Waits until the screen's text holds `wanted`; the last text seen.
    std::string wait_for_text(const std::string& wanted, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string shown = text();
        while (shown.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            shown = text();
        }
        EXPECT_NE(shown.find(wanted), std::string::npos) << shown;
        return shown;
    }

    // Screen 5's button `caption`, and the panel it opens on screen 6.
    void open_panel(const std::string& caption) {
        press("5");
        ASSERT_TRUE(reached({{"screen", "5"}}));
        press_button(caption);
        ASSERT_TRUE(reached({{"screen", "6"}}));
    }
    // Starts the station, logs the administrator in by card and opens the calibration panel.
    void open_calibration_panel_as_admin() {
        ASSERT_NO_FATAL_FAILURE(start_station());
        send_ok("tap 0A1B2C3D");
        ASSERT_TRUE(reached({{"user", "admin"}, {"role", "2"}}));
        ASSERT_NO_FATAL_FAILURE(open_panel("Calibrate scale"));
    }

    static constexpr const char* placeholder_calibration =
        "# Set by the administrator's calibration.\n"
        "offset=0\n"
        "\n"
        "ref_unit=1  # until calibrated\n";
};

// An administrator calibrates the scale and registers a patient with a card;
// a nurse then names that patient by the card and weighs them.
TEST_F(setting_up_the_station, an_administrator_calibrates_and_registers_a_patient_who_is_then_weighed) {
    // Calibration: tare the empty scale, calibrate against 1000 g, apply.
    ASSERT_NO_FATAL_FAILURE(open_calibration_panel_as_admin());
    fill("Ref. mass:", {{"1", 1}, {"0", 1}, {"0", 1}, {"0", 1}});
    EXPECT_NE(text().find("Ref. mass: | [1000]"), std::string::npos) << text();
    send_ok("load 0");
    press_button("Start taring");
    wait_for_text("Start calibration");
    send_ok("load 1000");
    press_button("Start calibration");
    wait_for_text("Apply calibration");
    press_button("Apply calibration");
    ASSERT_TRUE(reached({{"screen", "5"}}));
    EXPECT_EQ(text().rfind("Calibration applied.", 0), 0u) << text();
    // The simulated cell reads 84530 counts empty and 40 counts per gram.
    const std::string calibration = read_file(dir.path() + "/calibration.conf");
    std::smatch offset, ref_unit;
    ASSERT_TRUE(std::regex_search(calibration, offset, std::regex(R"(\noffset=(-?\d+)\n)"))) << calibration;
    ASSERT_TRUE(std::regex_search(calibration, ref_unit, std::regex(R"(\nref_unit=(-?\d+)\n)"))) << calibration;
    EXPECT_NEAR(std::stoi(offset[1]), 84530, 20) << calibration;
    EXPECT_EQ(std::stoi(ref_unit[1]), 40) << calibration;
    EXPECT_EQ(calibration.rfind("# Set by the administrator's calibration.\n", 0), 0u) << calibration;

    // Registration of the patient "jan mak", with a card read while the form is
    // open. The last name's first key is the one the first name ended with,
    // pressed again within the two seconds of a letter's cycle: it starts a
    // letter of its own in its own field.
    press_button("Add user");
    ASSERT_TRUE(reached({{"screen", "6"}}));
    EXPECT_NE(text().find("RFID card: | No"), std::string::npos) << text();
    send_ok("tap 4A5B6C7D");
    wait_for_text("RFID card: | Yes");
    const std::vector<std::pair<std::string, int>> jan = {{"5", 2}, {"2", 2}, {"6", 3}};
    fill("Username:", jan);
    fill("Password:", {{"1", 1}, {"3", 1}, {"5", 1}, {"7", 1}});
    fill("First name:", jan);
    fill("Last name:", {{"6", 2}, {"2", 2}, {"5", 3}});
    press_button("Add user");
    ASSERT_TRUE(reached({{"screen", "5"}}));
    EXPECT_EQ(text().rfind("User created.", 0), 0u) << text();
    EXPECT_EQ(scalar("SELECT CONCAT(name, ' ', lastname, ' ', role, ' ', HEX(rfid_serial)) FROM vg_users "
                     "WHERE username = 'jan'"),
              "jan mak 0 4A5B6C7D");
    EXPECT_EQ(scalar("SELECT password = '1357' FROM vg_users WHERE username = 'jan'"), "0")
        << "only the password's hash is stored";

    // The administrator leaves; a nurse names the new patient by the card and weighs them.
    ASSERT_NO_FATAL_FAILURE(log_out());
    send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(reached({{"user", "nurse"}}));
    send_ok("tap 4A5B6C7D");
    ASSERT_TRUE(reached({{"subuser", "jan"}}));
    press("2");
    ASSERT_TRUE(reached({{"screen", "2"}}));
    send_ok("load 70000");
    press_button("Start measurement");
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (scalar("SELECT COUNT(*) FROM vg_measurements") == "0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(reached({{"measuring", "0"}}));
    EXPECT_EQ(scalar("SELECT u.username FROM vg_measurements m JOIN vg_users u ON u.id = m.measuree_id"), "jan");
    EXPECT_NEAR(std::stod(scalar("SELECT all_val_median FROM vg_measurements")), 70000, 700);

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// A load cell of some twenty counts per gram, tared; a scale test in between,
// which the hash key ends; then calibrated against 1013 g. The reference unit
// is shown and saved with its fraction.
TEST_F(setting_up_the_station, a_twenty_count_cell_is_calibrated_to_a_thousandth_around_a_stopped_scale_test) {
    const std::string config_path = dir.path() + "/app_config.conf";
    const std::string config =
        std::regex_replace(read_file(config_path), std::regex("\ncounts_per_gram = .*"), "\ncounts_per_gram = 20.45");
    ASSERT_NE(config.find("\ncounts_per_gram = 20.45\n"), std::string::npos) << config;
    std::ofstream(config_path) << config;
    ASSERT_NO_FATAL_FAILURE(open_calibration_panel_as_admin());
    fill("Ref. mass:", {{"1", 1}, {"0", 1}, {"1", 1}, {"3", 1}});
    send_ok("load 0");
    press_button("Start taring");
    wait_for_text("Start calibration");

    // A scale test after the tare names itself; the hash key ends it.
    press("5");
    ASSERT_TRUE(reached({{"screen", "5"}}));
    press_button("Scale test: by samples");
    const std::string running = wait_for_text("Test running, please wait...");
    EXPECT_EQ(running.find("Calibrating"), std::string::npos) << running;
    press("#");
    ASSERT_TRUE(reached({{"measuring", "0"}}));
    const std::string results = wait_for_text("Smps: 800 - not measured");
    EXPECT_NE(results.find("Smps: 160 - not measured"), std::string::npos) << results;

    // The tare still counts when the panel is opened again.
    press("5");
    ASSERT_TRUE(reached({{"screen", "5"}}));
    press_button("Calibrate scale");
    wait_for_text("Start calibration");
    send_ok("load 1013");
    press_button("Start calibration");
    const std::string calibrated = wait_for_text("Apply calibration");
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(calibrated, shown, std::regex(R"(Reference unit: \| 20\.(\d{3}) \|)"))) << calibrated;
    const int thousandths = std::stoi(shown[1]);
    EXPECT_NEAR(thousandths, 450, 50) << calibrated;  // 10 samples of a noisy cell
    press_button("Apply calibration");
    ASSERT_TRUE(reached({{"screen", "5"}}));
    EXPECT_EQ(text().rfind("Calibration applied.", 0), 0u) << text();
    const std::string calibration = read_file(dir.path() + "/calibration.conf");
    EXPECT_NE(calibration.find("\nref_unit=20\nref_unit_thousandths=" + std::to_string(thousandths) + "\n"),
              std::string::npos)
        << calibration;
    EXPECT_EQ(calibration.rfind("# Set by the administrator's calibration.\n", 0), 0u) << calibration;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// A logout leaves nothing of the session behind: the half-typed new-user form
// with its card and an unapplied calibration are gone at the next login.
TEST_F(setting_up_the_station, a_logout_discards_the_half_typed_form_and_the_unapplied_calibration) {
    ASSERT_NO_FATAL_FAILURE(open_calibration_panel_as_admin());
    fill("Ref. mass:", {{"1", 1}, {"0", 1}, {"0", 1}, {"0", 1}});
    send_ok("load 0");
    press_button("Start taring");
    wait_for_text("Start calibration");
    send_ok("load 1000");
    press_button("Start calibration");
    wait_for_text("Apply calibration");

    ASSERT_NO_FATAL_FAILURE(open_panel("Add user"));
    send_ok("tap 4A5B6C7D");
    wait_for_text("RFID card: | Yes");
    fill("Username:", {{"5", 2}, {"2", 2}, {"6", 3}});
    fill("Password:", {{"1", 1}, {"3", 1}, {"5", 1}, {"7", 1}});
    wait_for_text("Username: | jan |");

    ASSERT_NO_FATAL_FAILURE(log_out());
    send_ok("tap 0A1B2C3D");
    ASSERT_TRUE(reached({{"user", "admin"}}));

    ASSERT_NO_FATAL_FAILURE(open_panel("Add user"));
    const std::string form = text();
    EXPECT_TRUE(std::regex_search(form, std::regex(R"(Username: \| (\[\])? \| Password: \| (\[\])? \|)"))) << form;
    EXPECT_EQ(form.find("jan"), std::string::npos) << form;
    EXPECT_EQ(form.find("1357"), std::string::npos) << form;
    EXPECT_NE(form.find("RFID card: | No"), std::string::npos) << form;

    ASSERT_NO_FATAL_FAILURE(open_panel("Calibrate scale"));
    const std::string panel = wait_for_text("Start taring");
    EXPECT_EQ(panel.find("Apply calibration"), std::string::npos) << panel;
    EXPECT_EQ(panel.find("Start calibration"), std::string::npos) << "the tare is gone too: " << panel;
    EXPECT_EQ(panel.find("1000"), std::string::npos) << panel;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

}  // namespace
