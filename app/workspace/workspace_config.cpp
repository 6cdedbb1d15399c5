// The configuration calls that work on the workspace's own record: the loader
// and the dump know only main_config, so that station-db reads its
// configuration without the workspace.
#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "app/config/print_config.h"
#include "app/workspace/app_workspace.h"

int config_loader::load_main_config_ini(const char* path) {
    return load_main_config_ini(path, *app_workspace::get_instance()->config);
}

int config_loader::load_opt_config(const char* path) {
    return load_opt_config(path, *app_workspace::get_instance()->config);
}

void app_workspace::print_config() const { ::print_config(*config); }
