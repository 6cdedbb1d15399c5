#pragma once
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/records/user_records.h"
#include "tests/e2e/control_client.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

// The whole station process on the simulated keypad, card reader and scale,
// over the test database, driven only through its control channel.

namespace e2e {

using namespace std::chrono_literals;
using status = std::map<std::string, std::string>;

// A decoded screenshot, RGBA.
struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    explicit picture(const std::string& path) {
        int channels = 0;
        if (stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4)) {
            rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
            stbi_image_free(pixels);
        }
    }
    const uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    }
    // Pixels of exactly this colour in the rectangle [x0, x1) x [y0, y1); none in a picture not read.
    int count(uint8_t r, uint8_t g, uint8_t b, int x0, int y0, int x1, int y1) const {
        if (rgba.empty()) return 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = at(x, y);
                n += p[0] == r && p[1] == g && p[2] == b;
            }
        return n;
    }
    // Pixels that differ from `other` between rows y0 and y1.
    int differing_pixels(const picture& other, int y0, int y1) const {
        if (rgba.empty() || other.rgba.size() != rgba.size()) return 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x) n += std::memcmp(at(x, y), other.at(x, y), 3) != 0;
        return n;
    }
};

// The status bar's login dot: a filled circle of radius 8 at the window's top-left.
struct dot_colours {
    int red, green;
};
inline dot_colours login_dot(const picture& shot) {
    return {shot.count(255, 0, 0, 0, 0, 40, 30), shot.count(0, 255, 0, 0, 0, 40, 30)};
}
// Between the status bar and the navigation bar, clear of the clock.
inline constexpr int content_top = 40, content_bottom = 600;

inline std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline status parse_status(const std::string& reply) {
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
// A row of vg_measurements: whose, which weighing and part, and its weight.
struct stored_part {
    long measuree, number, part;
    double median;
};

class station_at_the_desk : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        add_user("admin", "2468", 2, {0x0A, 0x1B, 0x2C, 0x3D});
        add_user("nurse", "2345", 1, {0x1A, 0x2B, 0x3C, 0x4D});
        add_user("patient1", "patient1-demo", 0, {0x2A, 0x3B, 0x4C, 0x5D});
        write_config(dir.path());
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
    // Writes the configuration and the calibration file of a station whose
    // state (outbox, control socket) lives in `folder`.
    void write_config(const std::string& folder, const std::string& extra_database_keys = "") const {
        std::string text = config(folder);
        const std::string database = "[database]\n";
        text.insert(text.find(database) + database.size(), extra_database_keys);
        std::ofstream(folder + "/app_config.conf") << text;
    }
    std::string config(const std::string& folder) const {
        const std::string source = std::getenv("STATION_SOURCE_DIR");
        std::string text = read_file(source + "/config/station-sim.conf.in");
        if (text.empty()) ADD_FAILURE() << "config/station-sim.conf.in is missing";
        std::ofstream(folder + "/calibration.conf") << read_file(source + "/config/calibration-sim.conf");
        const std::pair<std::string, std::string> fields[] = {
            {"@SOURCE_DIR@", source},
            {"@STATE_DIR@", folder},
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

    // The folder of the station the helpers below drive: dir, unless a test
    // drives a second station in a folder of its own.
    std::string desk_dir() const { return desk_folder.empty() ? dir.path() : desk_folder; }
    std::string socket_path() const { return desk_dir() + "/control.sock"; }

    // A second station in a folder of its own (configuration, outbox,
    // socket), with a person of its own at its keypad: each desk keeps its
    // own typing pace.
    struct other_desk {
        temp_dir dir;
        std::unique_ptr<child_process> station;
        std::unique_ptr<control_client> ctl;
        std::chrono::steady_clock::time_point last_key_at{};
    };
    // The helpers of the fixture drive `other` until switched back.
    void switch_to(other_desk& other) {
        std::swap(station, other.station);
        std::swap(ctl, other.ctl);
        std::swap(last_key_at, other.last_key_at);
        desk_folder = desk_folder.empty() ? other.dir.path() : "";
    }

    // Starts the station and connects to its control channel once its first frame is up.
    void start_station() {
        station = std::make_unique<child_process>(
            STATION_BINARY, std::vector<std::string>{"-c", "app_config.conf"}, desk_dir(),
            std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
        ASSERT_TRUE(station->wait_output("First frame presented", 120s)) << station->output();
        ctl = std::make_unique<control_client>(socket_path());
        ASSERT_TRUE(ctl->connected()) << station->output();
    }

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
    // How many runs the station has begun to sample: its log says so for each.
    std::size_t runs_started() const {
        const std::string output = station->output(), line = "Starting HX711 measuring";
        std::size_t count = 0;
        for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++count;
        return count;
    }
    // Waits until the station has begun more than `before` runs. A single run
    // of 50 samples takes under a second, which a busy machine may let pass
    // between two status replies: its start is read from its log line.
    void wait_for_run_start(std::size_t before) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (runs_started() <= before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never started\n" << station->output();
            std::this_thread::sleep_for(50ms);
        }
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
    // One keypad press at a person's pace, a key every 0.3 s: `key` answers
    // once the pad's poll has seen the press and the release.
    void press(const std::string& key) {
        std::this_thread::sleep_until(last_key_at + 300ms);
        last_key_at = std::chrono::steady_clock::now();
        send_ok("key " + key);
    }
    // Multi-press text entry: `times` presses of `key` in a row.
    void type(const std::string& key, int times) {
        for (int i = 0; i < times; ++i) press(key);
    }
    // "nurse" into the open text field, by multi-press.
    void type_nurse() {
        type("6", 3);  // n
        type("8", 3);  // u
        type("7", 4);  // r
        // s is on the same key: a new letter starts after the 2 s cycle window.
        std::this_thread::sleep_for(2500ms);
        type("7", 5);  // s
        type("3", 3);  // e
    }
    // Moves the focus down onto the element whose text is `caption` and presses it.
    void press_button(const std::string& caption) { press_focused("[" + caption + "]"); }
    // The same for the element whose text starts with `start`.
    void press_button_starting(const std::string& start) { press_focused("[" + start); }
    void press_focused(const std::string& marked) {
        ASSERT_NO_FATAL_FAILURE(focus(marked));
        press("#");
    }
    // Moves the focus down until the screen's text holds `marked` (the focused
    // element's text is in brackets).
    void focus(const std::string& marked) {
        for (int i = 0; i < 16 && text().find(marked) == std::string::npos; ++i) press("D");
        ASSERT_NE(text().find(marked), std::string::npos) << text();
    }
    // Types into the input shown after the label `caption`: focus, the hash key
    // for input mode, the presses (key, times), the hash key back.
    void fill(const std::string& caption, const std::vector<std::pair<std::string, int>>& presses) {
        ASSERT_NO_FATAL_FAILURE(focus(caption + " | ["));
        press("#");
        ASSERT_TRUE(reached({{"mode", "input"}}));
        for (const auto& [key, times] : presses) type(key, times);
        press("#");
        ASSERT_TRUE(reached({{"mode", "navigation"}}));
    }

    // What the screen shows, after the input sent so far has been drawn.
    std::string text() {
        const std::string reply = ctl->send("text");
        EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        return reply.size() > 3 ? reply.substr(3) : reply;
    }
    // Whether the screen's text comes to end with the short notice `notice`
    // (shown for a few seconds after a refused card).
    bool shows_notice(const std::string& notice) {
        const std::string ending = " | " + notice;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string shown = text();
            if (shown.size() >= ending.size() &&
                shown.compare(shown.size() - ending.size(), ending.size(), ending) == 0)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Every row of vg_measurements, in no particular order.
    std::vector<stored_part> stored_parts() {
        const std::string sql =
            "SELECT measuree_id, measurement_number, measurement_part, all_val_median FROM vg_measurements";
        std::vector<stored_part> parts;
        if (mysql_real_query(raw, sql.data(), sql.size()) != 0) {
            ADD_FAILURE() << mysql_error(raw);
            return parts;
        }
        MYSQL_RES* result = mysql_store_result(raw);
        while (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr)
            parts.push_back({std::stol(row[0]), std::stol(row[1]), std::stol(row[2]), std::stod(row[3])});
        if (result) mysql_free_result(result);
        return parts;
    }

    // Screen 1's logout button, from any screen.
    void log_out() {
        press("1");
        ASSERT_TRUE(reached({{"screen", "1"}}));
        press_button("Log out");
        ASSERT_TRUE(reached({{"user", "-"}, {"subuser", "-"}}));
    }
    // The nurse and patient1 by card, screen 2, and `grams` on the scale.
    void name_patient_at_screen_2(int grams) {
        send_ok("tap 1A2B3C4D");
        ASSERT_TRUE(reached({{"user", "nurse"}}));
        send_ok("tap 2A3B4C5D");
        ASSERT_TRUE(reached({{"subuser", "patient1"}}));
        press("2");
        ASSERT_TRUE(reached({{"screen", "2"}}));
        send_ok("load " + std::to_string(grams));
    }
    picture screenshot(const std::string& name) {
        const std::string path = desk_dir() + "/" + name + ".png";
        send_ok("screenshot " + path);
        picture shot(path);
        EXPECT_EQ(shot.width, 480) << name;
        EXPECT_EQ(shot.height, 640) << name;
        return shot;
    }

    temp_dir dir;
    std::chrono::steady_clock::time_point last_key_at{};
    std::string desk_folder;
    std::unique_ptr<child_process> station;
    std::unique_ptr<control_client> ctl;
};

}  // namespace e2e
