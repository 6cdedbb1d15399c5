/*
 * Turns station-db's argument vector into a checked cli_options value, with helpers that also
 * parse card numbers and dates. parse_cli_options first sweeps argv, storing each value-taking
 * option in a map and taking the first bare word as the command (a second one only after outbox).
 * It then runs the branch for that command, which refuses options that do not belong to it and
 * validates and copies those that do. Every failure writes a one-line reason into the caller's
 * string and returns nothing.
 */
#include "db/cli/cli_options.h"

#include <cstring>
#include <map>

const char* const cli_usage =
    "usage: station-db -c CONF init\n"
    "       station-db -c CONF add-user --role admin|employee|patient --username U --name N --lastname L\n"
    "                                   --dob YYYY-MM-DD [--card HEX] [--description D]\n"
    "       station-db -c CONF disable-user|enable-user --username U\n"
    "       station-db -c CONF set-card --username U --card HEX\n"
    "       station-db -c CONF clear-card --username U\n"
    "       station-db -c CONF set-password --username U\n"
    "       station-db -c CONF unlock-user --username U\n"
    "           forgets the name's failed logins, and its lock after too many\n"
    "           the password (at least 4 digits) is asked twice, or read from standard input\n"
    "       station-db -c CONF list-users\n"
    "       station-db -c CONF export [--format csv|fhir] [-o FILE] [--since YYYY-MM-DD] [--user USERNAME]\n"
    "                                 [--samples]\n"
    "           --format   csv (the default: one line per stored row) or fhir (a FHIR R4 Bundle of\n"
    "                      Patient, Practitioner and body-weight Observation resources)\n"
    "           --since    only measurements that started on or after that local date\n"
    "           --user     only the measurements of that measured person\n"
    "           --samples  csv only: every sample of each row in a last column\n"
    "       station-db -c CONF debug-data [--force]\n"
    "       station-db -c CONF renumber [--dry-run]\n"
    "           gives each weighing that shares its measurement number with another of the same\n"
    "           person a number of its own; --dry-run only says what would change\n"
    "       station-db -c CONF outbox list|retry\n"
    "           list   the measurements waiting in the station's outbox and those held there\n"
    "           retry  puts the held ones back in the queue for the station to store\n"
    "       station-db --help\n";

std::optional<std::vector<unsigned char>> parse_card_hex(const std::string& hex) {
    // 20 hex digits are 10 bytes, so every accepted result holds 1 to 10 bytes. An empty or
    // odd-length string is refused before any digit is read.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 20) return std::nullopt;
    std::vector<unsigned char> bytes;
    // Each pair of digits becomes one byte, high digit first: "0a1B" gives 0*16+10 = 10 for the
    // first byte and 1*16+11 = 27 for the second.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

std::optional<tm> parse_calendar_date(const std::string& text) {
    tm date{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d", &date);
    // The length test refuses shorter forms strptime may still accept, such as "2025-1-5". The
    // *end test refuses trailing text, so only the exact YYYY-MM-DD shape passes.
    if (text.size() != 10 || !end || *end != '\0') return std::nullopt;
    // mktime moves a day that does not exist (2025-02-30) into the next month.
    tm normalised = date;
    // tm_isdst = -1 lets mktime decide daylight saving itself, and noon keeps a clock shift near
    // midnight from pushing the normalised time into a neighbouring day.
    normalised.tm_isdst = -1;
    normalised.tm_hour = 12;
    mktime(&normalised);
    // A day that mktime had to carry shows up as a different day or month, e.g. 2025-04-31 becomes
    // 2025-05-01. The value returned is the parse itself, with its time fields zero.
    if (normalised.tm_mday != date.tm_mday || normalised.tm_mon != date.tm_mon) return std::nullopt;
    return date;
}

std::optional<cli_options> parse_cli_options(int argc, char** argv, std::string& error) {
    cli_options o;
    std::map<std::string, std::string> values;  // option -> value, for the options that take one
    // These options always consume the next argument, even one starting with '-', so "--name -x"
    // stores "-x" as the name.
    static const char* const with_value[] = {"-c",         "--role",   "--username", "--name",
                                             "--lastname", "--dob",    "--card",     "--description",
                                             "-o",         "--format", "--since",    "--user"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool takes_value = false;
        for (const char* option : with_value) takes_value = takes_value || arg == option;
        if (takes_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // emplace refuses a key already present, which is how a repeated option such as two
            // --username is caught.
            if (!values.emplace(arg, argv[++i]).second) {
                error = arg + " given twice";
                return std::nullopt;
            }
        } else if (arg == "--samples") {
            o.samples = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--dry-run") {
            o.dry_run = true;
        } else if (!arg.empty() && arg[0] != '-' && o.command.empty()) {
            o.command = arg;
        } else if (!arg.empty() && arg[0] != '-' && o.command == "outbox" && o.outbox_action.empty()) {
            o.outbox_action = arg;
        } else {
            error = "unexpected argument " + arg;
            return std::nullopt;
        }
    }
    // -c is required for every command. It is checked and removed before the per-command checks,
    // so those see only the command's own options.
    if (!values.count("-c")) {
        error = "-c CONF is required";
        return std::nullopt;
    }
    o.config_path = values["-c"];
    values.erase("-c");

    // Fails on the first stored option not in `allowed`, then on --samples where it is not
    // allowed, then on --force or --dry-run outside their one command. The flags are tested here
    // because they never enter `values`.
    auto allow_only = [&](std::initializer_list<const char*> allowed, bool samples_allowed) {
        for (const auto& [option, value] : values) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || option == a;
            if (!ok) {
                error = option + " does not apply to " + o.command;
                return false;
            }
        }
        if (o.samples && !samples_allowed) {
            error = "--samples does not apply to " + o.command;
            return false;
        }
        if (o.force && o.command != "debug-data") {
            error = "--force does not apply to " + o.command;
            return false;
        }
        if (o.dry_run && o.command != "renumber") {
            error = "--dry-run does not apply to " + o.command;
            return false;
        }
        return true;
    };

    // No value-taking option passes here; only --force for debug-data and --dry-run for renumber
    // get through allow_only.
    if (o.command == "init" || o.command == "list-users" || o.command == "debug-data" || o.command == "renumber") {
        if (!allow_only({}, false)) return std::nullopt;
    } else if (o.command == "outbox") {
        if (!allow_only({}, false)) return std::nullopt;
        // outbox with no second word leaves outbox_action empty and fails here too.
        if (o.outbox_action != "list" && o.outbox_action != "retry") {
            error = "outbox needs list or retry";
            return std::nullopt;
        }
    } else if (o.command == "export") {
        if (!allow_only({"-o", "--format", "--since", "--user"}, true)) return std::nullopt;
        o.output = values["-o"];
        if (values.count("--format")) o.format = values["--format"];
        // format keeps its csv default unless --format was given, so only an explicit wrong value
        // reaches this error.
        if (o.format != "csv" && o.format != "fhir") {
            error = "--format must be csv or fhir";
            return std::nullopt;
        }
        if (o.samples && o.format != "csv") {
            error = "--samples applies to --format csv only";
            return std::nullopt;
        }
        if (values.count("--since")) {
            o.since = values["--since"];
            if (!parse_calendar_date(o.since)) {
                error = "--since must be a calendar date YYYY-MM-DD";
                return std::nullopt;
            }
        }
        if (values.count("--user")) {
            o.user = values["--user"];
            // An explicit empty value, --user "", is refused rather than read as everyone.
            if (o.user.empty()) {
                error = "--user needs a user name";
                return std::nullopt;
            }
        }
    } else if (o.command == "disable-user" || o.command == "enable-user" || o.command == "clear-card" ||
               o.command == "set-password" || o.command == "set-card" || o.command == "unlock-user") {
        // set-card alone also takes --card; the other five account changes accept only --username.
        const bool with_card = o.command == "set-card";
        if (!(with_card ? allow_only({"--username", "--card"}, false) : allow_only({"--username"}, false)))
            return std::nullopt;
        o.username = values["--username"];
        if (o.username.empty()) {
            error = "--username is required";
            return std::nullopt;
        }
        if (with_card) {
            // set-card without --card reads an empty string, which parse_card_hex refuses, so the
            // card is in effect required.
            auto card = parse_card_hex(values["--card"]);
            if (!card) {
                error = "--card must be 1 to 10 bytes in hex, e.g. 0A1B2C3D";
                return std::nullopt;
            }
            o.card = *card;
        }
    } else if (o.command == "add-user") {
        if (!allow_only({"--role", "--username", "--name", "--lastname", "--dob", "--card", "--description"}, false))
            return std::nullopt;
        // values[required] inserts an empty entry for a missing option, so an absent value and an
        // empty one are reported alike.
        for (const char* required : {"--role", "--username", "--name", "--lastname", "--dob"}) {
            if (values[required].empty()) {
                error = std::string(required) + " is required";
                return std::nullopt;
            }
        }
        // Numbers stored in role: patient 0, employee 1, admin 2. Other commands keep the default
        // -1.
        static const std::map<std::string, int> roles = {{"patient", 0}, {"employee", 1}, {"admin", 2}};
        const auto role = roles.find(values["--role"]);
        if (role == roles.end()) {
            error = "--role must be admin, employee or patient";
            return std::nullopt;
        }
        o.role = role->second;
        o.username = values["--username"];
        o.name = values["--name"];
        o.lastname = values["--lastname"];
        o.dob = values["--dob"];
        o.description = values["--description"];
        // Unlike set-card, --card is optional here; without it card stays empty, meaning no card.
        if (values.count("--card")) {
            auto card = parse_card_hex(values["--card"]);
            if (!card) {
                error = "--card must be 1 to 10 bytes in hex, e.g. 0A1B2C3D";
                return std::nullopt;
            }
            o.card = *card;
        }
    } else {
        // Reached both with no bare word at all and with a word that names no command.
        error = o.command.empty() ? "no command given" : "unknown command " + o.command;
        return std::nullopt;
    }
    return o;
}
