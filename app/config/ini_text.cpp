/*
 * Applies the INI dialect's name and value rules to text the line parser has already split. Two
 * small helpers, trimming and lower-casing, support path normalisation, key comparison and line
 * classification. The quote-aware scanners (unquote, split_list, strip_comment) each track one
 * open quote character, so that delimiters and white space inside quotes are kept. to_bool builds
 * on unquote. No function keeps state between calls.
 */
#include "app/config/ini_text.h"

#include <algorithm>
#include <cctype>

namespace ini_text {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The reverse search's base() points one past the last non-space character. For an all-space input
// begin ends up after end, so the comparison yields an empty string.
std::string trim(const std::string& s) {
    auto begin = std::find_if_not(s.begin(), s.end(), is_space);
    auto end = std::find_if_not(s.rbegin(), s.rend(), is_space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Each dot-separated member is trimmed and lower-cased on its own, and empty members are kept:
// "A..b" gives "a..b". On the last member dot is npos and dot - start wraps around, but substr
// clamps the count to the rest of the string.
std::string normalise_section_path(const std::string& section) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = section.find('.', start);
        out += lower(trim(section.substr(start, dot - start)));
        if (dot == std::string::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

bool key_equals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Spaces outside quotes only set pending_space, and one space is written before the next kept
// character when out is not empty, which drops leading and trailing space. Example: `  a   "b  c"
// ` gives "a b  c". Text after an opening quote that is never closed is kept to the end.
std::string unquote(const std::string& value) {
    std::string out;
    char quote = 0;
    bool pending_space = false;
    for (char c : value) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
        } else if (c == '"' || c == '\'') {
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            quote = c;
        } else if (is_space(c)) {
            pending_space = true;
        } else {
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            out += c;
        }
    }
    return out;
}

bool to_bool(const std::string& value, bool fallback) {
    // Unquoting first lets `"Yes"` and ` ON ` match the words.
    const std::string v = lower(unquote(value));
    if (v == "yes" || v == "true" || v == "on") return true;
    if (v == "no" || v == "false" || v == "off") return false;
    return fallback;
}

// A white-space-only value returns no members, while "a," gives {"a", ""}. Quote characters stay
// in current so that unquote removes them per member: `a, "b,c"` gives {"a", "b,c"}.
std::vector<std::string> split_list(const std::string& value) {
    std::vector<std::string> members;
    if (trim(value).empty()) return members;
    std::string current;
    char quote = 0;
    for (char c : value) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            members.push_back(unquote(current));
            current.clear();
            continue;
        }
        current += c;
    }
    members.push_back(unquote(current));
    return members;
}

// Leading white space is kept; only the space before the cut is removed.
std::string strip_comment(const std::string& line) {
    char quote = 0;
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' || c == '#') {
            end = i;
            break;
        }
    }
    std::string kept = line.substr(0, end);
    kept.erase(std::find_if_not(kept.rbegin(), kept.rend(), is_space).base(), kept.end());
    return kept;
}

line_kind classify_line(const std::string& line) {
    const std::string t = trim(line);
    if (t.empty()) return line_kind::blank;
    if (t[0] == ';' || t[0] == '#') return line_kind::comment;
    // A "[" with no "]" is unknown, even when it holds "=". Sections are tested before keys.
    if (t[0] == '[') return t.find(']') != std::string::npos ? line_kind::section : line_kind::unknown;
    if (t.find_first_of("=:") != std::string::npos) return line_kind::key;
    return line_kind::unknown;
}

}  // namespace ini_text
