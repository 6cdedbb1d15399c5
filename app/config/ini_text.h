#pragma once
#include <string>
#include <vector>

// Value and name rules of the station's INI dialect, applied on top of the
// line parser: dotted, case-insensitive section paths and keys, quoted values,
// boolean words and comma lists.
namespace ini_text {

// "Spi . Keyboard" -> "spi.keyboard": members trimmed and lower-cased.
std::string normalise_section_path(const std::string& section);

// Case-insensitive comparison of two key names.
bool key_equals(const std::string& a, const std::string& b);

// Removes quotes (keeping quoted text verbatim) and collapses runs of white
// space outside quotes into one space; trims the result.
std::string unquote(const std::string& value);

// yes/no, true/false, on/off in any case (quotes allowed); anything else is `fallback`.
bool to_bool(const std::string& value, bool fallback);

// Splits at "," outside quotes; each member unquoted. An empty value has no members.
std::vector<std::string> split_list(const std::string& value);

// The line up to its first ";" or "#" outside quotes (a comment, also after a
// value), trailing white space removed.
std::string strip_comment(const std::string& line);

// What a raw line is, by the parser's own rules (leading white space ignored).
enum class line_kind { blank, comment, section, key, unknown };
line_kind classify_line(const std::string& line);

}  // namespace ini_text
