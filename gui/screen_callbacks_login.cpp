/*
 * Binds the four screen-1 buttons to the workspace's login and logout calls, each forwarding with
 * no arguments or checks.
 */
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"

void login_action() { app_workspace::get_instance()->log_in_user_cred(); }
void login_subuser() { app_workspace::get_instance()->login_subuser(); }
void logout_action() { app_workspace::get_instance()->logoff_user(); }
void logout_subuser() { app_workspace::get_instance()->logout_subuser(); }
