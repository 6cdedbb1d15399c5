/*
 * Tells whether keys are going to a password field, so log lines can leave the key out. It is true
 * while editing a password in INPUT mode, or when the focused or active element is a password
 * input, hidden or visible.
 */
#include "app/workspace/app_workspace.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "input/event_handler_state.h"

namespace {

bool is_password_field(const gui_element* element) {
    const auto* input = dynamic_cast<const gui_input*>(element);
    return input != nullptr && (input->in_type == IN_PASSWORD || input->in_type == IN_PASSWORD_VISIBLE);
}

}  // namespace

bool event_handler::password_field_focused() {
    const auto& ws = *app_workspace::get_instance();
    if (state.editing_password && ws.kb_input->mode == app_workspace_ns::KB_INPUT) return true;
    const screen_manager* mgr = ws.get_scr_mgr();
    return mgr != nullptr &&
           (is_password_field(mgr->get_focused_element()) || is_password_field(mgr->get_active_element()));
}
