
/*
 * Reads and rewrites the optional configuration file, a list of key=value lines where # starts a
 * comment. Loading accepts only ref_unit and offset and stores them in the given main_config; the
 * one-argument overload fills the workspace's own configuration. Rewriting replaces the value of
 * one key in place and keeps every other line. All methods return 0 on success and 1 on failure.
 * parse_int reads a whole string strictly, while loading takes leading digits.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/workspace/app_workspace.h"
#include "app/workspace/config_loader.h"
#include "app/workspace/main_config.h"
#include "app/workspace/workspace_log.h"

namespace {

constexpr const char* k_open_failed = "Failed to open optional config file. Cannot read config.";

// A string of whitespace only becomes empty.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Leading digits are enough ("12abc" is 12), as the standard string-to-int conversion reads them.
void store_leading_int(const std::string& key, const std::string& value, int& field) {
    // Cleared first so that an ERANGE left by an earlier call is not taken for an overflow here.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // With no digits, or a value out of range, the field keeps its previous value.
    if (end == value.c_str()) {
        config_loader_log.error("Optional config: {0} - {1} IS NOT a number!", key, value);
    } else if (errno == ERANGE || number > INT_MAX || number < INT_MIN) {
        config_loader_log.error("Optional config: {0} - {1} value is OUT OF RANGE", key, value);
    } else {
        field = static_cast<int>(number);
    }
}

}  // namespace

int config_loader::load_opt_config(const char* path) {
    return load_opt_config(path, *app_workspace::get_instance()->config);
}

int config_loader::load_opt_config(const char* path, main_config& conf) {
    // A null path opens an empty name, which fails and reports the open error.
    std::ifstream file(path ? path : "");
    if (!file) {
        config_loader_log.error("{}", k_open_failed);
        return 1;
    }
    for (std::string line; std::getline(file, line);) {
        const auto hash = line.find('#');
        // Everything from the first # is dropped, including a # inside a value.
        if (hash != std::string::npos) line.resize(hash);
        const auto eq = line.find('=');
        if (line.empty() || eq == std::string::npos) {
            config_loader_log.debug("Config line doesn't have a key! Skipping line. (Line: {0})", line);
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // A key given twice ends with its later value, because each line overwrites the field.
        if (key == "ref_unit" || key == "offset") {
            config_loader_log.debug("Optional config found {0}", key);
            store_leading_int(key, value, key == "ref_unit" ? conf.ref_unit : conf.offset);
        } else {
            // Unknown keys and bad values are only logged, so a readable file still returns 0.
            config_loader_log.error("Optional config: Unknown key: {0}", key);
        }
        config_loader_log.debug("Optional config: {0} - {1}", key, value);
    }
    return 0;
}

int config_loader::replace_opt_in_opt_config(const char* path, std::string key, std::string value) {
    // All lines are read before the file is reopened, because opening it with trunc empties it.
    std::vector<std::string> lines;
    {
        std::ifstream in(path ? path : "");
        if (!in) {
            config_loader_log.error("{}", k_open_failed);
            return 1;
        }
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        // A calibration that could not be saved must not be reported as saved.
        config_loader_log.error("Failed to open optional config file for writing. Cannot save config.");
        return 1;
    }
    for (const auto& line : lines) {
        const auto eq = line.find('=');
        // Every line holding the key is rewritten with no comment after the value. A key that has
        // no line is not added, and the call still returns 0.
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key)
            out << key << '=' << value << '\n';
        else
            out << line << '\n';
    }
    // Flushed before the state check so that a failed write is caught and returns 1.
    out.flush();
    if (!out) {
        config_loader_log.error("Failed to write optional config file.");
        return 1;
    }
    return 0;
}

int config_loader::exist_opt_config(const char* path) {
    std::ifstream file(path ? path : "");
    return file ? 0 : 1;
}

// Unlike loading, any text after the digits fails: "12abc" and "12 " return 1, while " 12" passes
// because strtol skips leading whitespace. On failure *out is left as it was.
int config_loader::parse_int(const char* text, int* out) {
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN) {
        config_loader_log.error("Int parsing error. Over/Under-flow?");
        return 1;
    }
    if (end == text) {
        config_loader_log.error("Int parsing error. No digits in given string!");
        return 1;
    }
    if (*end != '\0') {
        config_loader_log.error("Int parsing error. String contains chars other than digits!");
        return 1;
    }
    *out = static_cast<int>(number);
    return 0;
}
