#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/user_records.h"
#include "tests/db/db_test_fixture.h"
#include "tests/e2e/control_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using status = std::map<std::string, std::string>;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

status parse_status(const std::string& reply) {
    status fields;
    std::istringstream words(reply);
    std::string word;
    words >> word;
    fields["reply"] = word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

// The whole station on the simulated keypad, card reader and scale, over the test database.
class station_at_the_desk : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        add_user("admin", "2468", 2, {0x0A, 0x1B, 0x2C, 0x3D});
        add_user("patient1", "patient1-demo", 0, {0x2A, 0x3B, 0x4C, 0x5D});
        dir.write("app_config.conf", config());
    }

    void add_user(const char* username, const char* password, uint8_t role, std::vector<uint8_t> card) {
        user_cont u;
        u.username = username;
        u.name = "Name";
        u.lastname = "Lastname";
        u.role = role;
        u.date_of_birth.tm_year = 80;
        u.date_of_birth.tm_mday = 1;
        std::memcpy(u.rfid_serial, card.data(), card.size());
        u.rfid_ser_len = static_cast<uint8_t>(card.size());
        ASSERT_EQ(db->insert_user(&u, password), 0);
    }

    // The simulated station's own configuration, pointed at the test database.
    std::string config() const {
        const std::string source = std::getenv("STATION_SOURCE_DIR");
        std::string text = read_file(source + "/config/station-sim.conf.in");
        if (text.empty()) ADD_FAILURE() << "config/station-sim.conf.in is missing";
        dir.write("calibration.conf", read_file(source + "/config/calibration-sim.conf"));
        const std::pair<std::string, std::string> fields[] = {
            {"@SOURCE_DIR@", source},
            {"@STATE_DIR@", dir.path()},
            {"@DB_PORT@", std::to_string(settings.port)},
            {"@DB_PASSWORD@", settings.password},
        };
        for (const auto& [field, value] : fields)
            for (auto at = text.find(field); at != std::string::npos; at = text.find(field))
                text.replace(at, field.size(), value);
        text = std::regex_replace(text, std::regex("\nhost = .*"), "\nhost = " + settings.host);
        text = std::regex_replace(text, std::regex("\nuser = .*"), "\nuser = " + settings.user);
        text = std::regex_replace(text, std::regex("\ndatabase = .*"), "\ndatabase = " + settings.database);
        return text;
    }

    std::string socket_path() const { return dir.path() + "/control.sock"; }

    // Waits until `status` shows every field of `expected`; the last status seen.
    status wait_until(const status& expected, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        status seen;
        while (std::chrono::steady_clock::now() < deadline) {
            seen = parse_status(ctl->send("status"));
            bool all = true;
            for (const auto& [key, value] : expected) all = all && seen[key] == value;
            if (all) return seen;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "status never matched; last: " << describe(seen) << "\n" << (station ? station->output() : "");
        return seen;
    }
    bool reached(const status& expected) {
        const status seen = wait_until(expected);
        for (const auto& [key, value] : expected)
            if (seen.count(key) == 0 || seen.at(key) != value) return false;
        return true;
    }
    static std::string describe(const status& s) {
        std::string text;
        for (const auto& [key, value] : s) text += key + "=" + value + " ";
        return text;
    }

    void send_ok(const std::string& command) { EXPECT_EQ(ctl->send(command), "ok") << command; }
    // One keypad press. The pad holds it 100 ms; the pause lets the 20 ms poll see
    // it let go before the next press, as a person's finger would.
    void press(const std::string& key) {
        send_ok("key " + key);
        std::this_thread::sleep_for(200ms);
    }
    // Multi-press text entry: `times` presses of `key` within its cycle window.
    void type(const std::string& key, int times) {
        for (int i = 0; i < times; ++i) press(key);
    }

    temp_dir dir;
    std::unique_ptr<child_process> station;
    std::unique_ptr<control_client> ctl;
};

TEST_F(station_at_the_desk, card_login_measured_person_logout_and_typed_login) {
    station = std::make_unique<child_process>(
        STATION_BINARY, std::vector<std::string>{"-c", "app_config.conf"}, dir.path(),
        std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_TRUE(station->wait_output("First frame presented", 120s)) << station->output();
    ctl = std::make_unique<control_client>(socket_path());
    ASSERT_TRUE(ctl->connected()) << station->output();

    ASSERT_TRUE(reached({{"reply", "ok"}, {"screen", "1"}, {"mode", "navigation"}, {"user", "-"}, {"measuring", "0"}}));

    // An administrator's card logs them in.
    send_ok("card 0A1B2C3D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"role", "2"}, {"subuser", "-"}}));
    send_ok("nocard");

    // A patient's card names the measured person.
    send_ok("card 2A3B4C5D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"subuser", "patient1"}}));
    send_ok("nocard");

    // Down brings the focus onto the logout button, the hash key presses it.
    press("D");
    ASSERT_TRUE(reached({{"focused", "gui_button"}}));
    press("#");
    ASSERT_TRUE(reached({{"screen", "1"}, {"user", "-"}, {"role", "-"}, {"subuser", "-"}}));

    // The login form by keypad: name field, "admin" by multi-press, then the password
    // "2468" (password fields take the numeric keymap).
    press("D");
    ASSERT_TRUE(reached({{"focused", "gui_input"}}));
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
    type("2", 2);  // a
    type("3", 2);  // d
    type("6", 2);  // m
    type("4", 4);  // i
    type("6", 3);  // n
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press("D");
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "int"}, {"focused", "gui_input"}}));
    for (const char* digit : {"2", "4", "6", "8"}) press(digit);
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press("D");
    ASSERT_TRUE(reached({{"focused", "gui_button"}}));
    press("#");
    const status logged = wait_until({{"screen", "1"}, {"user", "admin"}, {"role", "2"}, {"subuser", "-"}});
    EXPECT_EQ(logged.at("user"), "admin") << station->output();

    const std::string shot = dir.path() + "/logged_in.png";
    send_ok("screenshot " + shot);
    const std::string png = read_file(shot);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto be32 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 480u);  // IHDR width
    EXPECT_EQ(be32(20), 640u);  // IHDR height

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

}  // namespace
