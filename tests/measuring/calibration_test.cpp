/*
 * Tests the scale calibration end to end against a simulated HX711 chip without noise, so every
 * expected count is exact. The arithmetic comes first: a median reading, a tare and a reference
 * mass give a reference unit in thousandths of a count, which splits into the whole and leftover
 * keys of the optional file. The calibration fixture then drives the steps in their required
 * order. Tare comes first, then calibrate, and each runs on a worker whose results the GUI thread
 * takes over at the next draw. Apply then installs the values on the controller and rewrites the
 * optional file, or does neither. Failing chips, refused input, a stop key, unwritable files and
 * the panel's widgets are each checked against that flow.
 */
#include "measuring/operations/calibration.h"

#include <gtest/gtest.h>
#include <hx711/GpioLines.h>
#include <hx711/Mass.h>
#include <hx711/Options.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_loader.h"
#include "app/config/main_config.h"
#include "app/dictionary/dictionary.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/scale_health.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/scale/custom_hx711.h"
#include "measuring/scale/reference_unit.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/case_name.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/recorded_screen_requests.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// ---- the arithmetic

struct unit_case {
    const char* name;
    // Median raw counts with the reference mass on, so it may be fractional.
    double reading;
    HX711::Value tare;
    // Reference mass as entered, which divides the counts above tare.
    int mass;
    // Expected counts per unit of mass times 1000, e.g. (1008000 - 8000) / 1000 = 1000 counts per
    // gram gives 1,000,000.
    std::int64_t thousandths;
};

class calibrated_unit : public testing::TestWithParam<unit_case> {};

TEST_P(calibrated_unit, is_counts_per_unit_of_the_mass_to_the_nearest_thousandth_half_away_from_zero) {
    const unit_case& c = GetParam();
    EXPECT_EQ(calibrated_reference_unit(c.reading, c.tare, c.mass).thousandths, c.thousandths);
}

// A result of zero thousandths is replaced by 1000, one count per unit. 8000 at tare 8000 gives 0,
// and 7999.5 gives -0.5 / 2000 = -0.00025 counts, which rounds to 0 thousandths, so both give
// 1000. Halves round away from zero: 1 / 2000 = 0.0005 counts is 0.5 thousandths and becomes 1,
// its negative -1. 4 / 3000 is 1.333 thousandths and becomes 1. 20716 / 1013 = 20.4501 keeps
// 20,450.
INSTANTIATE_TEST_SUITE_P(cases, calibrated_unit,
                         testing::Values(unit_case{"thousand_per_gram", 1008000, 8000, 1000, 1'000'000},
                                         unit_case{"twenty_per_gram_keeps_its_fraction", 8000 + 20716, 8000, 1013,
                                                   20'450},
                                         unit_case{"reading_at_tare_gives_one", 8000, 8000, 1000, 1000},
                                         unit_case{"nearly_tare_rounds_to_zero_gives_one", 7999.5, 8000, 2000, 1000},
                                         unit_case{"below_tare_is_negative", 6000, 8000, 1000, -2000},
                                         unit_case{"half_rounds_up", 8001, 8000, 2000, 1},
                                         unit_case{"negative_half_rounds_down", 7999, 8000, 2000, -1},
                                         unit_case{"below_half_rounds_toward_zero", 8004, 8000, 3000, 1},
                                         unit_case{"fractional_median", 1008000.5, 8000, 1, 1'000'000'500}),
                         case_name<unit_case>);

// The file's two keys and the panel's text of one reference unit.
struct parts_case {
    const char* name;
    std::int64_t thousandths;
    // whole is thousandths / 1000 rounded half away from zero, and left is thousandths - 1000 *
    // whole. So left lies in -500..500 and can be negative: 20,500 gives 21 and -500.
    int whole, left;
    // The panel shows the exact thousandths with three decimals, not the rounded whole.
    const char* text;
};

class reference_unit_parts : public testing::TestWithParam<parts_case> {};

TEST_P(reference_unit_parts, round_the_whole_half_away_from_zero_and_keep_the_rest) {
    const parts_case& c = GetParam();
    const reference_unit unit{c.thousandths};
    EXPECT_EQ(unit.whole(), c.whole);
    EXPECT_EQ(unit.thousandths_left(), c.left);
    EXPECT_EQ(unit.text(), c.text);
    // of_parts must undo the split, so whole * 1000 + left comes back to the same unit: 21 * 1000
    // - 500 = 20,500.
    EXPECT_EQ(reference_unit::of_parts(c.whole, c.left), unit);
}

// below_one and below_minus_one keep a whole of 0, so the sign lives only in left and in the
// text's leading minus.
INSTANTIATE_TEST_SUITE_P(cases, reference_unit_parts,
                         testing::Values(parts_case{"whole", 40'000, 40, 0, "40.000"},
                                         parts_case{"below_half", 20'450, 20, 450, "20.450"},
                                         parts_case{"half_up", 20'500, 21, -500, "20.500"},
                                         parts_case{"above_half", 20'937, 21, -63, "20.937"},
                                         parts_case{"negative", -254'817'437, -254817, -437, "-254817.437"},
                                         parts_case{"negative_half", -20'500, -21, 500, "-20.500"},
                                         parts_case{"below_one", 7, 0, 7, "0.007"},
                                         parts_case{"below_minus_one", -7, 0, -7, "-0.007"}),
                         case_name<parts_case>);

// ---- tare, calibration and apply on the simulated chip

constexpr int zero_counts = 8000;
// With zero_counts the simulated chip reads 8000 plus 1000 per gram, so 1 kg reads 1,008,000 and
// the expected reference unit is exactly 1000 counts per gram.
constexpr double counts_per_gram = 1000;
// The controller's calibration before the test calibrates, and the optional file holding it.
constexpr int old_ref_unit = 40, old_offset = 84530;
// The file has an indented key, a trailing comment, a commented-out key and a duplicate offset.
// Apply is expected to rewrite each active key line, keep comments and blank lines, and end with a
// newline.
const std::string old_file = "# scale calibration\n\noffset=84530\nref_unit = 40 # 2024\n#offset=1\noffset=84530";

// The nurse at the station with the simulated chip (no noise, so every
// reading is exact) and an optional file in a folder of its own.
class calibration : public nurse_with_patient {
protected:
    // Order matters: the config must name the simulated chip and its model before
    // init_hx711_controller builds the controller. The chip is fetched after init so it is the one
    // the new controller opened.
    void SetUp() override {
        nurse_with_patient::SetUp();
        // A failed base setup leaves no workspace to configure.
        if (HasFatalFailure()) return;
        main_config& conf = *ws->config;
        conf.gpiochip = "sim";
        conf.rate = 80;
        conf.ref_unit = old_ref_unit;
        conf.offset = old_offset;
        conf.sim.zero_counts = zero_counts;
        conf.sim.counts_per_gram = counts_per_gram;
        // Without noise, medians equal the simulated counts exactly.
        conf.sim.noise_counts = 0;
        conf.sim.load_grams = 0;
        ASSERT_EQ(ws->init_hx711_controller(), 0);
        chip = active_sim_hx711();
        // The file lives in this test's own temp folder, so apply's rewrite touches nothing
        // shared.
        conf.optional_config_path = dir.write("opt.conf", old_file);
        ws->init_labels();
        ws->clear_s6_buffers();
        ws->s6_view = app_workspace_ns::s6_view_calibration;
        // A 1000 g reference and 20 samples pass the start checks, which need a mass of at least 1
        // and 10 to 1000 samples.
        ws->ref_mass_in = 1000;
        ws->calib_samples_in = 20;
        // Screen 6 holds the calibration panel. Apply's tests check a move from here to screen 5
        // or to the error screen 0.
        mgr->set_selected_screen(6);
    }
    void TearDown() override {
        nurse_with_patient::TearDown();  // waits for a worker a failed test left running
        // The chip is dropped only after the base teardown, once no worker can still read from it.
        chip.reset();
        // The calibration's results, which the guard leaves.
        ws->tare_value = 0;
        ws->calib_ref_unit = {};
        ws->new_offset = 0;
        ws->new_ref_unit = {};
        ws->ref_mass_label.clear();
    }

    // Waits for the worker, then draws a frame, which takes over what it
    // handed to the GUI thread.
    void wait_for_worker() {
        // Thirty seconds bounds a hung worker so the test fails instead of blocking. The worker
        // must have cleared hx_measuring by the time it ends.
        ASSERT_TRUE(ws->measuring_thread.wait_for(30s)) << "the worker did not end";
        EXPECT_FALSE(ws->hx_measuring);
        draw();
    }
    void tare_at(double grams) {
        chip->set_load_grams(grams);
        // 0 means the worker was started.
        ASSERT_EQ(hx711_tare(*ws), 0);
        wait_for_worker();
        // Checked after the draw, since only the GUI thread takes over tare_done.
        ASSERT_TRUE(ws->tare_done);
    }
    void calibrate_at(double grams) {
        chip->set_load_grams(grams);
        ASSERT_EQ(hx711_calibrate(*ws), 0);
        wait_for_worker();
        ASSERT_TRUE(ws->calibration_done);
    }
    void expect_old_calibration_in_use() {
        EXPECT_EQ(ws->hx711_controller->getOffset(), old_offset);
        EXPECT_EQ(ws->hx711_controller->getReferenceUnit(), old_ref_unit);
        EXPECT_EQ(ws->hx711_controller->getUnit(), HX711::Mass::Unit::G);
    }
    // Median of 20 raw reads converted through the controller's current offset and reference unit,
    // so it shows which calibration is installed.
    double grams_read() {
        custom_hx711& scale = *ws->hx711_controller;
        return grams_of(scale, scale.read(HX711::Options(20, HX711::ReadType::Median)));
    }
    // Builds the calibration panel afresh from the workspace and returns its text keys and values
    // joined by " | ".
    std::string panel() {
        element_list list;
        add_calibration_panel(list);
        return screen_text(list, nullptr);
    }

    temp_dir dir;
    std::shared_ptr<sim_hx711> chip;
};

// The worker hands its results to the GUI thread, which takes them over
// before it draws: until that frame the screens see the previous values whole.
TEST_F(calibration, results_reach_the_workspace_on_the_gui_thread) {
    // A marker: the worker's result must not replace it before the frame.
    ws->tare_value = 1234;
    chip->set_load_grams(0);
    ASSERT_EQ(hx711_tare(*ws), 0);
    ASSERT_TRUE(ws->measuring_thread.wait_for(30s));
    EXPECT_FALSE(ws->tare_done);
    EXPECT_EQ(ws->tare_value, 1234);
    draw();
    EXPECT_TRUE(ws->tare_done);
    EXPECT_EQ(ws->tare_value, zero_counts);

    chip->set_load_grams(1000);
    ASSERT_EQ(hx711_calibrate(*ws), 0);
    ASSERT_TRUE(ws->measuring_thread.wait_for(30s));
    EXPECT_FALSE(ws->calibration_done);
    // new_ref_unit stays 0 until the frame, though the worker already computed 1000 counts per
    // gram.
    EXPECT_EQ(ws->new_ref_unit.thousandths, 0);
    draw();
    EXPECT_TRUE(ws->calibration_done);
    EXPECT_EQ(ws->new_ref_unit.thousandths, 1'000'000);
    EXPECT_EQ(ws->new_offset, zero_counts);
}

TEST_F(calibration, tare_calibrate_and_apply_make_the_scale_weigh_in_grams_now_and_at_the_next_start) {
    log_capture log;
    // Taring alone never touches the controller or marks a calibration done.
    tare_at(0);
    EXPECT_EQ(ws->tare_value, zero_counts);
    EXPECT_FALSE(ws->calibration_done);
    expect_old_calibration_in_use();

    // 1 kg over the tare of 8000 reads 1,008,000, giving 1,000,000 thousandths. Calibrating also
    // clears tare_done, so another calibration needs a new tare.
    calibrate_at(1000);
    EXPECT_EQ(ws->calib_ref_unit.thousandths, 1'000'000);
    EXPECT_EQ(ws->new_ref_unit.thousandths, 1'000'000);
    EXPECT_EQ(ws->new_offset, zero_counts);
    EXPECT_FALSE(ws->tare_done);
    expect_old_calibration_in_use();  // until applied
    EXPECT_EQ(temp_dir::read(ws->config->optional_config_path), old_file);
    for (const char* line : {"app_workspace.cpp - Starting taring", "app_workspace.cpp - Starting calibration"})
        EXPECT_TRUE(log.contains(spdlog::level::info, line)) << line;
    // Two lines, because taring and calibrating each log the same success text.
    EXPECT_EQ(log.count("app_workspace.cpp - Successfully finished calibrating"), 2);

    // After apply, 500 g must read 500 g: (508000 - 8000) / 1000.
    chip->set_load_grams(500);
    apply_calibration();
    EXPECT_EQ(ws->hx711_controller->getOffset(), zero_counts);
    EXPECT_EQ(ws->hx711_controller->getReferenceUnit(), 1000);
    EXPECT_DOUBLE_EQ(grams_read(), 500);
    // Every active offset line gets the new value. The ref_unit line loses its spaces and trailing
    // comment, the commented-out key stays, and a newline ends the file. 1000.000 has no fraction,
    // so no ref_unit_thousandths line is written.
    EXPECT_EQ(temp_dir::read(ws->config->optional_config_path),
              "# scale calibration\n\noffset=8000\nref_unit=1000\n#offset=1\noffset=8000\n");
    main_config next_start;
    ASSERT_EQ(config_loader::load_opt_config(ws->config->optional_config_path.c_str(), next_start), 0);
    EXPECT_EQ(next_start.offset, zero_counts);
    EXPECT_EQ(next_start.ref_unit, 1000);
    EXPECT_TRUE(log.contains(spdlog::level::info, "screen_definitions.cpp - Successfully applied HX711 calibration"));
    // A saved apply moves to screen 5 with a notice there.
    EXPECT_EQ(ws->s5_notice, app_workspace_ns::s5_notice_calibration_applied);
    EXPECT_EQ(mgr->get_selected_screen(), 5);
    EXPECT_EQ(error_shown(), "");
    // Applied: not offered again.
    EXPECT_EQ(panel().find("SCREEN_6_APPLY_CAL"), std::string::npos) << panel();
}

// A cell of some twenty counts per gram: whole counts would weigh 75 kg up to
// 2 kg wrong; the fraction kept makes it right now and at the next start.
TEST_F(calibration, a_twenty_count_cell_weighs_75_kg_within_half_a_permille_now_and_at_the_next_start) {
    // The tolerance is 37.5 g. Whole counts would take 20 instead of 20.45 and read 75 kg as
    // 1,533,750 / 20 = 76,687 g.
    constexpr double cell_counts_per_gram = 20.45, load = 75000, tolerance = load * 0.0005;
    main_config& conf = *ws->config;
    conf.sim.counts_per_gram = cell_counts_per_gram;
    // The controller is rebuilt so the simulated chip uses the new counts per gram. chip is
    // fetched again because the old one was replaced.
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    chip = active_sim_hx711();
    ws->ref_mass_in = 1013;
    tare_at(0);
    calibrate_at(1013);
    // 20.45 * 1013 = 20,715.85 counts. The regex lets the last digits follow the chip's
    // whole-count readings, e.g. 20716 / 1013 = 20.4501 shows as 20.450.
    EXPECT_TRUE(std::regex_search(panel(), std::regex(R"(SCREEN_6_HX_REF_UNIT_LAB \| 20\.4[45]\d \|)"))) << panel();
    apply_calibration();
    ASSERT_EQ(error_shown(), "");
    chip->set_load_grams(load);
    EXPECT_NEAR(grams_read(), load, tolerance);
    const std::string saved = temp_dir::read(conf.optional_config_path);
    // The fraction goes to a ref_unit_thousandths line placed right after ref_unit, a key old_file
    // lacked.
    EXPECT_NE(saved.find("\nref_unit=20\nref_unit_thousandths=4"), std::string::npos) << saved;

    // Simulates the next start: the three keys are loaded into the config and the controller is
    // rebuilt from them.
    main_config next_start;
    ASSERT_EQ(config_loader::load_opt_config(conf.optional_config_path.c_str(), next_start), 0);
    conf.offset = next_start.offset;
    conf.ref_unit = next_start.ref_unit;
    conf.ref_unit_thousandths = next_start.ref_unit_thousandths;
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    chip = active_sim_hx711();
    chip->set_load_grams(load);
    EXPECT_NEAR(grams_read(), load, tolerance);
}

// The library keeps whole counts per unit of mass: a fraction is kept by
// counting per kilogram, as far as that fits.
struct install_case {
    const char* name;
    std::int64_t thousandths;
    HX711::Mass::Unit unit;
    // Counts the library holds per unit after install.
    HX711::Value counts;
};

class calibration_install : public calibration, public testing::WithParamInterface<install_case> {};

TEST_P(calibration_install, keeps_the_fraction_in_the_finest_unit_that_fits) {
    const install_case& c = GetParam();
    custom_hx711& scale = *ws->hx711_controller;
    // Installed with an offset of 1000.
    install_calibration(scale, reference_unit{c.thousandths}, 1000);
    EXPECT_EQ(scale.getUnit(), c.unit);
    EXPECT_EQ(scale.getReferenceUnit(), c.counts);
    EXPECT_EQ(scale.getOffset(), 1000);
    const reference_unit held = installed_reference_unit(scale);
    // Rounding per gram can lose up to half a count, which is 500 thousandths. The other cases
    // come back exact.
    EXPECT_NEAR(static_cast<double>(held.thousandths), static_cast<double>(c.thousandths), 500);
    // 1 kg of load.
    EXPECT_NEAR(grams_of(scale, 1000 + static_cast<double>(c.thousandths)), 1000, 1000 * 1e-6);
}

// 20,450 thousandths per gram is 20,450 whole counts per kilogram. 3,000,000,437 per kilogram does
// not fit, so it is rounded per gram to 3,000,000 and loses 0.437 count.
INSTANTIATE_TEST_SUITE_P(
    cases, calibration_install,
    testing::Values(install_case{"whole_counts_per_gram", 40'000, HX711::Mass::Unit::G, 40},
                    install_case{"fraction_per_kilogram", 20'450, HX711::Mass::Unit::KG, 20'450},
                    install_case{"negative_fraction", -254'817'437, HX711::Mass::Unit::KG, -254'817'437},
                    install_case{"beyond_a_value_rounded_per_gram", 3'000'000'437, HX711::Mass::Unit::G, 3'000'000}),
    case_name<install_case>);

TEST_F(calibration, installing_a_reference_unit_of_zero_changes_nothing) {
    // Install throws and leaves the offset, unit and reference unit as they were.
    EXPECT_THROW(install_calibration(*ws->hx711_controller, reference_unit{}, 1000), std::invalid_argument);
    expect_old_calibration_in_use();
}

TEST_F(calibration, taring_twice_replaces_only_the_tare_value) {
    tare_at(0);
    tare_at(3);
    // 3 g over zero adds 3 * 1000 counts: 8000 + 3000 = 11,000.
    EXPECT_EQ(ws->tare_value, zero_counts + 3000);
    expect_old_calibration_in_use();
    EXPECT_FALSE(ws->calibration_done);
    EXPECT_EQ(ws->new_offset, 0);
    EXPECT_EQ(ws->new_ref_unit.thousandths, 0);
}

TEST_F(calibration, a_new_tare_withdraws_the_calibration_not_yet_applied) {
    tare_at(0);
    calibrate_at(1000);
    // The pending results belong to the earlier tare, so a new tare clears them and apply is no
    // longer offered.
    tare_at(0);
    EXPECT_FALSE(ws->calibration_done);
    EXPECT_EQ(ws->new_ref_unit.thousandths, 0);
    EXPECT_EQ(ws->new_offset, 0);
    EXPECT_EQ(panel().find("SCREEN_6_APPLY_CAL"), std::string::npos) << panel();
}

TEST_F(calibration, reopening_the_panel_does_not_offer_an_old_result) {
    tare_at(0);
    calibrate_at(1000);
    ASSERT_NE(panel().find("SCREEN_6_APPLY_CAL"), std::string::npos) << panel();
    // Reopening rebuilds screen 6 without the apply button, and the pending result is not
    // installed.
    move_to_hx_calibration();
    EXPECT_EQ(screen_text(mgr->get_screen_elements(6), nullptr).find("SCREEN_6_APPLY_CAL"), std::string::npos);
    EXPECT_EQ(mgr->get_selected_screen(), 6);
    expect_old_calibration_in_use();
}

// The unit only labels the mass: the number entered is the divisor either way.
struct mass_case {
    const char* name;
    int mass_in;
    // 0 is grams and 1 is kilograms; only the label changes.
    int unit;
    double load_grams;
    // 2 entered with 2000 g on gives 2,000,000 counts / 2 = 1,000,000 counts per kilogram, that is
    // 1,000,000,000 thousandths.
    std::int64_t ref_unit_thousandths;
    const char* unit_key;
};

class calibration_mass : public calibration, public testing::WithParamInterface<mass_case> {};

TEST_P(calibration_mass, is_divided_as_entered_and_labelled_with_its_unit) {
    const mass_case& c = GetParam();
    ws->ref_mass_in = c.mass_in;
    ws->ref_mass_unit = c.unit;
    tare_at(0);
    calibrate_at(c.load_grams);
    EXPECT_EQ(ws->calib_ref_unit.thousandths, c.ref_unit_thousandths);
    // The label is the entered number, a space and the localized unit name.
    EXPECT_EQ(ws->ref_mass_label, std::to_string(c.mass_in) + " " + get_localized_text(c.unit_key));
}

INSTANTIATE_TEST_SUITE_P(cases, calibration_mass,
                         testing::Values(mass_case{"grams", 1000, 0, 1000, 1'000'000, "GT_G_UNIT"},
                                         mass_case{"kilograms", 2, 1, 2000, 1'000'000'000, "GT_KG_UNIT"}),
                         case_name<mass_case>);

// ---- what is checked before a step starts

struct start_case {
    const char* name;
    bool calibrate;  // else tare
    int mass;
    int samples;
    bool scale;
    const char* error;  // description key on the error screen, "" when the step started
};

class calibration_start : public calibration, public testing::WithParamInterface<start_case> {};

TEST_P(calibration_start, refuses_bad_input_and_a_missing_scale) {
    const start_case& c = GetParam();
    ws->ref_mass_in = c.mass;
    ws->calib_samples_in = c.samples;
    // Calibration requires a finished tare, so setting tare_done leaves only the input and scale
    // checks to refuse it.
    ws->tare_done = c.calibrate;
    // Without a controller the step finds no scale.
    if (!c.scale) ws->hx711_controller.reset();
    c.calibrate ? start_calibration() : start_tare();
    EXPECT_EQ(error_shown(), c.error);
    const bool started = std::string(c.error).empty();
    EXPECT_EQ(ws->hx_measuring.load(), started);
    EXPECT_EQ(ws->measuring_thread.running(), started);
    if (!started) {
        // A refused step never sets the reference mass label.
        EXPECT_EQ(ws->ref_mass_label, "");
    }
    // Lets a started worker finish before teardown.
    wait_for_worker();
}

// Mass 1 and samples 10 are the smallest accepted values. Mass 0, samples 9 and samples 1001 each
// fail one check with the rest valid.
INSTANTIATE_TEST_SUITE_P(cases, calibration_start,
                         testing::Values(start_case{"tare_mass_0", false, 0, 20, true, "ERR_S6_REF_MASS_ERR"},
                                         start_case{"tare_samples_9", false, 1, 9, true, "ERR_S6_SAMPLES_ERR"},
                                         start_case{"tare_samples_1001", false, 1, 1001, true, "ERR_S6_SAMPLES_ERR"},
                                         start_case{"tare_no_scale", false, 1, 20, false, "ERR_HX_NOT_INIT_DESC"},
                                         start_case{"tare_mass_1_samples_10", false, 1, 10, true, ""},
                                         start_case{"calibration_mass_0", true, 0, 20, true, "ERR_S6_REF_MASS_ERR"},
                                         start_case{"calibration_samples_9", true, 1, 9, true, "ERR_S6_SAMPLES_ERR"},
                                         start_case{"calibration_samples_1001", true, 1, 1001, true,
                                                    "ERR_S6_SAMPLES_ERR"},
                                         start_case{"calibration_no_scale", true, 1, 20, false, "ERR_HX_NOT_INIT_DESC"},
                                         start_case{"calibration_mass_1_samples_10", true, 1, 10, true, ""}),
                         case_name<start_case>);

TEST_F(calibration, a_stop_key_ends_a_tare_without_a_result) {
    ws->calib_samples_in = 1000;  // 12.5 s at 80 conversions per second
    ws->tare_value = 1234;
    log_capture log;
    ASSERT_EQ(hx711_tare(*ws), 0);
    // Gives the worker time to begin sampling before the stop.
    std::this_thread::sleep_for(100ms);
    // The worker must end within 10 s of the stop.
    ASSERT_TRUE(ws->stop_measuring_run(10s));
    EXPECT_FALSE(ws->tare_done);
    EXPECT_EQ(ws->tare_value, 1234);
    EXPECT_FALSE(ws->hx_measuring);
    expect_old_calibration_in_use();
    EXPECT_EQ(log.count("app_workspace.cpp - Successfully finished calibrating"), 0);
    int stopped = 0;
    // N in "stopped after N of 1000 samples" depends on timing, so only the start and the end of
    // the line are matched.
    for (const auto& e : log.entries())
        stopped += e.text.rfind("app_workspace.cpp - HX711 taring stopped after ", 0) == 0 &&
                   e.text.find(" of 1000 samples; nothing changed.") != std::string::npos;
    EXPECT_EQ(stopped, 1);
}

// ---- a reading that fails

// A scale whose sampling fails, once the test lets it: by throwing, or by
// returning nothing as a scale paused before its first sample does.
class faulty_scale : public custom_hx711 {
public:
    // Uses the old calibration so expect_old_calibration_in_use can show that a failed step
    // restored it.
    faulty_scale(std::unique_ptr<::HX711::GpioLines> lines, bool throws)
        : custom_hx711(std::move(lines), old_ref_unit, old_offset, ::HX711::Rate::HZ_80), throws(throws) {}
    using custom_hx711::getValues;
    // Blocks until release, then throws or returns an empty list. The test releases only after the
    // step has started, so the fault strikes the worker mid-step.
    std::vector<::HX711::Value> getValues(std::size_t) override {
        released.wait();
        if (throws) throw std::runtime_error("the chip stopped answering");
        return {};
    }
    void release() {
        // call_once because both the test and stop_reading may release, and setting a promise's
        // value twice throws.
        std::call_once(released_once, [this] { go.set_value(); });
    }
    // A test that ends early must not leave the worker waiting.
    void stop_reading() override {
        release();
        custom_hx711::stop_reading();
    }

private:
    bool throws;
    std::once_flag released_once;
    std::promise<void> go;
    // Shared so each waiting call sees the same release. It is initialized after go, which is
    // declared before it.
    std::shared_future<void> released = go.get_future().share();
};

struct fault_case {
    const char* name;
    bool calibrate;
    bool throws;
    // Start of the one error line the worker must log.
    const char* line;
};

class calibration_fault : public calibration, public testing::WithParamInterface<fault_case> {};

TEST_P(calibration_fault, restores_the_scale_and_ends_the_step_without_a_result) {
    const fault_case& c = GetParam();
    // Built on an opened simulated chip with default settings. The workspace takes ownership, and
    // faulty keeps a reference for release.
    auto scale = std::make_unique<faulty_scale>(open_sim_hx711(sim_hx711_settings{}), c.throws);
    faulty_scale& faulty = *scale;
    ws->hx711_controller = std::move(scale);
    ws->tare_value = 1234;
    // A calibration needs a prior tare; the tare cases start with tare_done false.
    ws->tare_done = c.calibrate;
    log_capture log;
    ASSERT_EQ(c.calibrate ? hx711_calibrate(*ws) : hx711_tare(*ws), 0);
    // Recording starts before the release so it catches the refresh that the failed step requests.
    recorded_screen_requests requests;
    faulty.release();
    wait_for_worker();

    int errors = 0;
    for (const auto& e : log.entries()) errors += e.level == spdlog::level::err;
    // Exactly one error line, whether the chip threw or gave no samples.
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.contains(spdlog::level::err, c.line));
    expect_old_calibration_in_use();
    EXPECT_TRUE(requests.refreshed(screen_id::admin_actions));
    // The tare stays done after a failed calibration, and an unfinished tare stays unfinished.
    EXPECT_EQ(ws->tare_done.load(), c.calibrate);  // a failed calibration can be tried again
    EXPECT_FALSE(ws->calibration_done);
    EXPECT_EQ(ws->tare_value, 1234);
    EXPECT_EQ(ws->new_ref_unit.thousandths, 0);
}

INSTANTIATE_TEST_SUITE_P(
    cases, calibration_fault,
    testing::Values(fault_case{"tare_throws", false, true,
                               "app_workspace.cpp - Caught exception while reading HX711 for taring: the chip "
                               "stopped answering"},
                    fault_case{"tare_gets_nothing", false, false,
                               "app_workspace.cpp - Caught exception while reading HX711 for taring: no samples "
                               "obtained"},
                    fault_case{"calibration_throws", true, true,
                               "app_workspace.cpp - Caught exception while reading HX711 for calibration: the chip "
                               "stopped answering"},
                    fault_case{"calibration_gets_nothing", true, false,
                               "app_workspace.cpp - Caught exception while reading HX711 for calibration: no samples "
                               "obtained"}),
    case_name<fault_case>);

// ---- apply: saved and installed, or neither

// The optional file as apply finds it.
enum class file_state { whole, full_disk, read_only_folder, lacks_offset, lacks_ref_unit, missing, a_folder };

struct apply_case {
    const char* name;
    // Zero is the value install refuses.
    std::int64_t thousandths;
    file_state file;
    const char* error;  // description key on the error screen, "" for none
    const char* line;   // the start of the callback's log line
};

class calibration_apply : public calibration, public testing::WithParamInterface<apply_case> {};

TEST_P(calibration_apply, saves_and_installs_the_values_whole_or_leaves_the_old_calibration) {
    const apply_case& c = GetParam();
    // Root bypasses folder permissions, so the read-only case could not fail for it.
    if (c.file == file_state::read_only_folder && geteuid() == 0) GTEST_SKIP() << "root writes regardless";
    std::string& path = ws->config->optional_config_path;
    // Commented keys don't count, so each of these files has only one of the two keys active.
    if (c.file == file_state::lacks_offset) dir.write("opt.conf", "# scale\nref_unit=40\n#offset=1\n");
    if (c.file == file_state::lacks_ref_unit) dir.write("opt.conf", "# scale\noffset=84530\n#ref_unit=40\n");
    // A path whose file does not exist yet; apply is expected to create it.
    if (c.file == file_state::missing) path = dir.path() + "/missing.conf";
    // A folder where the file should be.
    if (c.file == file_state::a_folder) path = dir.path();
    // Kept to prove that a failed apply leaves the file byte for byte.
    const std::string before = temp_dir::read(path);
    ws->new_offset = zero_counts;
    ws->new_ref_unit = reference_unit{c.thousandths};
    // Sets the pending result as calibrate would, without running a worker.
    ws->calibration_done = true;
    log_capture log;
    {
        // The block limits the size limit and the read-only folder to apply alone. Permissions are
        // restored right after, so later reads and removing the temp folder work.
        std::optional<file_size_limit> limit;
        // A size limit of 16 keeps the rewrite from completing.
        if (c.file == file_state::full_disk) limit.emplace(16);
        if (c.file == file_state::read_only_folder) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        }
        apply_calibration();
        ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    }

    // Whether the case saved is read from its expected log line.
    const bool saved = std::string(c.line).find("Successfully") != std::string::npos;
    if (saved) {
        // Saved means installed as well: the controller and the file hold the same unit and
        // offset.
        EXPECT_EQ(installed_reference_unit(*ws->hx711_controller), ws->new_ref_unit);
        EXPECT_EQ(ws->hx711_controller->getOffset(), zero_counts);
        main_config next_start;
        ASSERT_EQ(config_loader::load_opt_config(path.c_str(), next_start), 0);
        EXPECT_EQ(reference_unit::of_parts(next_start.ref_unit, next_start.ref_unit_thousandths), ws->new_ref_unit);
        EXPECT_EQ(next_start.offset, zero_counts);
    } else {
        expect_old_calibration_in_use();
        EXPECT_EQ(temp_dir::read(path), before) << "the file byte for byte";
    }
    EXPECT_EQ(error_shown(), c.error);
    EXPECT_EQ(ws->s5_notice == app_workspace_ns::s5_notice_calibration_applied, saved);
    // Screen 5 after a save, 6 when refused without an error screen, and the error screen 0
    // otherwise.
    EXPECT_EQ(mgr->get_selected_screen(), saved ? 5 : std::string(c.error).empty() ? 6 : 0);
    int lines = 0;
    for (const auto& e : log.entries()) lines += e.text.rfind(c.line, 0) == 0;
    // Exactly one line starts with the case's text.
    EXPECT_EQ(lines, 1) << c.line;
}

constexpr const char* not_saved_line =
    "screen_definitions.cpp - HX711 calibration not saved to the optional config file '";

// The cases use -250,500 thousandths: whole -251 with 500 left, so both keys and a sign reach the
// file. refused uses 0, which install throws on, and shows no error screen.
INSTANTIATE_TEST_SUITE_P(cases, calibration_apply,
                         testing::Values(apply_case{"saved", -250'500, file_state::whole, "",
                                                    "screen_definitions.cpp - Successfully applied HX711 calibration"},
                                         apply_case{"full_disk", -250'500, file_state::full_disk,
                                                    "ERR_CALIBRATION_NOT_SAVED_DESC", not_saved_line},
                                         apply_case{"read_only_folder", -250'500, file_state::read_only_folder,
                                                    "ERR_CALIBRATION_NOT_SAVED_DESC", not_saved_line},
                                         apply_case{"file_lacks_offset", -250'500, file_state::lacks_offset,
                                                    "ERR_CALIBRATION_FILE_LACKS_KEY_DESC", not_saved_line},
                                         apply_case{"file_lacks_ref_unit", -250'500, file_state::lacks_ref_unit,
                                                    "ERR_CALIBRATION_FILE_LACKS_KEY_DESC", not_saved_line},
                                         apply_case{"missing_file_made", -250'500, file_state::missing, "",
                                                    "screen_definitions.cpp - Successfully applied HX711 calibration"},
                                         apply_case{"no_file", -250'500, file_state::a_folder,
                                                    "ERR_CALIBRATION_NO_FILE_DESC", not_saved_line},
                                         apply_case{"refused", 0, file_state::whole, "",
                                                    "screen_definitions.cpp - Failed to apply HX calibration."}),
                         case_name<apply_case>);

// ---- the panel

std::string kinds_of(const element_list& list) {
    std::string kinds;
    for (const auto& e : list) {
        const gui_element* p = e.get();
        // The first matching type wins, tried in the order label, direct, input, combobox,
        // observer, button; '?' marks none.
        kinds += dynamic_cast<const gui_label*>(p)      ? 'L'
                 : dynamic_cast<const gui_direct*>(p)   ? 'D'
                 : dynamic_cast<const gui_input*>(p)    ? 'I'
                 : dynamic_cast<const gui_combobox*>(p) ? 'C'
                 : dynamic_cast<const gui_observer*>(p) ? 'O'
                 : dynamic_cast<const gui_button*>(p)   ? 'B'
                                                        : '?';
    }
    return kinds;
}

TEST_F(calibration, panel_offers_the_next_step_and_the_results_once_calibrated) {
    element_list list;
    add_calibration_panel(list);
    // Twelve elements before and after a tare; only the request and button text change with the
    // step.
    EXPECT_EQ(kinds_of(list), "LDILDCLDIDLB");
    EXPECT_EQ(screen_text(list, nullptr),
              "SCREEN_6_REF_UNIT_LAB | 1000 | SCREEN_4_UNITS_LAB | GT_G_UNIT | SCREEN_6_SAMPLES_LAB | 20 | "
              "SCREEN_6_TARE_REQ | SCREEN_6_START_TARE");

    tare_at(0);
    list.clear();
    add_calibration_panel(list);
    EXPECT_EQ(kinds_of(list), "LDILDCLDIDLB");
    EXPECT_NE(screen_text(list, nullptr).find("SCREEN_6_CALIBRATION_REQ | SCREEN_6_START_CALIBRATION"),
              std::string::npos);

    calibrate_at(1000);
    list.clear();
    add_calibration_panel(list);
    // A calibrated result adds twelve more: the reference mass with its unit, the reference unit
    // with three decimals, the new offset and the apply button.
    EXPECT_EQ(kinds_of(list),
              "LDILDCLDIDLB"
              "DLDLLDLLDODB");
    EXPECT_EQ(screen_text(list, nullptr),
              "SCREEN_6_REF_UNIT_LAB | 1000 | SCREEN_4_UNITS_LAB | GT_G_UNIT | SCREEN_6_SAMPLES_LAB | 20 | "
              "SCREEN_6_TARE_REQ | SCREEN_6_START_TARE | SCREEN_6_REF_UNIT_LAB | 1000 GT_G_UNIT | "
              "SCREEN_6_HX_REF_UNIT_LAB | 1000.000 | SCREEN_6_HX_OFFSET_LAB | 8000 | SCREEN_6_APPLY_CAL");
}

// A scale that started without its calibration file reads as uncalibrated
// until a calibration is applied and saved: one the file did not take leaves it so.
TEST_F(calibration, an_applied_calibration_mends_a_scale_that_started_uncalibrated) {
    // Marks the scale as started without its calibration file.
    ws->scale_calibrated = false;
    tare_at(0);
    calibrate_at(1000);
    // A calibration result alone does not mend it.
    EXPECT_EQ(scale_health_of(*ws), scale_health::uncalibrated);  // until applied
    const std::string file = ws->config->optional_config_path;
    ws->config->optional_config_path = dir.path();  // a folder, no file
    apply_calibration();
    EXPECT_NE(error_shown(), "");
    EXPECT_EQ(scale_health_of(*ws), scale_health::uncalibrated);
    ws->config->optional_config_path = file;
    apply_calibration();
    // Only an apply that also saved makes the scale read as healthy.
    EXPECT_EQ(scale_health_of(*ws), scale_health::ok);
}

}  // namespace
