#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sim/control/control_channel.h"
#include "sim/control/device_commands.h"
#include "sim/control/unique_fd.h"
#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"
#include "tests/support/temp_dir.h"

namespace {

struct run_result {
    int exit_code;
    std::string output;
};

// Runs stationctl against `socket` and returns its exit code and printed reply.
run_result stationctl(const std::string& socket, const std::string& args) {
    const std::string cmd = std::string(STATIONCTL_PATH) + " --socket " + socket + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int status = ::pclose(p);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

unique_fd connect_to(const std::string& path) {
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return unique_fd();
    return fd;
}

std::string read_all(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

class control_channel_end_to_end : public ::testing::Test {
protected:
    void SetUp() override {
        add_device_commands(channel, keypad, rc522);
        ASSERT_EQ(channel.start(socket), 0);
    }
    temp_dir dir;
    std::string socket = dir.path() + "/control.sock";
    std::shared_ptr<sim_keypad> keypad = std::make_shared<sim_keypad>();
    std::shared_ptr<sim_rc522> rc522 = std::make_shared<sim_rc522>();
    control_channel channel;
};

TEST_F(control_channel_end_to_end, device_commands_through_stationctl) {
    struct step {
        const char* command;
        int exit_code;
        const char* reply;
    };
    const step steps[] = {
        {"press 5", 0, "ok"},
        {"release", 0, "ok"},
        {"card 04A1B2C3", 0, "ok"},
        {"tap 04112233445566 ultralight", 0, "ok"},
        {"nocard", 0, "ok"},
        {"key \\#", 0, "ok"},
        {"key E", 1, "error: unknown key E"},
        {"card 04A1B2", 1, "error: UID must be 8, 14 or 20 hex digits"},
        {"card 04A1B2C3 desfire", 1, "error: unknown card type desfire"},
        {"card 88A1B2C3", 1, "error: UID must not begin with 88"},
        {"load 12.5", 1, "error: no simulated scale"},
        {"load heavy", 1, "error: not a number: heavy"},
        {"frobnicate now", 1, "error: unknown command frobnicate"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        const auto r = stationctl(socket, s.command);
        EXPECT_EQ(r.exit_code, s.exit_code);
        EXPECT_EQ(r.output, s.reply);
    }
}

TEST_F(control_channel_end_to_end, commands_reach_the_devices) {
    ASSERT_EQ(stationctl(socket, "press A").exit_code, 0);
    ASSERT_EQ(stationctl(socket, "press d").exit_code, 0);
    EXPECT_EQ(keypad->held(), 0x1001);
    ASSERT_EQ(stationctl(socket, "release").exit_code, 0);
    EXPECT_EQ(keypad->held(), 0);
    ASSERT_EQ(stationctl(socket, "card 01020304").exit_code, 0);
    ASSERT_EQ(stationctl(socket, "card 0102030405060708090A plus4k").exit_code, 0);
    EXPECT_EQ(rc522->cards_in_field(), 2u);
    ASSERT_EQ(stationctl(socket, "nocard").exit_code, 0);
    EXPECT_EQ(rc522->cards_in_field(), 0u);
}

TEST_F(control_channel_end_to_end, no_station_listening_exits_2) {
    EXPECT_EQ(stationctl(dir.path() + "/nobody.sock", "release").exit_code, 2);
}

TEST_F(control_channel_end_to_end, several_commands_on_one_connection) {
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    const std::string lines = "press 1\r\n\nrelease\n";
    ASSERT_EQ(::send(fd.get(), lines.data(), lines.size(), 0), static_cast<ssize_t>(lines.size()));
    ::shutdown(fd.get(), SHUT_WR);
    EXPECT_EQ(read_all(fd.get()), "ok\nerror: empty command\nok\n");
}

TEST_F(control_channel_end_to_end, overlong_line_is_refused_and_the_channel_lives_on) {
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    const std::string flood(control_channel::max_line_length * 4, 'x');
    ::send(fd.get(), flood.data(), flood.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_all(fd.get()), "error: line too long\n");  // and the connection closes
    EXPECT_EQ(stationctl(socket, "release").exit_code, 0);
}

TEST_F(control_channel_end_to_end, vanished_clients_do_not_disturb_the_channel) {
    for (int i = 0; i < 3; ++i) {
        unique_fd fd = connect_to(socket);
        const std::string half = "press 5\npre";
        ::send(fd.get(), half.data(), half.size(), MSG_NOSIGNAL);
    }  // closed without reading the reply
    EXPECT_EQ(stationctl(socket, "release").exit_code, 0);
}

TEST_F(control_channel_end_to_end, main_thread_commands_run_where_the_frame_loop_drains_them) {
    std::atomic<bool> frames{true};
    std::thread::id ran_on;
    channel.add_main_thread_command("where", [&](const std::vector<std::string>& args) {
        ran_on = std::this_thread::get_id();
        return "ok " + std::to_string(args.size());
    });
    std::thread main_thread([&] {
        while (frames) {
            channel.run_main_thread_commands();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    const auto r = stationctl(socket, "where a b");
    const auto main_id = main_thread.get_id();
    frames = false;
    main_thread.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "ok 2");
    EXPECT_EQ(ran_on, main_id);
}

TEST(control_channel_start, unusable_socket_path_fails) {
    control_channel channel;
    EXPECT_EQ(channel.start(""), 1);
    EXPECT_EQ(channel.start("/no/such/folder/control.sock"), 1);
    EXPECT_FALSE(channel.is_running());
}

}  // namespace
