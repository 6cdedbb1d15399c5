#pragma once
#include <string>

// Where a self check says what it found. The checks never print or log
// themselves: the console one (console_reporter) writes verdicts to the log and
// the data behind them to the terminal; the debug screen hands its own.
class self_check_reporter {
public:
    virtual ~self_check_reporter() = default;
    // A verdict as expected.
    virtual void info(const std::string& line) = 0;
    // A verdict not as expected, or a check that could not run.
    virtual void error(const std::string& line) = 0;
    // The data behind a verdict, as it is (a person reads it beside the log).
    virtual void print(const std::string& text) = 0;
    // The same for a failure to reach the server.
    virtual void print_error(const std::string& text) = 0;
};
