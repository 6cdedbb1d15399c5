/*
 * Tests screen 3 (a user's measurement list with a filter and a trend plot) and screen 4 (the
 * picked measurement's details and plot) from the default screen set. The fixture logs in a nurse,
 * makes a patient the sub-user, and builds the screens. `put_headers` and `pick` fill the user
 * workspace that those screens read. `show` then builds a screen, and the tests read its elements
 * by type through `elements_of`, its joined text through `screen_text`, or its single plot's
 * snapshot. Combo boxes are driven with key presses, so rebuilds come from the screens' own
 * callbacks.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/layout.h"
#include "tests/support/gui_fixture.h"

namespace {

app_workspace& ws() { return *app_workspace::get_instance(); }
// The logged-in user's workspace, which holds the headers, the sub-user and the picked record.
user_workspace& session() { return *ws().get_userspace(); }

// Collects the elements of type T in list order and skips all others; the pointers stay valid only
// while the list holds those elements.
template <typename T>
std::vector<const T*> elements_of(const element_list& list) {
    std::vector<const T*> found;
    for (const auto& e : list)
        if (const auto* t = dynamic_cast<const T*>(e.get())) found.push_back(t);
    return found;
}

// Headers numbered count..1, newest first, each with the median 60 kg + its number in hectograms.
void put_headers(std::uint32_t count) {
    auto& headers = session().get_user_measur_headers();
    headers.clear();
    // The loop counts down, so the newest header comes first; with a count of 0 the body never
    // runs and the list stays empty.
    for (std::uint32_t n = count; n >= 1; --n) {
        auto h = std::make_unique<measurement_header>();
        h->id = 100 + n;
        h->measurement_number = n;
        // `tm` fields are offsets: year 124 is 2024 and month 2 is March, so rows read "2024-03-01
        // 00:00:00".
        h->measuring_start.tm_year = 124;
        h->measuring_start.tm_mon = 2;
        h->measuring_start.tm_mday = 1;
        // The median is in grams: header 10 gets 61000, shown as "61.0", and header 9 gets 60900,
        // shown as "60.9".
        h->median = 60000.0 + 100.0 * n;
        headers.push_back(std::move(h));
    }
}

// Screens 3 and 4 in a screen manager on the offscreen window: a nurse logged
// in, measuring a patient.
class measurement_screens : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        ws().init_labels();  // no dictionary here: texts are their keys
        forget_focus();
        log_in_as("nurse", 1);
        auto* patient = new user_cont();
        patient->username = "patient";
        session().set_subuser(patient);
        // The screens are built only after the session exists, because the screens here read the
        // logged-in user and the patient.
        use_screens();
    }

    // Focus the first control (the combo box), open it, move `down` rows and pick.
    void pick_in_first_combo(int down) {
        // The first down arrow moves the focus onto the combo box; the assertion stops the test if
        // anything else took it.
        press(SDL_SCANCODE_DOWN);
        ASSERT_NE(dynamic_cast<const gui_combobox*>(mgr->get_focused_element()), nullptr);
        press(SDL_SCANCODE_SPACE);
        for (int i = 0; i < down; ++i) press(SDL_SCANCODE_DOWN);
        press(SDL_SCANCODE_SPACE);
        // One more frame, so the list rebuilt by the pick's callback becomes the shown one.
        draw();
    }
    const element_list& list() { return mgr->get_shown_elements(); }
    std::string shown() { return screen_text(list(), nullptr); }
    // Records a failure and returns an empty snapshot unless the shown list holds exactly one
    // plot.
    plot_snapshot only_plot() {
        const auto plots = elements_of<gui_plot>(list());
        if (plots.size() != 1) {
            ADD_FAILURE() << plots.size() << " plots";
            return {};
        }
        return plots.front()->from();
    }
    // Copies the snapshot's `count` values into a vector.
    std::vector<float> series(const plot_snapshot& s) { return {s.values, s.values + s.count}; }
};

// ---- screen 3

TEST_F(measurement_screens, list_keeps_the_rows_the_filter_asks_for_each_opening_its_full_list_index) {
    put_headers(10);
    struct filter_case {
        int selection, value;
        std::vector<std::uint32_t> numbers;
    };
    // Selection 0 keeps numbers above the value and selection 1 keeps those below it. Selections 2
    // and -1 keep everything, and 0 with value 10 keeps nothing.
    for (const filter_case& c :
         {filter_case{0, 7, {10, 9, 8}}, filter_case{1, 3, {2, 1}}, filter_case{0, 10, {}},
          filter_case{2, 5, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}, filter_case{-1, 5, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}}) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selection << " value " << c.value);
        ws().filter_selection = c.selection;
        ws().filter_value = c.value;
        show(3);
        const auto rows = elements_of<gui_selectable>(list());
        ASSERT_EQ(rows.size(), c.numbers.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string number = std::to_string(c.numbers[r]);
            const std::string kg = c.numbers[r] == 10 ? "61.0" : "60." + number;  // 60 kg + the number in hectograms
            // What follows "##" is hidden from the visible label, which is why the text check
            // below omits it. The suffix and `select_value` are the row's index in the full list:
            // number 10 is index 0, number 1 is index 9.
            EXPECT_EQ(rows[r]->label,
                      number + " - 2024-03-01 00:00:00, " + kg + " GT_KG_UNIT##" + std::to_string(10 - c.numbers[r]));
            EXPECT_EQ(rows[r]->select_value, static_cast<int>(10 - c.numbers[r]));
            EXPECT_EQ(rows[r]->target, &ws().picked_measurement);
            EXPECT_EQ(rows[r]->action, &open_measuring_detail);
        }
        // The rows sit inside the scrollable region, after the filter controls.
        const auto& l = list();
        // The begin marker sits right before the rows and the end marker is last: three rows in a
        // list of N put the begin at N-5 and the end at N-1.
        const auto* begin = dynamic_cast<const gui_direct*>(l[l.size() - rows.size() - 2].get());
        const auto* end = dynamic_cast<const gui_direct*>(l.back().get());
        ASSERT_TRUE(begin && end);
        EXPECT_EQ(begin->draw_function, &begin_scrollabe_region);
        EXPECT_EQ(end->draw_function, &end_scrollabe_region);
    }
    ws().filter_selection = 0;
    ws().filter_value = 7;
    show(3);
    // "61.0 GT_KG_UNIT" is the headline taken from the newest median, and it stands before the
    // filter controls.
    EXPECT_EQ(
        shown(),
        "SCREEN_3_USER_MEASURINGS | patient | 61.0 GT_KG_UNIT | SCREEN_3_FILTER_LABEL | SCREEN_3_CB1_LARGER | 7 | "
        "10 - 2024-03-01 00:00:00, 61.0 GT_KG_UNIT | 9 - 2024-03-01 00:00:00, 60.9 GT_KG_UNIT | "
        "8 - 2024-03-01 00:00:00, 60.8 GT_KG_UNIT");
}

TEST_F(measurement_screens, filter_controls_rebuild_the_list_at_once) {
    put_headers(10);
    ws().filter_value = 3;
    show(3);
    // With the value 3 and the "larger than" selection, numbers 10 to 4 remain, which is seven
    // rows.
    ASSERT_EQ(elements_of<gui_selectable>(list()).size(), 7u);
    const auto* value = elements_of<gui_input>(list()).at(0);
    EXPECT_EQ(value->value, &ws().filter_value);
    EXPECT_EQ(value->int_min, 0);
    // The value's upper bound is the largest 32-bit signed integer.
    EXPECT_EQ(value->int_max, 2147483647);
    EXPECT_EQ(value->value_change_action, &apply_meas_list_filter);
    pick_in_first_combo(1);  // "smaller than": nothing but the list's own callback rebuilds it
    EXPECT_EQ(ws().filter_selection, 1);
    const auto rows = elements_of<gui_selectable>(list());
    ASSERT_EQ(rows.size(), 2u);
    // "Smaller than 3" keeps numbers 2 and 1, whose full-list indices are 8 and 9.
    EXPECT_EQ(rows[0]->select_value, 8);
    EXPECT_EQ(rows[1]->select_value, 9);
}

TEST_F(measurement_screens, trend_shows_the_newest_thirty_medians_in_kilograms_oldest_first) {
    struct trend_case {
        std::uint32_t headers;
        std::vector<float> first_and_last;  // kilograms
        int count;
        const char* headline;
    };
    for (const trend_case& c :
         {trend_case{1, {60.1f, 60.1f}, 1, "60.1 GT_KG_UNIT"}, trend_case{10, {60.1f, 61.0f}, 10, "61.0 GT_KG_UNIT"},
          trend_case{45, {61.6f, 64.5f}, 30, "64.5 GT_KG_UNIT"}}) {
        SCOPED_TRACE(c.headers);
        put_headers(c.headers);
        show(3);
        const plot_snapshot trend = only_plot();
        ASSERT_EQ(trend.count, c.count);
        EXPECT_FLOAT_EQ(trend.values[0], c.first_and_last[0]);
        EXPECT_FLOAT_EQ(trend.values[c.count - 1], c.first_and_last[1]);
        EXPECT_EQ(trend.headline, c.headline);
        // The trend plot draws no reference line.
        EXPECT_FALSE(trend.reference);
    }
}

TEST_F(measurement_screens, empty_list_shows_its_notice_without_trend_or_filter) {
    put_headers(0);
    show(3);
    // With no headers only the title, the patient's name and the notice remain.
    EXPECT_EQ(shown(), "SCREEN_3_USER_MEASURINGS | patient | SCREEN_3_MEASUREMENTS_EMPTY");
    EXPECT_TRUE(elements_of<gui_plot>(list()).empty());
}

// ---- screen 4

// A picked record whose display strings are tagged, measured by nurse of patient.
measurement& pick(bool continuous) {
    // The record is handed to the session, and a reference to the stored copy is returned so each
    // case can change it afterwards.
    auto m = std::make_unique<measurement>();
    m->id = 5;
    m->measurement_number = 12;
    m->continuous = continuous;
    m->part_count = continuous ? 3 : 1;
    m->measuree_name = "patient";
    m->measurer_name = "nurse";
    m->length_str = "len";
    m->start_str = "start";
    m->end_str = "end";
    m->x_val_median_str = "xmed";
    m->x_val_avg_str = "xavg";
    m->all_val_median_str = "med";
    m->all_val_avg_str = "avg";
    session().set_picked_hx_measuring(std::move(m));
    return *session().get_picked_hx_measuring();
}

// Expected screen 4 text; the parts row is passed in, and must end with " | ", because only
// continuous records show it.
std::string detail_rows(const char* parts, const char* measuree, const char* measurer) {
    return std::string("SCREEN_4_TITLE | SCREEN_4_UNITS_LAB | GT_G_UNIT | SCREEN_4_MEASUR_NUM_LAB | 12 | ") + parts +
           "SCREEN_4_MEASURED_LAB | " + measuree + " | SCREEN_4_MEASURED_BY_LAB | " + measurer +
           " | SCREEN_4_MEASURING_SECTION | SCREEN_4_M_LENGTH | len | SCREEN_4_M_START | start | SCREEN_4_M_END | end "
           "| "
           "SCREEN_4_EVERY_X_VAL_SECTION | SCREEN_2_MEDIAN | xmed | SCREEN_2_AVARAGE | xavg | "
           "SCREEN_4_ALL_VAL_SECTION | SCREEN_2_MEDIAN | med | SCREEN_2_AVARAGE | avg";
}

TEST_F(measurement_screens, detail_shows_the_picked_record_or_a_notice) {
    enum record_kind { none, id_zero, single, continuous, nameless };
    struct detail_case {
        const char* name;
        record_kind kind;
        std::string expected;
    };
    const detail_case cases[] = {
        {"nothing picked", none, "SCREEN_4_TITLE | SCREEN_4_NO_MEASUREMENT"},
        {"a record of id 0", id_zero, "SCREEN_4_TITLE | SCREEN_4_NO_MEASUREMENT"},
        {"single", single, detail_rows("", "patient", "nurse")},
        {"continuous", continuous, detail_rows("SCREEN_4_MEASUR_NUM_PARTS | 3 | ", "patient", "nurse")},
        {"names not read", nameless, detail_rows("", "GT_EMPTY_NULL_STRING", "GT_EMPTY_NULL_STRING")},
    };
    for (const detail_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so no record from the previous case remains.
        session().picked_measurement.reset();
        if (c.kind != none) {
            measurement& m = pick(c.kind == continuous);
            if (c.kind == id_zero) m.id = 0;
            if (c.kind == nameless) m.measuree_name = m.measurer_name = "";
        }
        show(4);
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(measurement_screens, detail_plot_draws_samples_or_part_medians_in_the_unit_with_the_median_line) {
    struct plot_case {
        const char* name;
        bool continuous;
        std::size_t samples;
        HX711::Mass::Unit unit;
        std::vector<float> expected;  // first and last point, or the whole series for parts
        int count;
        float median_line;
    };
    // Samples 0..n-1 grams with their median 2500 g; parts with medians 70, 71.5 and 69 kg.
    const plot_case cases[] = {
        {"5000 samples in grams", false, 5000, HX711::Mass::Unit::G, {7.5f, 4991.0f}, 300, 2500.0f},
        {"5000 samples in kilograms", false, 5000, HX711::Mass::Unit::KG, {0.0075f, 4.991f}, 300, 2.5f},
        {"fewer samples than points", false, 50, HX711::Mass::Unit::MG, {0.0f, 49000.0f}, 50, 2500000.0f},
        {"continuous in kilograms", true, 0, HX711::Mass::Unit::KG, {70.0f, 71.5f, 69.0f}, 3, 70.1667f},
        {"continuous in grams", true, 0, HX711::Mass::Unit::G, {70000.0f, 71500.0f, 69000.0f}, 3, 70166.7f},
    };
    for (const plot_case& c : cases) {
        SCOPED_TRACE(c.name);
        measurement& m = pick(c.continuous);
        m.unit = c.unit;
        // Cleared so part medians from a continuous case do not carry over into the next case.
        session().continuous_parts.clear();
        if (c.continuous) {
            for (double median : {70000.0, 71500.0, 69000.0}) {
                measurement part;
                part.all_val_median = median;
                session().continuous_parts.push_back(part);
            }
            // The median line of 70166.7 g is drawn as 70.1667 in kilograms.
            m.all_val_median = 70166.7;
        } else {
            for (std::size_t i = 0; i < c.samples; ++i) m.values.push_back(static_cast<double>(i));
            m.all_val_median = 2500.0;
        }
        show(4);
        const plot_snapshot plot = only_plot();
        ASSERT_EQ(plot.count, c.count);
        const std::vector<float> points = series(plot);
        if (c.continuous) {
            for (std::size_t i = 0; i < points.size(); ++i) EXPECT_FLOAT_EQ(points[i], c.expected[i]) << i;
        } else {
            EXPECT_FLOAT_EQ(points.front(), c.expected[0]);  // the mean of the first share
            EXPECT_FLOAT_EQ(points.back(), c.expected[1]);
        }
        ASSERT_TRUE(plot.reference);
        // The tolerance is relative, 1e-5 of the expected line.
        EXPECT_NEAR(*plot.reference, c.median_line, c.median_line * 1e-5f);
        // The detail plot has no headline.
        EXPECT_TRUE(plot.headline.empty());
    }
}

TEST_F(measurement_screens, choosing_a_unit_redraws_the_plot_in_it) {
    measurement& m = pick(false);
    m.values = {1000.0, 2000.0, 3000.0};
    m.all_val_median = 2000.0;
    show(4);
    // Grams are the unit shown first, so the stored values appear unchanged.
    EXPECT_EQ(series(only_plot()), (std::vector<float>{1000.0f, 2000.0f, 3000.0f}));
    // One row down in the unit combo box is kilograms (selection 2), which divides the values and
    // the median line by 1000.
    pick_in_first_combo(1);  // grams to kilograms
    EXPECT_EQ(ws().unit_selection, 2);
    const plot_snapshot plot = only_plot();
    EXPECT_EQ(series(plot), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(*plot.reference, 2.0f);
}

}  // namespace
