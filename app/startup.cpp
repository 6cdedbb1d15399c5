#include "app/startup.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <cerrno>
#include <memory>

#include "app/app_workspace.h"
#include "app/config_loader.h"
#include "app/frame_loop.h"
#include "app/input_parser.h"
#include "app/localisation.h"
#include "app/station_window.h"
#include "gui/screen_manager.h"

namespace {

constexpr const char* k_default_config = "./app_config.conf";

// Gives detached device threads time to see their cleared run flags.
void grace_period() {
    timespec left{0, 200000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

int parse_args_and_prepare(int argc, char** argv) {
    input_parser input(argc, argv);
    if (input.cmd_option_exists("-c")) {
        const std::string& path = input.get_cmd_option("-c");
        if (config_loader::load_main_config_ini(path.c_str()) != 0) {
            spdlog::critical("main.cpp - Failed to load main config. Perhaps path {0} is wrong?", path);
            return 1;
        }
    } else if (config_loader::load_main_config_ini(k_default_config) != 0) {
        spdlog::critical(
            "main.cpp - Failed to load main config through default path. Please either provide pathto main "
            "configuration with -c argument or make sure {0} exits.",
            k_default_config);
        return 1;
    }
    return 0;
}

int station_main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();

    if (parse_args_and_prepare(argc, argv) != 0) {
        spdlog::critical("main.cpp - Failed to parse arguments and prepare basic program settings. Exiting...");
        return 1;
    }
    auto& ws = *app_workspace::get_instance();
    const main_config& conf = *ws.config;

    if (conf.log_debug) spdlog::set_level(spdlog::level::debug);  // every logger and later ones

    if (!conf.optional_config_path.empty() && config_loader::load_opt_config(conf.optional_config_path.c_str()) != 0)
        spdlog::error("main.cpp - Failed to load optional config file");

    ws.print_config();

    if (load_default_dict() != 0) {
        spdlog::critical("Please make sure language options are set correctly in main configuration file. Exiting...");
        return 2;
    }

    sdl_session sdl;
    if (!sdl.ok) {
        spdlog::critical("main.cpp - Failed to init SDL. Error: {0}\n", SDL_GetError());
        return 3;
    }
    const char* video_driver = SDL_GetCurrentVideoDriver();
    spdlog::info("main.cpp - SDL video driver: {0}", video_driver ? video_driver : "none");

    station_window window;

    auto scr_mgr = std::make_unique<screen_manager>();
    ws.set_scr_mgr(scr_mgr.get());

    if (ws.load_font_size(app_workspace_ns::small, 12.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");
    if (ws.load_font_size(app_workspace_ns::medium, 24.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");
    if (ws.load_font_size(app_workspace_ns::large, 48.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");

    // ---- scale controller
    if (ws.init_hx711_controller() != 0) {
        spdlog::critical("main.cpp - Failed to start HX711.");
        if (conf.init_failure_quit) {
            ws.set_scr_mgr(nullptr);
            scr_mgr.reset();
            return 1;
        }
    }

    // ---- keypad and card reader threads

    // ---- database connection

    frame_loop loop(window.window);
    bool first_frame = true;
    loop.run([&] {
        if (!first_frame) return;
        first_frame = false;
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        spdlog::info("main.cpp - First frame presented {0:.1f} ms after start", ms);
    });

    grace_period();
    ws.set_scr_mgr(nullptr);
    scr_mgr.reset();
    return 0;
}
