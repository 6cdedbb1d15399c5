#include "app/station_commands.h"

#include <imgui.h>

#include <chrono>
#include <mutex>

#include "app/frame_capture.h"
#include "app/logging/module_log.h"
#include "app/station_status.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "input/keypad/keyboard.h"
#include "sim/control/control_channel.h"
#include "spi/rfid_reader.h"

namespace {

using clock = std::chrono::steady_clock;

constexpr module_log station_commands_log{"station_commands.cpp"};

// A loaded machine draws slowly, and a key may wait many frames for the screen
// before it: the answer waits for it rather than showing the screen before the key.
constexpr auto settle_limit = std::chrono::seconds(10);
constexpr int settled_frames_needed = 2;

bool device_queues_empty() {
    {
        std::lock_guard<std::mutex> lock(keyboard::eq_mutex);
        if (!keyboard::event_queue.empty()) return false;
    }
    std::lock_guard<std::mutex> lock(rfid_reader::eq_mutex);
    return rfid_reader::event_queue.empty();
}

// Keys and text the event handler pushed that the GUI library has not taken yet.
bool key_events_waiting() {
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_TEXTINPUT) != 0) return true;
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.InputQueueCharacters.empty()) return true;
    // The frame loop hands the GUI library one move of a key per frame and holds
    // the rest, so a key still down has its release on the way.
    for (const bool down : io.KeysDown)
        if (down) return true;
    return false;
}

// This frame shows the effect of every input that reached the station before it.
// A key held back for the next frame leaves a key down in one of two frames in a
// row, hence two settled frames in a row.
bool frame_is_settled() {
    auto& ws = *app_workspace::get_instance();
    screen_manager* mgr = ws.get_scr_mgr();
    return device_queues_empty() && !key_events_waiting() && !screen_requests_waiting() &&
           (mgr == nullptr || (mgr->shown_list_is_drawn() && mgr->focus_settled()));
}

}  // namespace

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
    channel.add_frame_command("text", [](const std::vector<std::string>& args) -> main_thread_queue::attempt {
        if (!args.empty()) return [] { return std::optional<std::string>("error: text takes no arguments"); };
        return [settled = 0, give_up_at = clock::now() + settle_limit]() mutable -> std::optional<std::string> {
            settled = frame_is_settled() ? settled + 1 : 0;
            if (settled < settled_frames_needed && clock::now() < give_up_at) return std::nullopt;
            if (settled < settled_frames_needed)
                station_commands_log.warn("text: the screen did not settle; answering with the frame as it is");
            return "ok " + station_screen_text();
        };
    });
}
