/*
 * Empty self-tests: each returns 0, and the statement error printer does nothing.
 */
#include "db/db_driver.h"

int db_driver::test() { return 0; }
int db_driver::test_insert_with_binary() { return 0; }
int db_driver::test_select_with_binary() { return 0; }
void show_stmt_error(MYSQL_STMT*) {}
