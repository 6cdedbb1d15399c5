/*
 * Parses the host setting, a comma-separated list of host, host:port or [address]:port entries,
 * into db_host values, and writes such a list back as text for log messages. parse_db_hosts splits
 * at commas, trims each entry and hands it to parse_entry, which takes a port after a single colon
 * or a closing bracket and otherwise keeps the default port. The first malformed entry ends
 * parsing, reporting its position and the reason.
 */
#include "db/db_hosts.h"

#include <charconv>
#include <string_view>

namespace {

// Cuts spaces and tabs from both ends, so " db1 " gives "db1"; all-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The number must fill the whole text, so "", "3306x" and "0" fail, as does anything above 65535.
std::optional<unsigned int> port_number(std::string_view text) {
    unsigned int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return std::nullopt;
    return port;
}

// One entry; nullopt with `why` for a malformed one.
std::optional<db_host> parse_entry(std::string_view entry, unsigned int default_port, std::string& why) {
    if (entry.empty()) {
        why = "an empty entry";
        return std::nullopt;
    }
    // The whole entry stays the name with the default port unless a bracket or a single colon says
    // otherwise; a bare "::1" keeps the default port.
    db_host host{std::string(entry), default_port};
    std::string_view port_text;
    bool has_port = false;
    // A bracketed name such as "[::1]:3307" may hold colons; close == 1 means an empty "[]".
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos || close == 1) {
            why = "an unclosed or empty bracket";
            return std::nullopt;
        }
        host.name = std::string(entry.substr(1, close - 1));
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                why = "text after the bracket";
                return std::nullopt;
            }
            port_text = rest.substr(1);
            has_port = true;
        }
    } else if (const auto colon = entry.find(':');
               colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        // One colon separates the port; more are a bare IPv6 address.
        host.name = std::string(trimmed(entry.substr(0, colon)));
        // Inner blanks are trimmed too: "db1 : 3307" gives "db1" on port 3307.
        port_text = trimmed(entry.substr(colon + 1));
        has_port = true;
        if (host.name.empty()) {
            why = "no host before the port";
            return std::nullopt;
        }
    }
    if (has_port) {
        const auto port = port_number(port_text);
        if (!port) {
            why = "a port that is not a number from 1 to 65535";
            return std::nullopt;
        }
        host.port = *port;
    }
    return host;
}

}  // namespace

std::optional<std::vector<db_host>> parse_db_hosts(const std::string& setting, unsigned int default_port,
                                                   std::string* error) {
    std::vector<db_host> hosts;
    // A blank setting gives an empty list rather than an error.
    if (trimmed(setting).empty()) return hosts;
    std::string_view rest = setting;
    // The index counts from 1 for the message; a trailing comma, as in "db1,", leaves an empty
    // entry 2, which fails.
    for (std::size_t index = 1;; ++index) {
        const auto comma = rest.find(',');
        const std::string_view entry = trimmed(rest.substr(0, comma));
        std::string why;
        auto host = parse_entry(entry, default_port, why);
        if (!host) {
            if (error) *error = "entry " + std::to_string(index) + " (\"" + std::string(entry) + "\") is " + why;
            return std::nullopt;
        }
        hosts.push_back(std::move(*host));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return hosts;
}

std::string describe_db_hosts(const std::vector<db_host>& hosts) {
    std::string text;
    for (const db_host& host : hosts) {
        if (!text.empty()) text += ", ";
        // A name holding a colon is an IPv6 address and is bracketed: "::1" on 3306 reads
        // "[::1]:3306".
        const bool ipv6 = host.name.find(':') != std::string::npos;
        text += (ipv6 ? "[" + host.name + "]" : host.name) + ":" + std::to_string(host.port);
    }
    return text;
}
