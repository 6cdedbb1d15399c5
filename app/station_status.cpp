/*
 * Builds two text descriptions of the station for the control channel's status and text commands,
 * read from the workspace singleton, its screen manager, the logged-in user, the keypad input
 * state and the outbox. station_status_line formats a fixed key=value line and puts "-" or 0
 * wherever the screen manager, user or outbox is absent. station_screen_text joins the scale
 * warning, the shown elements' texts and the card notice. element_class_name names the focused
 * widget's concrete type by trying casts.
 */
#include "app/station_status.h"

#include <fmt/format.h>

#include "app/dictionary/dictionary.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/scale_health.h"
#include "db/outbox/measurement_outbox.h"
#include "gui/screen_text.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/screen_manager.h"

namespace {

// Any value other than the three known input types reads "none".
const char* input_type_name(int type) {
    switch (type) {
        case app_workspace_ns::KB_IN_INT:
            return "int";
        case app_workspace_ns::KB_IN_FLOAT:
            return "float";
        case app_workspace_ns::KB_IN_TEXT:
            return "text";
        default:
            return "none";
    }
}

template <typename T>
bool is_a(const gui_element* element) {
    return dynamic_cast<const T*>(element) != nullptr;
}

}  // namespace

// The first matching cast wins, so a widget derived from two listed classes reports whichever is
// tested first; a type matching none of them reports "gui_element".
const char* element_class_name(const gui_element* element) {
    if (element == nullptr) return "-";
    if (is_a<gui_button>(element)) return "gui_button";
    if (is_a<gui_input>(element)) return "gui_input";
    if (is_a<gui_combobox>(element)) return "gui_combobox";
    if (is_a<gui_selectable>(element)) return "gui_selectable";
    if (is_a<gui_label>(element)) return "gui_label";
    if (is_a<gui_observer>(element)) return "gui_observer";
    if (is_a<gui_direct>(element)) return "gui_direct";
    return "gui_element";
}

std::string station_status_line() {
    const auto& ws = *app_workspace::get_instance();
    const screen_manager* mgr = ws.get_scr_mgr();
    const user_workspace* users = ws.get_userspace();
    // Every mode other than KB_INPUT is reported as navigation.
    const bool input_mode = ws.kb_input->mode == app_workspace_ns::KB_INPUT;
    // Without an outbox, pending and held both read 0, so only the outbox=down field tells a
    // missing outbox from an empty one.
    return fmt::format(
        "screen={} mode={} input_type={} user={} role={} subuser={} measuring={} focused={} pending={} held={} "
        "outbox={} scale={} db={}",
        mgr ? std::to_string(mgr->get_selected_screen()) : "-", input_mode ? "input" : "navigation",
        input_type_name(ws.kb_input->input_type), users ? users->get_username() : "-",
        users ? std::to_string(users->get_role()) : "-",
        users && users->has_subuser() ? users->get_measured_username() : "-", ws.hx_measuring ? 1 : 0,
        element_class_name(mgr ? mgr->get_focused_element() : nullptr), ws.outbox ? ws.outbox->pending() : 0,
        ws.outbox ? ws.outbox->held() : 0, ws.outbox ? "up" : "down", scale_health_name(scale_health_of(ws)),
        ws.db_link_state());
}

std::string station_screen_text() {
    const auto& ws = *app_workspace::get_instance();
    const screen_manager* mgr = ws.get_scr_mgr();
    // With no screen manager set, the answer is an empty string rather than the warning or notice
    // alone.
    if (mgr == nullptr) return {};
    std::string shown = screen_text(mgr->get_shown_elements(), mgr->get_focused_element());
    // The status bar's warning about the scale comes first, where it is drawn.
    if (const char* warning = scale_health_warning_key(scale_health_of(ws)))
        shown = std::string(get_localized_text(warning)) + " | " + shown;
    // The notice holds a dictionary key, translated only when it is non-empty.
    const std::string& notice = ws.card_notice.current();
    if (!notice.empty()) shown += std::string(" | ") + get_localized_text(notice.c_str());
    return shown;
}
