#include "app/startup.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/config/config_loader.h"
#include "app/db_waiter.h"
#include "app/device_setup.h"
#include "app/frame_loop.h"
#include "app/input_parser.h"
#include "app/logging/module_log.h"
#include "app/station_commands.h"
#include "app/station_window.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/localisation.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "input/keypad/keyboard.h"
#include "measuring/operations/outbox_retry.h"
#include "sim/control/sim_session.h"
#include "sim/desk/desk_keys.h"
#include "spi/device_thread.h"
#include "spi/rfid_reader.h"
#include "spi/spi_peripheral.h"

namespace {
constexpr module_log main_log{"main.cpp"};
}  // namespace

namespace {

constexpr const char* k_default_config = "./app_config.conf";

constexpr const char* k_usage =
    "usage: station [-c CONF] [--fullscreen]\n"
    "  -c CONF        the main configuration (default ./app_config.conf)\n"
    "  --fullscreen   fill the display, as the kiosk service does\n"
    "  -h, --help     this text\n"
    "SDL_VIDEODRIVER chooses the display: kmsdrm on the board without a desktop,\n"
    "offscreen for a station without one.\n";

// The keypad and card-reader threads. On every way out of station_main their
// run flags are cleared and both together get a 200 ms grace period to end
// (joined when they did, left detached when one is stuck in a transfer).
struct device_threads {
    device_thread keypad;
    device_thread reader;
    ~device_threads() { stop(); }
    void stop() {
        if (keypad.started()) keyboard::clean();
        if (reader.started()) rfid_reader::clean();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        keypad.finish_by(deadline);
        reader.finish_by(deadline);
    }
};

// The screen manager: owned by the entry function and lent to the workspace for the run.
class lent_screen_manager {
public:
    lent_screen_manager() : owned(make_screen_manager()) { app_workspace::get_instance()->set_scr_mgr(owned.get()); }
    ~lent_screen_manager() { app_workspace::get_instance()->set_scr_mgr(nullptr); }
    lent_screen_manager(const lent_screen_manager&) = delete;
    lent_screen_manager& operator=(const lent_screen_manager&) = delete;

private:
    std::unique_ptr<screen_manager> owned;
};

// A measuring run still in progress when the program ends is stopped, and its
// worker awaited (bounded), while the screens and the workspace it reports to
// are still there.
struct measuring_run_stopper {
    static constexpr std::chrono::seconds bound{5};
    measuring_run_stopper() = default;
    ~measuring_run_stopper() { app_workspace::get_instance()->stop_measuring_run(bound); }
    measuring_run_stopper(const measuring_run_stopper&) = delete;
    measuring_run_stopper& operator=(const measuring_run_stopper&) = delete;
};

}  // namespace

int parse_args_and_prepare(int argc, char** argv) {
    input_parser input(argc, argv);
    if (input.cmd_option_exists("-c")) {
        const std::string& path = input.get_cmd_option("-c");
        if (config_loader::load_main_config_ini(path.c_str()) != 0) {
            main_log.critical("Failed to load main config. Perhaps path {0} is wrong?", path);
            return 1;
        }
    } else if (config_loader::load_main_config_ini(k_default_config) != 0) {
        main_log.critical(
            "Failed to load main config through default path. Please either provide pathto main "
            "configuration with -c argument or make sure {0} exits.",
            k_default_config);
        return 1;
    }
    return 0;
}

int station_main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const input_parser command_line(argc, argv);
    if (command_line.cmd_option_exists("--help") || command_line.cmd_option_exists("-h")) {
        std::fputs(k_usage, stdout);
        return 0;
    }

    if (parse_args_and_prepare(argc, argv) != 0) {
        main_log.critical("Failed to parse arguments and prepare basic program settings. Exiting...");
        return 1;
    }
    auto& ws = *app_workspace::get_instance();
    const main_config& conf = *ws.config;

    if (conf.log_debug) spdlog::set_level(spdlog::level::debug);  // every logger and later ones

    // Without a calibration file read, the scale weighs with built-in values: the status bar says so.
    ws.scale_calibrated = false;
    if (!conf.optional_config_path.empty()) {
        if (config_loader::load_opt_config(conf.optional_config_path.c_str()) != 0)
            main_log.error("Failed to load optional config file");
        else
            ws.scale_calibrated = true;
    }

    ws.print_config();

    if (load_default_dict() != 0) {
        spdlog::critical("Please make sure language options are set correctly in main configuration file. Exiting...");
        return 2;
    }

    sdl_session sdl;
    if (!sdl.ok) {
        main_log.critical("Failed to init SDL. Error: {0}\n", SDL_GetError());
        return 3;
    }
    const char* video_driver = SDL_GetCurrentVideoDriver();
    main_log.info("SDL video driver: {0}", video_driver ? video_driver : "none");

    station_window window(command_line.cmd_option_exists("--fullscreen"));

    lent_screen_manager scr_mgr;  // builds every screen
    measuring_run_stopper run_stopper;

    if (ws.load_font_size(app_workspace_ns::small, 12.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");
    if (ws.load_font_size(app_workspace_ns::medium, 24.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");
    if (ws.load_font_size(app_workspace_ns::large, 48.0f) != 0)
        spdlog::error("Failed to lod font (this is already logged from load_font_size()");

    // ---- scale controller
    if (ws.init_hx711_controller() != 0) {
        main_log.critical("Failed to start HX711.");
        if (conf.init_failure_quit) return 1;
    }

    // ---- keypad and card reader threads
    // Simulated devices and the control channel, when the configuration asks for them.
    std::string control_socket = conf.sim.control_socket;
    if (!control_socket.empty() &&
        !control_channel_allowed(conf.kb_dev, conf.rfid_dev, conf.gpiochip, conf.sim.control_on_real_devices)) {
        main_log.warn(
            "[simulation] control_socket {0} ignored: every device is real (a test rig sets [simulation] "
            "control_on_real_devices = yes).",
            control_socket);
        control_socket.clear();
    }
    sim_session simulation(conf.kb_dev, conf.rfid_dev, control_socket);
    simulation.channel().add_command("quit", [](const std::vector<std::string>&) -> std::string {
        SDL_Event quit{};
        quit.type = SDL_QUIT;  // ends the frame loop as closing the window does
        return SDL_PushEvent(&quit) == 1 ? "ok" : std::string("error: ") + SDL_GetError();
    });
    add_station_commands(simulation.channel(), window.window);
    simulation.start_channel();

    device_threads devices;
    if (start_keypad_from_conf(ws) == 0) {
        devices.keypad = device_thread(keyboard::start_capturing_events);
    } else {
        main_log.critical(
            "SPI keyboard failed to initialize. Unless another keyboard is connected, you won't be able "
            "to control the application.");
        if (conf.init_failure_quit) return 1;
    }
    if (start_card_reader_from_conf(ws) == 0) {
        devices.reader = device_thread(rfid_reader::start_reading_cards);
    } else if (conf.init_failure_quit) {
        return 1;
    }

    // ---- database connection
    // No database, no station, whatever init_failure_quit says; unless the
    // station is to wait for one, showing that it does.
    std::unique_ptr<db_waiter> waiting_for_db;
    if (ws.open_db_connection() != 0) {
        if (!conf.db_wait_at_start) {
            main_log.critical("Failed to open DB connection or initialize DB driver.");
            return 1;
        }
        waiting_for_db = std::make_unique<db_waiter>(ws);
    }

    // Measurements an earlier run could not store wait in the outbox; the
    // retry stores them, and what the database refuses from now on, in order.
    if (ws.open_outbox() != 0)
        main_log.error(
            "No outbox: measurements go straight to the database, and one it does not take now is lost "
            "(the status bar shows a red square).");
    outbox_retry retry(outbox_context(ws));

    frame_loop loop(window.window);
    // The channel's station commands see (and may capture) each frame before it is shown.
    loop.set_before_present([&] { simulation.channel().run_main_thread_commands(); });
    std::unique_ptr<desk_keys> desk;
    if (const sim_spi_devices* sim = simulation.simulated_devices()) {
        const auto simulated = [](const std::string& dev) { return dev.rfind(k_sim_spi_prefix, 0) == 0; };
        desk = std::make_unique<desk_keys>(simulated(conf.kb_dev) ? sim->keypad : nullptr,
                                           simulated(conf.rfid_dev) ? sim->rc522 : nullptr);
        loop.set_sdl_filter([&](const SDL_Event& event) { return desk->consume(event); });
    }
    bool first_frame = true;
    loop.run([&] {
        if (!first_frame) return;
        first_frame = false;
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        main_log.info("First frame presented {0:.1f} ms after start", ms);
    });

    return 0;
}
