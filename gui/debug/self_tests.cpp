/*
 * Wraps each database self check as a function with no arguments that a button can call. Each
 * wrapper runs its check on the workspace's database driver and hands it a console reporter built
 * over the screen log.
 */
#include "gui/debug/self_tests.h"

#include "app/workspace/app_workspace.h"
#include "db/self_checks/console_reporter.h"
#include "db/self_checks/db_self_checks.h"
#include "gui/screen_log.h"

// Debug screen 5's buttons: the database self checks on the workspace's driver,
// reporting as the screens log, their data on the console.

namespace {

// The reporter lives only for this call; the check receives the raw pointer that the workspace's
// db holds, not ownership of it.
void run_on_workspace_db(void (*check)(db_driver*, self_check_reporter&)) {
    console_reporter debug_screen{screen_log};
    check(app_workspace::get_instance()->db.get(), debug_screen);
}

}  // namespace

// Every wrapper has the same shape; only the check it passes differs.
void invoke_sql_debug() { run_on_workspace_db(db_self_checks::select_with_binary); }
void test_user_login_sql() { run_on_workspace_db(db_self_checks::user_login); }
void test_user_creds_sql() { run_on_workspace_db(db_self_checks::user_credentials); }
void test_user_meas_header_sql() { run_on_workspace_db(db_self_checks::user_measurement_headers); }
void test_user_inc_measur_cnt() { run_on_workspace_db(db_self_checks::increment_measurement_count); }
void test_user_is_uname_avail() { run_on_workspace_db(db_self_checks::username_availability); }
void test_user_is_rfid_avail() { run_on_workspace_db(db_self_checks::card_availability); }
void test_measurement_query() { run_on_workspace_db(db_self_checks::measurement_query); }
void test_user_insert() { run_on_workspace_db(db_self_checks::user_insert); }
void test_measurement_insert() { run_on_workspace_db(db_self_checks::measurement_insert); }
void update_rfids_debug() { run_on_workspace_db(db_self_checks::card_update); }
