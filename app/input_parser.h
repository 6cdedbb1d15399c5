#pragma once
#include <string>
#include <vector>

// The command line's tokens after the program name.
class input_parser {
public:
    input_parser(int& argc, char** argv);
    // The token after the first `option`, or an empty string when the option is absent or last.
    const std::string& get_cmd_option(const std::string& option) const;
    bool cmd_option_exists(const std::string& option) const;

private:
    std::vector<std::string> tokens;
};
