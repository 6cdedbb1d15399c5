/*
 * Finds the dictionary keys that C++ source text names, using a small tokenizer rather than a
 * parser. tokens_of splits the text into identifiers, literal contents and single punctuation
 * characters, each tagged with the line it starts on. named_keys marks a literal when it has a
 * key's shape, is a direct argument of a key-taking call, or sits in a literals-only brace list
 * bound to a name ending in "keys". It then drops literals passed to the environment functions.
 * keys_missing_from checks the keys found against a dictionary, once per key.
 */
#include "tests/app/named_keys.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

// An entry with a dot matches a member call whose object name ends in the part before the dot (see
// calls).
const std::vector<std::string> key_taking_calls = {
    "get_localized_text",
    "show_error",
    "set_err_screen_and_activate",
    "refuse",
    "add_label",
    "add_screen_button",
    "add_access_notice",
    "add_caption",
    "add_text_input",
    "add_text_row",
    "add_int_row",
    "add_choice_row",
    "add_count_input",
    "add_row",
    "add_name_row",
    "add_count_row",
    "notice.show",
};

namespace {

// line is where the token starts; for a literal, the line of its opening quote.
struct token {
    enum kind_t { identifier, literal, other } kind;
    std::string text;
    int line;
};

// Casting to unsigned char keeps bytes above 127, such as UTF-8 bytes, out of the negative range
// that the ctype functions do not accept.
bool starts_identifier(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool in_identifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Identifiers, string literals (their text between the quotes) and single
// characters; comments, white space, character literals and numbers dropped.
std::vector<token> tokens_of(const std::string& s) {
    std::vector<token> out;
    int line = 1;
    const std::size_t n = s.size();
    std::size_t i = 0;
    // Escapes stay in the text as written: "A\"B" yields A\"B. The scan stops at a newline, so an
    // unterminated literal ends with its line, and a closing quote is consumed only when one is
    // there.
    const auto skip_quoted = [&](char quote) {  // from just after the opening quote; returns the text
        std::string text;
        while (i < n && s[i] != quote && s[i] != '\n') {
            // The escaped character is taken with its backslash, so an escaped quote does not end
            // the literal.
            if (s[i] == '\\' && i + 1 < n) text += s[i++];
            text += s[i++];
        }
        if (i < n && s[i] == quote) ++i;
        return text;
    };
    while (i < n) {
        const char c = s[i];
        // Newlines inside block comments and raw strings are counted in their own branches,
        // because those branches jump past them.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < n && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            // An unterminated block comment runs to the end of the text.
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? n : end + 2;
            line += static_cast<int>(
                std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(stop), '\n'));
            i = stop;
        } else if (c == '"') {
            const int at = line;
            ++i;
            out.push_back({token::literal, skip_quoted('"'), at});
        } else if (c == '\'') {
            // The contents of character literals are skipped, so '"' never opens a string.
            ++i;
            skip_quoted('\'');
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (in_identifier(s[i]) || s[i] == '.' || s[i] == '\'')) ++i;
        } else if (starts_identifier(c)) {
            const std::size_t start = i;
            while (i < n && in_identifier(s[i])) ++i;
            std::string word = s.substr(start, i - start);
            // An encoding prefix directly before a quote yields no token; the quote branch reads
            // the literal on the next pass.
            const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
            // For a raw string the delimiter lies between the quote and "(", and the literal ends
            // at ")delimiter quote". R"x(a)x" gives delimiter x and text a, and newlines inside
            // are added to line.
            const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
            if (i < n && s[i] == '"' && raw) {
                const std::size_t open = s.find('(', i);
                const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = s.find(close, open);
                const std::size_t stop = end == std::string::npos ? n : end;
                const int at = line;
                line += static_cast<int>(
                    std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(stop), '\n'));
                out.push_back({token::literal, s.substr(open + 1, stop - open - 1), at});
                i = end == std::string::npos ? n : end + close.size();
            } else if (!(i < n && s[i] == '"' && prefix)) {
                out.push_back({token::identifier, std::move(word), line});
            }
        } else {
            // Each other character is its own token, so "->" becomes "-" and ">", which calls
            // depends on.
            out.push_back({token::other, std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

bool is(const std::vector<token>& t, std::size_t i, const char* text) {
    return i < t.size() && t[i].kind == token::other && t[i].text == text;
}

// The index of the bracket closing the one at `open`, or t.size().
std::size_t closing(const std::vector<token>& t, std::size_t open) {
    // All three bracket kinds share one depth without being matched by kind. The first return to
    // depth zero ends the bracket.
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i].kind != token::other) continue;
        const char c = t[i].text[0];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if ((c == ')' || c == ']' || c == '}') && --depth == 0) return i;
    }
    return t.size();
}

// Marks the literals directly between the bracket at `open` and its closing one
// (not those of calls nested inside), or all of them with `nested`.
void mark_literals(const std::vector<token>& t, std::size_t open, bool nested, std::vector<char>& marks) {
    // Depth 1 means directly inside the opening bracket. show_error("A", f("B")) marks only A
    // unless nested is set.
    const std::size_t end = closing(t, open);
    int depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        if (t[i].kind == token::other) {
            const char c = t[i].text[0];
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
        } else if (t[i].kind == token::literal && (nested || depth == 1)) {
            marks[i] = 1;
        }
    }
}

// The call `name` starting at token i: "notice.show" also stands for x.card_notice.show and the like.
bool calls(const std::vector<token>& t, std::size_t i, const std::string& name) {
    // A name counts as a call only when "(" follows it directly.
    if (t[i].kind != token::identifier || !is(t, i + 1, "(")) return false;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return t[i].text == name;
    if (t[i].text != name.substr(dot + 1) || i < 2) return false;
    // The member operator is "." or the two tokens "-" ">", and owner is the identifier just
    // before it.
    const bool member = is(t, i - 1, ".") || (is(t, i - 1, ">") && is(t, i - 2, "-"));
    const std::size_t owner = is(t, i - 1, ".") ? i - 2 : i - 3;
    // With "->" and i == 2, i - 3 wraps around in size_t, and the owner >= t.size() test rejects
    // it.
    if (!member || owner >= t.size() || t[owner].kind != token::identifier) return false;
    const std::string object = name.substr(0, dot);
    const std::string& word = t[owner].text;
    // A suffix match: "notice.show" fits notice.show and card_notice.show, but not notices.show.
    return word.size() >= object.size() && word.compare(word.size() - object.size(), object.size(), object) == 0;
}

// The brace at `open` holds string literals only ({"A", "B"} or {{"A", "B"}}):
// the opening of the list, else t.size().
std::size_t literal_list(const std::vector<token>& t, std::size_t open) {
    const std::size_t end = closing(t, open);
    // A single inner brace that fills the outer one is unwrapped, so {{"A", "B"}} is checked as
    // {"A", "B"}.
    if (is(t, open + 1, "{") && closing(t, open + 1) + 1 == end) return literal_list(t, open + 1);
    for (std::size_t i = open + 1; i < end; ++i) {
        // Odd offsets from the brace must be literals and even offsets commas. {"A",} passes, and
        // {} is refused below.
        const bool expected = (i - open) % 2 == 1 ? t[i].kind == token::literal : is(t, i, ",");
        if (!expected) return t.size();
    }
    return end > open + 1 ? open : t.size();
}

bool ends_with_keys(const std::string& word) {
    return word.size() >= 4 && word.compare(word.size() - 4, 4, "keys") == 0;
}

}  // namespace

std::vector<source_key> named_keys(const std::string& source) {
    // A capital first, then at least one "_" group: "GT_YES" matches, while "YES" and "Gt_x" do
    // not.
    static const std::regex key_shape("[A-Z][A-Z0-9]*(_[A-Z0-9]+)+");
    const std::vector<token> t = tokens_of(source);
    std::vector<char> key(t.size(), 0), environment(t.size(), 0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Shape marking applies to every literal, environment names included. The environment
        // marks override it when results are collected.
        if (t[i].kind == token::literal && std::regex_match(t[i].text, key_shape)) key[i] = 1;
        if (t[i].kind != token::identifier) continue;
        for (const char* env : {"getenv", "secure_getenv", "setenv", "unsetenv"})
            if (calls(t, i, env)) mark_literals(t, i + 1, false, environment);
        for (const std::string& name : key_taking_calls)
            if (calls(t, i, name)) mark_literals(t, i + 1, false, key);
        // A name like error_keys, optionally followed by [size], then optionally "=", then "{".
        if (ends_with_keys(t[i].text)) {  // name[...] = {...}, name = {...} or name{...}
            std::size_t j = i + 1;
            // Skips the array bound so that the "=" or brace after it is looked at.
            if (is(t, j, "[")) j = closing(t, j) + 1;
            if (is(t, j, "=")) ++j;
            if (is(t, j, "{") && literal_list(t, j) < t.size()) mark_literals(t, literal_list(t, j), false, key);
        }
    }
    std::vector<source_key> found;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (key[i] && !environment[i] && !t[i].text.empty()) found.push_back({t[i].text, t[i].line});
    return found;
}

std::vector<std::string> keys_missing_from(const dictionary& dict, const std::vector<source_key>& named) {
    std::vector<std::string> missing;
    std::set<std::string> seen;
    for (const source_key& k : named) {
        // Only the first naming of a key is checked, so the result keeps first-seen order without
        // duplicates.
        if (!seen.insert(k.key).second) continue;
        const auto found = dict.find(k.key);
        // A key present with empty text counts as missing, just like an absent one.
        if (found == dict.end() || found->second.empty()) missing.push_back(k.key);
    }
    return missing;
}
