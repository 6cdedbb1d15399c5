#pragma once
#include <string>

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

// The new user's password: asked twice without echo on a terminal, else one
// line of standard input. Empty when none could be read.
std::string read_new_password(std::string& reason);
