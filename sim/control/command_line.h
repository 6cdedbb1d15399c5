#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The control channel's wire format, apart from the socket: commands arrive as
// lines ending in "\n" (an "\r" before it is dropped), one command per line,
// words separated by white space.

enum class command_line_status {
    none,      // no whole line yet: wait for more bytes
    line,      // one line taken
    too_long,  // a line (or the unfinished rest) exceeds the limit; the client is dropped
};

// Takes the first whole line out of `pending` into `line`.
command_line_status next_command_line(std::string& pending, std::string& line, std::size_t max_line_length);

// The words of one line; the first is the command name.
std::vector<std::string> split_command_words(const std::string& line);
