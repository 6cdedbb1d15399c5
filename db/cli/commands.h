#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "db/cli/cli_options.h"

class db_driver;
struct main_config;

// Each command returns 0 on success, or 1 with a one-line reason in `reason`.
int run_init(db_driver& db, std::string& reason);
// The password comes from read_new_password.
int run_add_user(db_driver& db, const cli_options& o, std::string& reason);
int run_list_users(db_driver& db, std::string& reason);
// CSV, or a FHIR bundle that names people with conf.fhir_identifier_system, of
// the measurements o.since and o.user select.
int run_export(db_driver& db, const cli_options& o, const main_config& conf, std::string& reason);
// The schema, the scratch table `test` and the users and rows the database
// self-tests of debug screen 5 expect. Running it again adds nothing. Refuses
// a database that holds other users unless o.force is set.
int run_debug_data(db_driver& db, const cli_options& o, std::string& reason);
// Gives every weighing that shares its (person, measurement number) with
// another a number of its own above the person's highest, in one
// transaction, and raises the person's count to it; prints one line per
// weighing moved. With o.dry_run prints the same and changes nothing.
int run_renumber(db_driver& db, const cli_options& o, std::string& reason);
// The rows the unique key on (person, number, part) refuses, one text per
// (person, number, part): "<user name> measurement <n> part <p>: <k> rows (ids ...)".
// A database without the measurements table has none. 0, or 1 with `reason`.
int find_shared_numbers(db_driver& db, std::vector<std::string>& out, std::string& reason);
// o.outbox_action on the outbox file `conf` names; connects to the database
// only for the people's names (ids when it cannot).
int run_outbox(main_config& conf, const cli_options& o, std::string& reason);

// Account changes of o.username, each logged (info) with the system user
// who ran it and the local time. An unknown user name fails with a reason.
int run_disable_user(db_driver& db, const cli_options& o, std::string& reason);
int run_enable_user(db_driver& db, const cli_options& o, std::string& reason);
// Refuses a card another user holds.
int run_set_card(db_driver& db, const cli_options& o, std::string& reason);
int run_clear_card(db_driver& db, const cli_options& o, std::string& reason);
// Forgets the failed logins of the name o.username (a user's or not) and
// its lock; a name without any is no failure.
int run_unlock_user(db_driver& db, const cli_options& o, std::string& reason);
// The password comes from read_new_password.
int run_set_password(db_driver& db, const cli_options& o, std::string& reason);

// The station's keypad types digits only: a password is at least this many digits.
constexpr std::size_t min_password_digits = 4;
bool is_keypad_password(const std::string& password);

// A new password: asked twice without echo on a terminal, else one line of
// standard input. Empty, with the reason, when none could be read or it is
// not a keypad password.
std::string read_new_password(std::string& reason);
