/*
 * info and error pass the line as the argument of a fixed "{}" format, so braces inside the line
 * are never read as placeholders; print and print_error use fputs.
 */
#include "db/self_checks/console_reporter.h"

#include <cstdio>

void console_reporter::info(const std::string& line) { log_.info("{}", line); }

void console_reporter::error(const std::string& line) { log_.error("{}", line); }

void console_reporter::print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void console_reporter::print_error(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
