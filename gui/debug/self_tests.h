#pragma once

// Database self-tests run from debug screen 5 against a prepared database (see
// station-db debug-data): the checks of db/self_checks/ on the workspace's
// driver. Each reports through the log (or standard output) and returns; none
// changes the screen.
void invoke_sql_debug();
void test_user_login_sql();
void test_user_creds_sql();
void test_user_meas_header_sql();
void test_user_inc_measur_cnt();
void test_user_is_uname_avail();
void test_user_is_rfid_avail();
void test_measurement_query();
// Not bound to a button.
void test_user_insert();
void test_measurement_insert();
void update_rfids_debug();
