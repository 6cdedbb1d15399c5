#include "gui/screen_measuring.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/live_view.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_building.h"
#include "gui/screen_log.h"
#include "gui/weight_text.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_holder.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/gui_warning.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/plot_span.h"
#include "measuring/operations/measuring_runs.h"

namespace {

using app_workspace_ns::small;

constexpr int live_plot_height = 120;
constexpr int result_plot_height = 108;  // four rows of statistics
// A plot spans at least this much either side of its median, in steps of
// the last: the scale's noise stays flat and a change shows at its true size.
constexpr float least_half_span_grams = 500;
constexpr float span_step_grams = 100;

// Texts made while a screen is built, kept for as long as its labels point into them.
class built_texts {
public:
    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

private:
    std::deque<std::string> texts;  // a deque keeps its strings in place as it grows
};

// Four rows of statistics from `m`; the labels point into its strings.
void add_result_block(element_list& list, const measurement& m) {
    const auto row = [&list](const char* key, int w, const std::string& value) {
        add_label(list, key, -1, w);
        add_direct(list, same_line);
        add_text(list, value.c_str());
    };
    row("SCREEN_2_X_VAL_MEDIAN", 250, m.x_val_median_str);
    row("SCREEN_2_X_VAL_AVARAGE", 250, m.x_val_avg_str);
    row("SCREEN_2_MEDIAN", -1, m.all_val_median_str);
    row("SCREEN_2_AVARAGE", -1, m.all_val_avg_str);
}

// The span of a plot of `count` values in grams, with its label: "±0.5 kg".
void span_grams(const float* values, std::size_t count, std::optional<plot_span>& span, std::string& label) {
    span = span_around_median(values, count, least_half_span_grams, span_step_grams);
    label = "\u00b1" + kilogram_text(span->half());
}

// The current weight, its stable mark and the plot of the newest samples, read
// from the workspace's live view every frame (no rebuild needed for a new view).
void add_live_block(element_list& list, const live_view_slot& slot) {
    auto snapshot = [&slot] {
        plot_snapshot s;
        std::shared_ptr<const live_view> view = slot.get();
        if (!view) return s;
        s.headline = kilogram_text(view->current_grams, 2);
        s.marked = view->stable;
        const std::size_t n = view->recent_grams.size();
        const std::size_t shown = std::min(n, live_view::window_size);  // the newest, should a view hold more
        s.values = view->recent_grams.data() + (n - shown);
        s.count = static_cast<int>(shown);
        span_grams(s.values, shown, s.span, s.span_label);
        s.keep = std::move(view);
        return s;
    };
    add<gui_plot>(list, snapshot, get_localized_text("SCREEN_2_STABLE"), live_plot_height, -1, -1, 460,
                  app_workspace_ns::large);
}

void define_running(element_list& list, const app_workspace& ws) {
    add_label(list, "SCREEN_2_MEASURING");
    add_label(list, "SCREEN_2_MEASURING_CANCEL_ENTER");
    add_direct(list, empty_line);
    add_live_block(list, ws.live_measurement);
    std::shared_ptr<const live_view> view = ws.live_measurement.get();
    if (!view || !view->preview) return;
    add_result_block(list, *view->preview);
    add<gui_holder>(list, std::move(view));  // the rows above point into its preview
}

void add_count_input(element_list& list, const char* caption_key, int* value, int min, int max) {
    add_label(list, caption_key, -1, 160);
    add_direct(list, same_line);
    auto* input = add<gui_input>(list, IN_INT, value, 0, 160, -1, 200, nullptr, app_workspace_ns::medium);
    limit_number_field(*input, min, max);
}

void add_mode_rows(element_list& list, app_workspace& ws) {
    if (ws.measuring_mode == 0) {
        add_label(list, "SCREEN_2_SAMPLES_IN_LIMITS", -1, -1, small);
        add_count_input(list, "SCREEN_2_CB1_SAMPLES", &ws.samples_in, 50, 5000);
    } else if (ws.measuring_mode == 1) {
        add_label(list, "SCREEN_2_TIMEOUT_IN_LIMITS", -1, -1, small);
        add_count_input(list, "SCREEN_2_CB1_TIMEOUT", &ws.timeout_in, 1, 60);
        add_direct(list, same_line);
        add_label(list, "GT_SEC_UNIT_BRTS");
    }
}

using headers = std::vector<std::unique_ptr<measurement_header>>;

// The weight of the weighing `m` belongs to: the one its stored list entry
// shows (a continuous run's last part is not the run), else its own median.
double weight_of(const measurement& m, const headers& stored) {
    if (m.measurement_number != 0)
        for (const auto& header : stored)
            if (header->measurement_number == m.measurement_number) return header->median;
    return m.all_val_median;
}

// Beside the caption "Last result:", in the headline font.
void add_headline(element_list& list, built_texts& texts, double grams) {
    add_direct(list, same_line);
    add<gui_label>(list, texts.keep(kilogram_text(grams)), -1, -1, -1, app_workspace_ns::large);
}

// The run just taken for the measured person: its weight, its statistics and
// the plot of its samples. Its labels point into the user workspace's last
// measurement, which is replaced only on the GUI thread, followed by a rebuild.
void add_run_result(element_list& list, built_texts& texts, const measurement& last, const headers& stored) {
    add_headline(list, texts, weight_of(last, stored));
    add_direct(list, indent);
    // The plot beside the statistics, as tall as they are: below them it would
    // run off a portrait screen.
    add_direct(list, begin_group);
    add_result_block(list, last);
    add_direct(list, end_group);
    add_direct(list, same_line);
    plot_series series{plot_points(last.values, 200), {}, {}, {}, {}};
    span_grams(series.values.data(), series.values.size(), series.span, series.span_label);
    add<gui_plot>(list, std::move(series), result_plot_height, -1, -1, -1, app_workspace_ns::medium);
    if (last.unstored) add_label(list, "ERR_S2_NOT_STORED");
    add_direct(list, unindent);
}

// The measured person's newest stored weight with its date, when no run of
// theirs has been taken since they were named.
void add_last_result(element_list& list, built_texts& texts, const user_workspace* user) {
    const measurement* last = user ? user->get_last_hx_measuring() : nullptr;
    if (last && !last->values.empty()) {
        add_run_result(list, texts, *last, user->get_user_measur_headers());
        return;
    }
    if (!user || user->get_user_measur_headers().empty()) {
        add_direct(list, indent);
        add_label(list, "SCREEN_2_NO_LAST_RESULT");
        add_direct(list, unindent);
        return;
    }
    const measurement_header& newest = *user->get_user_measur_headers().front();
    add_headline(list, texts, newest.median);
    char taken[64] = {};
    std::strftime(taken, sizeof taken, "%Y-%m-%d %H:%M", &newest.measuring_start);
    add_direct(list, indent);
    add_label(list, "SCREEN_2_MEASURED_ON");
    add_direct(list, same_line);
    add_text(list, texts.keep(taken));
    add_direct(list, unindent);
}

// "Anna Kowalska, born 1990": who to check the person on the scale against.
std::string identity_of(const user_cont& person) {
    std::string text = person.name;
    if (!person.lastname.empty()) text += (text.empty() ? "" : " ") + person.lastname;
    // A stored date of birth has a day; a record without one has none.
    if (person.date_of_birth.tm_mday != 0) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} {}", get_localized_text("SCREEN_2_BORN"), person.date_of_birth.tm_year + 1900);
    }
    return text;
}

// Who is on the scale: the measured person's user name with their full name
// and year of birth; a member of staff with nobody named is told plainly that
// the weight will be their own.
void add_measured_person(element_list& list, built_texts& texts, const user_workspace* user) {
    add_label(list, "SCREEN_2_MEASURED_USER");
    add_direct(list, same_line);
    if (!user) {
        add_label(list, "GT_USER_NO_LOGIN");
        return;
    }
    add_text(list, user->get_measured_username().c_str());
    // On a line of its own, under the name: beside it, it would wrap into a narrow column.
    const std::string identity = identity_of(*user->get_measured_user());
    if (!identity.empty()) add_text(list, texts.keep(identity));
    if (!user->has_subuser() && user->get_role() >= 1)
        add<gui_warning>(list, get_localized_text("SCREEN_2_WEIGHING_YOURSELF"), -1, -1, -1, app_workspace_ns::medium);
}

// The mode rows follow the choice at once.
void mode_chosen() { app_workspace::get_instance()->screen_requests().refresh(screen_id::measuring); }

void define_idle(element_list& list, app_workspace& ws) {
    const user_workspace* user = ws.get_userspace();
    auto texts = std::make_shared<built_texts>();
    add_label(list, "SCREEN_2_CHANGED_MEASURED_USER_TIP", -1, -1, small);
    add_measured_person(list, *texts, user);
    add_label(list, "SCREEN_2_MEASURING_OPTIONS");
    add_direct(list, indent);
    add_label(list, "SCREEN_2_CB1_LABEL", -1, 160);
    add_direct(list, same_line);
    auto* mode =
        add<gui_combobox>(list, ws.measuring_mode_choices.data(), static_cast<int>(ws.measuring_mode_choices.size()),
                          &ws.measuring_mode, nullptr, 160, -1, 200, app_workspace_ns::medium);
    mode->set_value_change_action(mode_chosen);
    add_mode_rows(list, ws);
    add_direct(list, unindent);
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_2_START_MEASURING", start_hx_measuring);
    add_label(list, "GT_OR");
    add_screen_button(list, "SCREEN_2_START_CONTINOUS", start_hx_continuous);
    add_direct(list, empty_line);
    add_label(list, "SCREEN_2_LAST_MEAS_RES");
    add_last_result(list, *texts, user);
    add<gui_holder>(list, std::move(texts));  // last: it draws nothing and so reports on no item
}

}  // namespace

void define_screen_2(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_2_FUNCTION_DESC", false)) return;
    auto& ws = *app_workspace::get_instance();
    if (!ws.hx_measuring) {
        define_idle(list, ws);
    } else if (ws.hx_stop_requested) {
        add_label(list, "SCREEN_2_WAITING_FOR_FINISH");
        add_label(list, "SCREEN_2_MEASURING_CANCEL_ENTER");
    } else {
        define_running(list, ws);
    }
}

void start_hx_measuring() {
    if (const int result = hx711_measure(*app_workspace::get_instance()); result != 0)
        screen_log.error("HX measuring callback: measuring failed with error code {0}", result);
}

void start_hx_continuous() {
    if (const int result = hx711_continuous_measure(*app_workspace::get_instance()); result != 0)
        screen_log.error("HX measuring callback: failed to start measuring with error code {0}", result);
}
