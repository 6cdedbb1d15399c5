/*
 * Tests the control channel, a Unix socket server that takes one command per line and drives a
 * simulated keypad and RC522 card reader, using both the stationctl client and raw socket
 * connections. The fixture attaches the simulated peripherals, starts the station's key capture
 * and card reading threads, registers the device commands and starts the channel on a socket in a
 * temporary folder. TearDown undoes this in the reverse order, stopping the channel first. Other
 * tests cover the main-thread queue, the checks on the socket folder, the refusal of peers of
 * another user, and the rule deciding when the channel may run at all.
 */
#include "sim/control/control_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"
#include "sim/control/device_commands.h"
#include "sim/control/main_thread_queue.h"
#include "sim/control/sim_session.h"
#include "sim/control/unique_fd.h"
#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"
#include "spi/rfid_reader.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// exit_code is -1 when the client did not exit normally, for example when it was killed by a
// signal.
struct run_result {
    int exit_code;
    std::string output;
};

// Runs stationctl against `socket` and returns its exit code and printed reply.
run_result stationctl(const std::string& socket, const std::string& args) {
    // stderr is discarded, so output holds only the reply the client prints on stdout.
    const std::string cmd = std::string(STATIONCTL_PATH) + " --socket " + socket + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int status = ::pclose(p);
    // The one trailing newline is dropped, so a reply compares directly with strings like "ok".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Returns an empty unique_fd when the connection fails, so callers can write ASSERT_TRUE(fd). The
// path is copied into at most sun_path minus one bytes, which keeps the zeroed last byte as the
// terminator.
unique_fd connect_to(const std::string& path) {
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return unique_fd();
    return fd;
}

// Reads until recv returns 0 (the peer closed) or an error, so it only returns once the server
// closes the connection.
std::string read_all(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// Linear search of the keypad's key table. An unknown code gives "?", which makes a mismatch show
// up in the compared lists instead of failing here.
std::string key_name_of(uint16_t code) {
    for (const keypad::named_key& key : keypad::keys)
        if (key.code == code) return std::string(key.label);
    return "?";
}

// Sends `lines` in one write and reads one reply line per line sent.
std::vector<std::string> converse(int fd, const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // kill the test. A short write yields an empty vector, which then fails the caller's
    // comparison.
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return {};
    std::vector<std::string> replies;
    std::string pending;
    char c;
    // Reads one byte at a time so nothing beyond the expected replies is consumed. On EOF or an
    // error it stops early and returns fewer replies than lines sent.
    while (replies.size() < lines.size() && ::recv(fd, &c, 1, 0) == 1) {
        if (c != '\n') {
            pending += c;
            continue;
        }
        replies.push_back(pending);
        pending.clear();
    }
    return replies;
}

// The channel with its device commands over the simulated keypad and card reader,
// each read by the station's own capture and reader threads.
class control_channel_end_to_end : public ::testing::Test {
protected:
    // The peripherals must be attached under their names before init opens them through "sim:"
    // names. Both event queues are emptied before capture starts, so the tests see only events
    // caused by their own commands.
    void SetUp() override {
        attach_spi_peripheral("ctl-keypad", keypad);
        attach_spi_peripheral("ctl-rc522", rc522);
        ASSERT_EQ(keyboard::init("sim:ctl-keypad", 0, 500000, 0, 8), 0);
        ASSERT_EQ(rfid_reader::init("sim:ctl-rc522", 0, 1000000, 0, 8), 0);
        while (keyboard::poll_event()) {
        }
        rfid_reader::clear_event_queue();
        keyboard::capturing_events = true;
        rfid_reader::reading_cards = true;
        capture = std::thread(keyboard::start_capturing_events);
        reader = std::thread(rfid_reader::start_reading_cards);
        // Commands are registered before start, as the channel requires.
        add_device_commands(channel, keypad, rc522);
        ASSERT_EQ(channel.start(socket), 0);
    }
    // The channel stops first, so no command reaches the devices while they are cleaned up. The
    // joinable checks cover an ASSERT in SetUp returning before the threads were started.
    void TearDown() override {
        channel.stop();
        keyboard::clean();
        rfid_reader::clean();
        if (capture.joinable()) capture.join();
        if (reader.joinable()) reader.join();
        // The peripherals are detached only after both threads have been joined.
        detach_spi_peripheral("ctl-keypad");
        detach_spi_peripheral("ctl-rc522");
    }

    // Takes only the events queued at this moment and returns an empty vector when there are none.
    static std::vector<kb_event> drain_keys() {
        std::vector<kb_event> events;
        while (auto e = keyboard::poll_event()) events.push_back(*e);
        return events;
    }
    // The distinct cards read, in order (a card held to the reader is read again and again).
    static std::vector<std::vector<uint8_t>> drain_cards() {
        std::vector<std::vector<uint8_t>> serials;
        while (auto e = rfid_reader::poll_event()) {
            std::vector<uint8_t> serial(e->tag.serial, e->tag.serial + e->tag.serial_len);
            // Only consecutive repeats collapse. For example, reads admin, admin, nurse, admin
            // give admin, nurse, admin.
            if (serials.empty() || serials.back() != serial) serials.push_back(std::move(serial));
        }
        return serials;
    }

    temp_dir dir;
    std::string socket = dir.path() + "/control.sock";
    std::shared_ptr<sim_keypad> keypad = std::make_shared<sim_keypad>();
    std::shared_ptr<sim_rc522> rc522 = std::make_shared<sim_rc522>();
    std::thread capture;
    std::thread reader;
    control_channel channel;
};

// Each command runs as its own stationctl process. An "ok" reply exits 0 and an error reply exits
// 1. "load heavy" reports the bad number even though no scale exists, so the argument is checked
// before the scale's presence. In "key \\#" the shell removes the backslash, which keeps # from
// starting a shell comment.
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
        {"nocard", 0, "ok"},
        {"tap 04112233445566 ultralight", 0, "ok"},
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

// Two presses with no release in between stay held together, so held() shows a value with two bits
// set. A single release clears them all.
TEST_F(control_channel_end_to_end, commands_reach_the_devices) {
    ASSERT_EQ(stationctl(socket, "press A").exit_code, 0);
    ASSERT_EQ(stationctl(socket, "press d").exit_code, 0);
    EXPECT_EQ(keypad->held(), 0x1001);
    ASSERT_EQ(stationctl(socket, "release").exit_code, 0);
    EXPECT_EQ(keypad->held(), 0);
    ASSERT_EQ(stationctl(socket, "card 01020304").exit_code, 0);
    // A 20-digit UID is a 10-byte serial, here given the type plus4k. The second card joins the
    // first in the field instead of replacing it, and nocard removes both.
    ASSERT_EQ(stationctl(socket, "card 0102030405060708090A plus4k").exit_code, 0);
    EXPECT_EQ(rc522->cards_in_field(), 2u);
    ASSERT_EQ(stationctl(socket, "nocard").exit_code, 0);
    EXPECT_EQ(rc522->cards_in_field(), 0u);
}

// Multi-press typing of "nurse" from a script: every press, even of the key
// pressed just before, reaches the pad's poll as a press of its own, in order.
TEST_F(control_channel_end_to_end, keys_sent_in_a_row_are_each_pressed_and_released_in_order) {
    // These 18 presses are 6 three times, 8 three times, 7 nine times and 3 three times. Repeats
    // of one key are what could merge into a single press.
    const std::vector<std::string> keys = {"6", "6", "6", "8", "8", "8", "7", "7", "7",
                                           "7", "7", "7", "7", "7", "7", "3", "3", "3"};
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    std::vector<std::string> lines;
    for (const auto& k : keys) lines.push_back("key " + k);
    // All lines go out in one write, so the channel has to handle the presses back to back.
    EXPECT_EQ(converse(fd.get(), lines), std::vector<std::string>(keys.size(), "ok"));

    // The release of the last key is queued just after the poll that saw it.
    std::vector<kb_event> events = drain_keys();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Polls every 5 ms, for at most 2 s, until the newest event is no longer a press.
    while ((events.empty() || (events.back().flags & KB_FLAG_DOWN)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        for (const auto& e : drain_keys()) events.push_back(e);
    }
    std::vector<std::string> pressed;
    bool released = true;  // each press follows the release of the one before
    for (const auto& e : events) {
        // Only exact flag values count: a press is exactly KB_FLAG_DOWN and a release is exactly
        // 0. Any other combination is ignored.
        if (e.flags == KB_FLAG_DOWN) {
            EXPECT_TRUE(released) << "a press landed inside the one before it";
            pressed.push_back(key_name_of(e.keycode));
            released = false;
        } else if (e.flags == 0) {
            released = true;
        }
    }
    EXPECT_EQ(pressed, keys);
    // The last event seen must be a release, so no key is left held.
    EXPECT_TRUE(released);
}

// A reply means the device has seen it: the press, or the card, is queued for the station by then.
TEST_F(control_channel_end_to_end, taps_answer_once_the_device_has_seen_them) {
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    // The keys are drained right after the reply with no wait, so the press must already be queued
    // when "ok" arrives.
    ASSERT_EQ(converse(fd.get(), {"key 5"}), std::vector<std::string>{"ok"});
    const auto keys = drain_keys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().keycode, *key_code_of("5"));
    EXPECT_EQ(keys.front().flags, KB_FLAG_DOWN);

    const std::vector<uint8_t> admin = {0x0A, 0x1B, 0x2C, 0x3D}, nurse = {0x1A, 0x2B, 0x3C, 0x4D};
    ASSERT_EQ(converse(fd.get(), {"tap 0A1B2C3D"}), std::vector<std::string>{"ok"});
    EXPECT_EQ(drain_cards(), std::vector<std::vector<uint8_t>>{admin});
    // A tap removes the card again before replying, so the field is empty.
    EXPECT_EQ(rc522->cards_in_field(), 0u);

    // Two cards tapped in a row are two taps, one after the other, never both in the field.
    EXPECT_EQ(converse(fd.get(), {"tap 1A2B3C4D", "tap 0A1B2C3D"}), (std::vector<std::string>{"ok", "ok"}));
    // drain_cards collapses repeated reads, so two taps give exactly two serials in tap order.
    EXPECT_EQ(drain_cards(), (std::vector<std::vector<uint8_t>>{nurse, admin}));
}

TEST_F(control_channel_end_to_end, no_station_listening_exits_2) {
    // Exit code 2 is kept apart from 1 so that "no station" is not mistaken for a refused command.
    EXPECT_EQ(stationctl(dir.path() + "/nobody.sock", "release").exit_code, 2);
}

TEST_F(control_channel_end_to_end, several_commands_on_one_connection) {
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    // "\r\n" is accepted as a line end. The empty line gets its own error reply, and the
    // connection goes on to the next command.
    const std::string lines = "press 1\r\n\nrelease\n";
    ASSERT_EQ(::send(fd.get(), lines.data(), lines.size(), 0), static_cast<ssize_t>(lines.size()));
    ::shutdown(fd.get(), SHUT_WR);
    EXPECT_EQ(read_all(fd.get()), "ok\nerror: empty command\nok\n");
}

TEST_F(control_channel_end_to_end, overlong_line_is_refused_and_the_channel_lives_on) {
    unique_fd fd = connect_to(socket);
    ASSERT_TRUE(fd);
    // The flood is four times the limit with no newline. Its send result is ignored because the
    // server may close partway through, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
    const std::string flood(control_channel::max_line_length * 4, 'x');
    ::send(fd.get(), flood.data(), flood.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_all(fd.get()), "error: line too long\n");  // and the connection closes
    // A fresh client is still served after the refused line.
    EXPECT_EQ(stationctl(socket, "release").exit_code, 0);
}

TEST_F(control_channel_end_to_end, vanished_clients_do_not_disturb_the_channel) {
    // Each of the three clients leaves one full command and a partial one, then closes without
    // reading the reply.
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
    // The fixture's channel is already running, so it is stopped to add the command and started
    // again.
    channel.stop();  // commands are added before the channel starts
    channel.add_main_thread_command("where", [&](const std::vector<std::string>& args) {
        ran_on = std::this_thread::get_id();
        return "ok " + std::to_string(args.size());
    });
    ASSERT_EQ(channel.start(socket), 0);
    // This thread stands in for the frame loop, draining queued commands about every 16 ms.
    // stationctl blocks until one of those drains runs "where".
    std::thread main_thread([&] {
        while (frames) {
            channel.run_main_thread_commands();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    const auto r = stationctl(socket, "where a b");
    // The id is taken before join, because after join get_id() returns a default id.
    const auto main_id = main_thread.get_id();
    frames = false;
    main_thread.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "ok 2");
    EXPECT_EQ(ran_on, main_id);
}

// No capture or reader thread runs here, and execute is called without start. The commands answer
// with an error instead of blocking.
TEST(control_channel_devices, devices_nobody_reads_are_reported_instead_of_waited_for) {
    temp_dir dir;
    control_channel channel;
    add_device_commands(channel, std::make_shared<sim_keypad>(), std::make_shared<sim_rc522>());
    EXPECT_EQ(channel.execute("key 5"), "error: the keypad is not being read");
    EXPECT_EQ(channel.execute("tap 0A1B2C3D"), "error: the card reader is not reading");
}

TEST(main_thread_queue, work_is_tried_at_each_run_until_it_answers) {
    main_thread_queue queue;
    int tries = 0;
    // Trace: the first run_pending makes tries 1 (nullopt). The second makes it 2 (nullopt),
    // fulfils quick and stores failing's exception. The third makes it 3 and fulfils slow with
    // "slow".
    auto slow = queue.post_until_done([&]() -> std::optional<std::string> {
        if (++tries < 3) return std::nullopt;
        return "slow";
    });
    queue.run_pending();
    auto quick = queue.post([] { return std::string("quick"); });
    // The exception thrown by the work is carried into the future and rethrown by get().
    // run_pending itself keeps going.
    auto failing = queue.post([]() -> std::string { throw std::runtime_error("broken"); });
    queue.run_pending();
    EXPECT_EQ(quick.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    EXPECT_THROW(failing.get(), std::runtime_error);
    queue.run_pending();
    ASSERT_EQ(slow.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(slow.get(), "slow");
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(quick.get(), "quick");
}

TEST(control_channel_start, unusable_socket_path_fails) {
    control_channel channel;
    // An empty path and a path in a missing folder both return 1 and leave the channel stopped.
    EXPECT_EQ(channel.start(""), 1);
    EXPECT_EQ(channel.start("/no/such/folder/control.sock"), 1);
    EXPECT_FALSE(channel.is_running());
}

// The socket is its user's alone whatever the umask, and only in a folder no one
// else could swap it in.
TEST(control_channel_start, socket_is_private_and_only_in_a_folder_of_the_stations_user) {
    // Per these rows, the channel listens only in a folder owned by its user with no group or
    // other write bit. 0700 and 0755 pass, while 0770, 0777 and 01777 (sticky bit included) are
    // refused.
    const struct {
        const char* name;
        mode_t folder_mode;
        bool other_owner;  // the folder belongs to uid 65534 (only root can arrange it)
        bool listens;
    } cases[] = {
        {"own folder, closed to others", 0700, false, true},
        {"own folder others may enter", 0755, false, true},
        {"group may write", 0770, false, false},
        {"anyone may write", 0777, false, false},
        {"anyone may write, sticky", 01777, false, false},
        {"folder of another user", 0700, true, false},
    };
    // With umask 0, a socket mode of exactly 0600 shows the channel set the mode itself. The
    // previous umask is put back after the loop.
    const mode_t umask_before = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && ::geteuid() != 0) continue;  // reported below
        temp_dir dir;
        const std::string folder = dir.path() + "/run", socket = folder + "/control.sock";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        if (c.other_owner) ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        log_capture log;
        control_channel channel;
        EXPECT_EQ(channel.start(socket), c.listens ? 0 : 1);
        EXPECT_EQ(channel.is_running(), c.listens);
        struct stat st {};
        if (c.listens) {
            ASSERT_EQ(::stat(socket.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            // The mode is masked with 07777 so the file type bits drop out and only permission and
            // special bits are compared.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_NE(::stat(socket.c_str(), &st), 0) << "no socket is made";
            bool named = false;
            // The error must be logged at err level and contain the folder's path.
            for (const auto& e : log.entries())
                named |= e.level == spdlog::level::err && e.text.find(folder) != std::string::npos;
            EXPECT_TRUE(named) << "no error naming " << folder;
        }
        channel.stop();
    }
    ::umask(umask_before);
    // The skip comes after the loop, so the other cases have already run and counted.
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the folder of another user was not tried";
}

// Only the station's own user may drive it: a peer of another user id is cut
// off before it is heard, even when the file modes would let it in.
TEST(control_channel_peers, a_peer_of_another_user_is_refused_and_named_in_the_log) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    temp_dir dir;
    const std::string socket = dir.path() + "/control.sock";
    control_channel channel;
    channel.add_command("ping", [](const std::vector<std::string>&) { return std::string("pong"); });
    log_capture log;
    ASSERT_EQ(channel.start(socket), 0);
    // Opened up on purpose: the file modes alone would keep the other user out.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

    // The child reports back through its exit code. Refused means the connection ended with no
    // bytes read.
    enum peer_result { refused = 0, answered = 1, no_connection = 2, no_user_change = 3 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls between fork and _exit: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(no_user_change);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(no_connection);
        (void)!::send(fd, "ping\n", 5, MSG_NOSIGNAL);
        char reply[8];
        ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? answered : refused);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), refused);
    // The logged pid must match the forked child, so the refusal names the real peer.
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "control_channel.cpp - Refused a control connection from uid 65534, pid " +
                                              std::to_string(child) + ": not the station's user."));

    // The station's own user is still heard.
    unique_fd own = connect_to(socket);
    ASSERT_TRUE(own);
    // The refusal leaves the channel serving its own user.
    EXPECT_EQ(converse(own.get(), {"ping"}), std::vector<std::string>{"pong"});
}

// The channel follows the simulated devices; real ones need the test rig's key.
TEST(control_channel_start, is_allowed_with_a_simulated_device_or_on_a_test_rig) {
    // Per these rows, a device counts as simulated when its name begins with "sim:", or for the
    // gpiochip when it is just "sim". The last row shows that merely containing those letters is
    // not enough. With no simulated device, only the rig flag allows the channel.
    const struct {
        const char *kb, *rfid, *gpiochip;
        bool rig, allowed;
    } cases[] = {
        {"sim:keypad", "sim:rc522", "sim", false, true},
        {"sim:keypad", "/dev/spidev0.0", "/dev/gpiochip0", false, true},
        {"/dev/spidev0.1", "sim:rc522", "/dev/gpiochip0", false, true},
        {"/dev/spidev0.1", "/dev/spidev0.0", "sim", false, true},
        {"/dev/spidev0.1", "/dev/spidev0.0", "/dev/gpiochip0", false, false},
        {"/dev/spidev0.1", "/dev/spidev0.0", "/dev/gpiochip0", true, true},
        {"/dev/sim:keypad", "simulated", "/dev/sim", false, false},
    };
    // The row's values are streamed so a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ(control_channel_allowed(c.kb, c.rfid, c.gpiochip, c.rig), c.allowed)
            << c.kb << " " << c.rfid << " " << c.gpiochip << " rig " << c.rig;
}

}  // namespace
