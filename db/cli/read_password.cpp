#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "db/cli/commands.h"

namespace {

// Turns echo off on standard input while it lives. A signal that ends the tool
// meanwhile (Ctrl-C among them) first gives the terminal its echo back, then
// ends the tool as it would have without the guard.
class echo_off_guard {
public:
    echo_off_guard() {
        if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
        struct sigaction restore_first {};
        restore_first.sa_handler = restore_and_reraise;
        sigemptyset(&restore_first.sa_mask);
        for (std::size_t i = 0; i < signal_count; ++i) {
            sigaction(signals[i], nullptr, &previous[i]);
            // A signal the tool was told to ignore stays ignored.
            if (previous[i].sa_handler != SIG_IGN) sigaction(signals[i], &restore_first, nullptr);
        }
        active = 1;
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~echo_off_guard() {
        if (!active) return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        active = 0;
        for (std::size_t i = 0; i < signal_count; ++i) sigaction(signals[i], &previous[i], nullptr);
    }
    echo_off_guard(const echo_off_guard&) = delete;
    echo_off_guard& operator=(const echo_off_guard&) = delete;

private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static constexpr std::size_t signal_count = sizeof signals / sizeof signals[0];

    // Only async-signal-safe calls: tcsetattr, sigaction, raise. The signal
    // stays blocked until the handler returns, then takes its former action.
    static void restore_and_reraise(int sig) {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        for (std::size_t i = 0; i < signal_count; ++i)
            if (signals[i] == sig) sigaction(sig, &previous[i], nullptr);
        raise(sig);
    }

    // One prompt at a time; the handler can reach nothing but statics.
    static inline termios saved{};
    static inline struct sigaction previous[signal_count] {};
    static inline volatile sig_atomic_t active = 0;
};

// Reads one line from the terminal with echo off.
bool read_hidden_line(const char* prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    bool ok;
    {
        echo_off_guard quiet;
        ok = static_cast<bool>(std::getline(std::cin, line));
    }
    std::cerr << '\n';
    return ok;
}

}  // namespace

namespace {

std::string read_password_lines(std::string& reason) {
    std::string password;
    if (!isatty(STDIN_FILENO)) {
        if (!std::getline(std::cin, password)) reason = "no password on standard input";
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return password;
    }
    std::string again;
    if (!read_hidden_line("Password: ", password) || !read_hidden_line("Repeat password: ", again)) {
        reason = "no password entered";
        return {};
    }
    if (password != again) {
        reason = "the two passwords differ";
        return {};
    }
    return password;
}

}  // namespace

std::string read_new_password(std::string& reason) {
    std::string password = read_password_lines(reason);
    if (!reason.empty()) return {};
    if (!is_keypad_password(password)) {
        reason = "the password must be at least " + std::to_string(min_password_digits) +
                 " digits (the station's keypad types digits only)";
        return {};
    }
    return password;
}
