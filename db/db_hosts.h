#pragma once
#include <optional>
#include <string>
#include <vector>

// One server a station may connect to.
struct db_host {
    std::string name;  // host name or address, as the client library takes it
    unsigned int port = 0;

    bool operator==(const db_host& other) const { return name == other.name && port == other.port; }
};

// Reads the configuration's host setting: one host, or a comma-separated
// list of `host` or `host:port` entries, spaces around each allowed (the
// nodes of a replicated cluster, tried in this order). An entry without a
// port gets `default_port`; an IPv6 address takes its port in brackets
// ("[::1]:3307"), and a bare one has none. An empty setting is an empty list.
// A malformed entry (empty, a port that is not a number from 1 to 65535)
// gives nothing, with `error` saying which entry and why.
std::optional<std::vector<db_host>> parse_db_hosts(const std::string& setting, unsigned int default_port,
                                                   std::string* error = nullptr);

// "host:port, host:port" (brackets around IPv6 addresses), for logs and the configuration dump.
std::string describe_db_hosts(const std::vector<db_host>& hosts);
