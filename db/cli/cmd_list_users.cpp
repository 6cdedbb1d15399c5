/*
 * Prints one tab-separated line per user, with id, role, names, card in hex, measurement count and
 * credential status. Each id is resolved to a name and then read twice. A user failing any read is
 * counted and skipped, so the listing goes on but the command returns 1.
 */
#include <fmt/format.h>

#include <cstdio>

#include "app/records/user_records.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/user_cred.h"

namespace {

const char* role_name(std::uint8_t role) {
    static const char* const names[] = {"patient", "employee", "admin"};
    // Roles 0 to 2 index names; any higher value prints invalid.
    return role < 3 ? names[role] : "invalid";
}

std::string card_hex(const user_cont& user) {
    if (user.rfid_ser_len == 0) return "-";
    std::string hex;
    // Two uppercase hex digits per byte; for example, bytes 0x0A 0xFF give 0AFF.
    for (std::uint8_t i = 0; i < user.rfid_ser_len; ++i) hex += fmt::format("{:02X}", user.rfid_serial[i]);
    return hex;
}

}  // namespace

int run_list_users(db_driver& db, std::string& reason) {
    std::vector<unsigned long> ids;
    if (db.query_user_ids(ids) != db_result::ok) {
        reason = "listing the users failed";
        return 1;
    }
    int unreadable = 0;
    for (unsigned long id : ids) {
        std::string username;
        user_cont user;
        user_cred cred;
        if (db.query_username(username, id) != db_result::ok ||
            db.query_user_data(&user, username.c_str(), nullptr, 0) != db_result::ok ||
            db.query_user_credentials(&cred, username.c_str()) != db_result::ok) {
            ++unreadable;
            continue;
        }
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", user.id, role_name(user.role), user.username, user.name,
                   user.lastname, card_hex(user), user.measure_count, cred.status == 1 ? "active" : "disabled");
    }
    std::fflush(stdout);
    if (unreadable > 0) {
        reason = fmt::format("{} user row(s) could not be read", unreadable);
        return 1;
    }
    return 0;
}
