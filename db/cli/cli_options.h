#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The command line of station-db:
//   station-db -c CONF init
//   station-db -c CONF add-user --role admin|employee|patient --username U --name N --lastname L
//                               --dob YYYY-MM-DD [--card HEX] [--description D]
//   station-db -c CONF disable-user|enable-user|clear-card|set-password|unlock-user --username U
//   station-db -c CONF set-card --username U --card HEX
//   station-db -c CONF list-users
//   station-db -c CONF export [--format csv|fhir] [-o FILE] [--since YYYY-MM-DD] [--user USERNAME] [--samples]
//   station-db -c CONF debug-data [--force]
//   station-db -c CONF renumber [--dry-run]
//   station-db -c CONF outbox list|retry
struct cli_options {
    std::string config_path;
    std::string command;  // "init", "add-user", an account change, "list-users", "export", "debug-data",
                          // "renumber" or "outbox"

    // add-user; username (and card for set-card) for the account changes
    int role = -1;
    std::string username, name, lastname, dob, description;
    std::vector<unsigned char> card;  // empty = no card

    // export
    std::string format = "csv";  // "csv" or "fhir"
    bool samples = false;        // csv only
    std::string output;          // empty = standard output
    std::string since;           // YYYY-MM-DD, a calendar date; empty = no limit
    std::string user;            // the measured person's user name; empty = everyone

    // debug-data: also on a database that holds other users
    bool force = false;

    // renumber: say what would change, change nothing
    bool dry_run = false;

    // outbox: "list" or "retry"
    std::string outbox_action;
};

// The options, or nothing after writing the reason to `error`.
std::optional<cli_options> parse_cli_options(int argc, char** argv, std::string& error);

// "0A1B2C3D" (either case) to bytes; nothing for odd length, non-hex or more than 10 bytes.
std::optional<std::vector<unsigned char>> parse_card_hex(const std::string& hex);

// "YYYY-MM-DD" that names a real calendar date, as a calendar time at 00:00:00.
std::optional<tm> parse_calendar_date(const std::string& text);

extern const char* const cli_usage;
