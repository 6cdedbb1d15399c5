#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "db/cli/commands.h"

namespace {

// Reads one line from the terminal with echo off, restoring the terminal after.
bool read_hidden_line(const char* prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool have_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (have_terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
    return ok;
}

}  // namespace

std::string read_new_password(std::string& reason) {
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
