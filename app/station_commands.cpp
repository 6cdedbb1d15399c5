#include "app/station_commands.h"

#include "app/frame_capture.h"
#include "app/station_status.h"
#include "sim/control/control_channel.h"

void add_station_commands(control_channel& channel, SDL_Window* window) {
    channel.add_main_thread_command("status", [](const std::vector<std::string>& args) -> std::string {
        if (!args.empty()) return "error: status takes no arguments";
        return "ok " + station_status_line();
    });
    channel.add_main_thread_command("screenshot", [window](const std::vector<std::string>& args) -> std::string {
        if (args.size() != 1) return "error: usage: screenshot PATH";
        const std::string failure = write_frame_png(window, args[0]);
        return failure.empty() ? "ok" : "error: " + failure;
    });
}
