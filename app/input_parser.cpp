/*
 * Copies argv[1] to argv[argc-1] into tokens at construction; both lookups search them for an
 * exact match, and the first match wins.
 */
#include "app/input_parser.h"

#include <algorithm>

input_parser::input_parser(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) tokens.emplace_back(argv[i]);
}

const std::string& input_parser::get_cmd_option(const std::string& option) const {
    static const std::string empty;
    auto it = std::find(tokens.begin(), tokens.end(), option);
    // The increment steps past the option. An option that is the last token yields the static
    // empty string, whose reference stays valid.
    if (it != tokens.end() && ++it != tokens.end()) return *it;
    return empty;
}

bool input_parser::cmd_option_exists(const std::string& option) const {
    return std::find(tokens.begin(), tokens.end(), option) != tokens.end();
}
