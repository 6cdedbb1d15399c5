#include "app/inactivity_logout.h"

#include <string>

#include "app/logging/module_log.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"

namespace {
constexpr module_log inactivity_logout_log{"inactivity_logout.cpp"};
}  // namespace

inactivity_logout::inactivity_logout(int timeout_s, clock::time_point now)
    : timeout(timeout_s > 0 ? timeout_s : 0), last_activity(now) {}

bool inactivity_logout::check(clock::time_point now) {
    auto& ws = *app_workspace::get_instance();
    // A running scale operation counts as activity: its end starts the wait anew.
    if (timeout.count() == 0 || !ws.has_user() || ws.hx_measuring) {
        last_activity = now;
        return false;
    }
    if (now - last_activity < timeout) return false;
    last_activity = now;
    const std::string username = ws.get_userspace()->get_username();
    ws.screen_requests().show_screen(screen_id::login);
    ws.logoff_user();  // also empties the history the switch above added to
    inactivity_logout_log.info("No key or card for {0} s: user {1} logged out.", timeout.count(), username);
    return true;
}
