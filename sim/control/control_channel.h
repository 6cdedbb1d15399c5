#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/control/main_thread_queue.h"
#include "sim/control/unique_fd.h"

// The simulated station's control channel: a UNIX stream socket on which
// scripts send one command per line and get one reply line per command,
// "ok..." or "error: REASON". Commands come from a table that any part of the
// program can extend. A bad line never takes the station down: unknown
// commands get an error reply, an overlong line gets one and the connection
// is closed, a vanished client is dropped.
class control_channel {
public:
    // The words after the command name; returns the reply line (no newline).
    using handler = std::function<std::string(const std::vector<std::string>& args)>;

    static constexpr size_t max_line_length = 1024;
    static constexpr size_t max_clients = 16;

    control_channel();
    ~control_channel();  // stops
    control_channel(const control_channel&) = delete;
    control_channel& operator=(const control_channel&) = delete;

    // A command answered on the channel's own thread (it must be thread-safe).
    void add_command(const std::string& name, handler h);
    // A command that must run on the main thread: the channel queues it and
    // waits until run_main_thread_commands has run it.
    void add_main_thread_command(const std::string& name, handler h);
    // A main-thread command that may take several frames: `start` turns the words
    // into one try, which run_main_thread_commands repeats until it gives the reply.
    using frame_handler = std::function<main_thread_queue::attempt(const std::vector<std::string>& args)>;
    void add_frame_command(const std::string& name, frame_handler start);
    // Add commands before start.

    // Listens on `socket_path` (a stale socket file is replaced), a socket of mode
    // 0600. Its folder must belong to the station's user and be writable by no one
    // else. A peer of another user id is refused (logged) as it connects.
    // 0 listening, 1 failed (logged).
    int start(const std::string& socket_path);
    void stop();
    bool is_running() const { return worker.joinable(); }

    // Runs the main-thread commands waiting; the frame loop calls it once per frame.
    void run_main_thread_commands() { main_queue.run_pending(); }

    // The reply to one command line.
    std::string execute(const std::string& line);

private:
    struct client {
        unique_fd fd;
        std::string pending;
    };
    struct command {
        handler run;                 // on the channel's thread
        frame_handler start_frames;  // or, when set, on the main thread
    };

    void serve();
    void accept_client();
    // False when the client is to be dropped.
    bool read_from(client& c);
    bool reply(client& c, const std::string& text);
    std::string run_on_main_thread(const frame_handler& start, const std::vector<std::string>& args);

    std::map<std::string, command> commands;
    std::string path;
    unique_fd listener;
    unique_fd wake_read;
    unique_fd wake_write;
    std::vector<client> clients;
    std::atomic<bool> running{false};
    std::thread worker;
    main_thread_queue main_queue;
};
