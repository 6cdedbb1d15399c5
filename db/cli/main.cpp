#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iostream>

#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "db/cli/cli_options.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"

// Exit codes: 0 done, 1 failed (one line on standard error), 2 usage error.
int main(int argc, char** argv) {
    // Standard output carries the command's result; the driver's log goes to
    // standard error and shows only critical lines (such as the configuration
    // key that refused the file) unless SPDLOG_LEVEL asks for more.
    spdlog::set_default_logger(spdlog::stderr_color_st("station-db"));
    spdlog::set_level(spdlog::level::critical);
    spdlog::cfg::load_env_levels();

    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << cli_usage;
            return 0;
        }
    }
    std::string reason;
    const auto options = parse_cli_options(argc, argv, reason);
    if (!options) {
        std::cerr << "station-db: " << reason << '\n' << cli_usage;
        return 2;
    }

    main_config conf;
    if (config_loader::load_main_config_ini(options->config_path.c_str(), conf) != 0) {
        std::cerr << "station-db: cannot read the configuration file " << options->config_path << '\n';
        return 1;
    }
    int rv = 1;
    if (options->command == "outbox") {
        // The outbox is the station's own file: it is read without the database.
        rv = run_outbox(conf, *options, reason);
        if (rv != 0) std::cerr << "station-db: " << reason << '\n';
        return rv;
    }
    // The schema's changes and a renumbering rewrite whole tables, and an
    // export reads them: they get longer than the station's statements do.
    constexpr unsigned int long_statement_s = 600;
    const bool whole_tables =
        options->command == "init" || options->command == "renumber" || options->command == "export";
    if (whole_tables && conf.db.query_timeout != 0)
        conf.db.query_timeout = std::max(conf.db.query_timeout, long_statement_s);
    db_driver db(&conf.db);
    if (!db.is_open()) {
        std::cerr << "station-db: cannot connect to the database: " << db.connect_error() << '\n';
        return 1;
    }

    if (options->command == "init")
        rv = run_init(db, reason);
    else if (options->command == "add-user")
        rv = run_add_user(db, *options, reason);
    else if (options->command == "disable-user")
        rv = run_disable_user(db, *options, reason);
    else if (options->command == "enable-user")
        rv = run_enable_user(db, *options, reason);
    else if (options->command == "set-card")
        rv = run_set_card(db, *options, reason);
    else if (options->command == "clear-card")
        rv = run_clear_card(db, *options, reason);
    else if (options->command == "set-password")
        rv = run_set_password(db, *options, reason);
    else if (options->command == "unlock-user")
        rv = run_unlock_user(db, *options, reason);
    else if (options->command == "list-users")
        rv = run_list_users(db, reason);
    else if (options->command == "export")
        rv = run_export(db, *options, conf, reason);
    else if (options->command == "debug-data")
        rv = run_debug_data(db, *options, reason);
    else if (options->command == "renumber")
        rv = run_renumber(db, *options, reason);
    if (rv != 0) std::cerr << "station-db: " << reason << '\n';
    return rv;
}
