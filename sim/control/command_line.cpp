/*
 * Cuts the control socket's byte stream into command lines, and each line into words. `pending`
 * keeps the bytes of an unfinished line between calls.
 */
#include "sim/control/command_line.h"

#include <sstream>

command_line_status next_command_line(std::string& pending, std::string& line, std::size_t max_line_length) {
    const std::size_t newline = pending.find('\n');
    if (newline == std::string::npos)
        return pending.size() > max_line_length ? command_line_status::too_long : command_line_status::none;
    line = pending.substr(0, newline);
    pending.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length is checked after the "\r" is dropped, so a line of exactly the limit ending in
    // "\r\n" still passes.
    return line.size() > max_line_length ? command_line_status::too_long : command_line_status::line;
}

std::vector<std::string> split_command_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}
