/*
 * Tests how the workspace builds its HX711 controller from the config with the simulated chip. The
 * tests cover the rate code chosen, failures that keep the earlier controller or leave none and
 * log one critical line, and the conversion of raw counts to grams. The fixture fills the config
 * before each test, and workspace_guard restores the workspace after it, so tests can rebuild the
 * controller freely.
 */
#include <gtest/gtest.h>
#include <hx711/Rate.h>
#include <hx711/Utility.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/config/config_loader.h"
#include "app/workspace/app_workspace.h"
#include "measuring/scale/custom_hx711.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/workspace_guard.h"

namespace {

// Each init failure line starts with this, followed by the reason.
constexpr const char* k_failure_prefix = "app_workspace.cpp - hx711 initialization failed. Reason: ";

// The workspace set up for a simulated chip; its controller is dropped afterwards.
class hx711_controller_init : public ::testing::Test {
protected:
    // Offset and simulated zero are both 84530, with 40 counts per gram in both config and chip,
    // so a built controller reads an empty simulated scale as 0 g.
    void SetUp() override {
        ws = app_workspace::get_instance().get();
        conf = ws->config.get();
        conf->gpiochip = "sim";
        conf->data_pin = 25;
        conf->clock_pin = 18;
        conf->rate = 80;
        conf->ref_unit = 40;
        conf->offset = 84530;
        conf->sim.zero_counts = 84530;
        conf->sim.counts_per_gram = 40.0;
        conf->sim.noise_counts = 0.0;
        conf->sim.seed = 1;
        conf->sim.load_grams = 0.0;
    }
    workspace_guard restore;

    // Number of failure lines and whether one ends with `reason`.
    static bool logged_failure(const log_capture& log, const std::string& reason) {
        int lines = 0;
        bool found = false;
        for (const auto& e : log.entries()) {
            if (e.text.rfind(k_failure_prefix, 0) != 0) continue;
            ++lines;
            found = found || (e.level == spdlog::level::critical && e.text == k_failure_prefix + reason);
        }
        // True only if a single failure line was logged, and it is critical and ends exactly in
        // the reason.
        return lines == 1 && found;
    }

    app_workspace* ws = nullptr;
    main_config* conf = nullptr;
};

}  // namespace

TEST_F(hx711_controller_init, configured_rate_selects_the_rate_code) {
    const struct {
        int per_second;
        HX711::Rate code;
    } rows[] = {{80, HX711::Rate::HZ_80}, {10, HX711::Rate::HZ_10}, {40, HX711::Rate::OTHER}};
    for (const auto& r : rows) {
        conf->rate = r.per_second;
        ASSERT_EQ(ws->init_hx711_controller(), 0);
        ASSERT_NE(ws->hx711_controller, nullptr);
        EXPECT_EQ(ws->hx711_controller->getRate(), r.code) << r.per_second;
        EXPECT_EQ(ws->hx711_controller->getReferenceUnit(), 40);
        EXPECT_EQ(ws->hx711_controller->getOffset(), 84530);
    }
}

TEST_F(hx711_controller_init, missing_gpio_chip_fails_and_keeps_the_previous_controller) {
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    custom_hx711* previous = ws->hx711_controller.get();

    conf->gpiochip = "/dev/no-such-gpiochip";
    log_capture log;
    // Returns 1 and leaves the earlier, working controller in place.
    EXPECT_EQ(ws->init_hx711_controller(), 1);
    EXPECT_EQ(ws->hx711_controller.get(), previous);
    bool found = false;
    for (const auto& e : log.entries())
        found = found || (e.level == spdlog::level::critical && e.text.rfind(k_failure_prefix, 0) == 0 &&
                          e.text.find("/dev/no-such-gpiochip") != std::string::npos);
    EXPECT_TRUE(found);
}

TEST_F(hx711_controller_init, reference_unit_of_zero_is_refused) {
    conf->ref_unit = 0;
    log_capture log;
    EXPECT_EQ(ws->init_hx711_controller(), 1);
    // No earlier controller exists here, so a refused init leaves none.
    EXPECT_EQ(ws->hx711_controller, nullptr);
    EXPECT_TRUE(logged_failure(log, "reference unit cannot be 0"));
}

TEST_F(hx711_controller_init, normalize_uses_offset_and_reference_unit) {
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    std::vector<HX711::Value> raw{84530, 84530 + 40, 84530 - 80};
    // (raw - offset) / reference unit: 84530 + 40 gives 1 g, and 84530 - 80 gives -2 g.
    EXPECT_EQ(ws->normalize_raw_values(raw), (std::vector<double>{0.0, 1.0, -2.0}));
    std::vector<HX711::Value> none;
    EXPECT_TRUE(ws->normalize_raw_values(none).empty());
}

TEST_F(hx711_controller_init, shipped_simulation_calibration_reads_70_kg_as_70000_g) {
    // The source folder must be set in the environment to find the shipped calibration file.
    const char* src = std::getenv("STATION_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    conf->ref_unit = -254817;
    conf->offset = 0;
    ASSERT_EQ(config_loader::load_opt_config((std::string(src) + "/config/calibration-sim.conf").c_str()), 0);
    // With 120 counts of noise, the median of 20 must still land within 10 g.
    conf->sim.noise_counts = 120.0;
    conf->sim.load_grams = 70000.0;
    ASSERT_EQ(ws->init_hx711_controller(), 0);

    auto raw = ws->hx711_controller->getValues(std::size_t(20));
    const auto grams = ws->normalize_raw_values(raw);
    ASSERT_EQ(grams.size(), 20u);
    auto copy = grams;
    EXPECT_NEAR(HX711::Utility::median(&copy), 70000.0, 10.0);

    // The control channel reaches the same chip.
    auto chip = active_sim_hx711();
    ASSERT_NE(chip, nullptr);
    chip->set_load_grams(0.0);
    ws->hx711_controller->getValues(std::size_t(2));  // a conversion latched before the change
    // These readings come from the emptied scale.
    auto empty = ws->hx711_controller->getValues(std::size_t(10));
    auto zero = ws->normalize_raw_values(empty);
    EXPECT_NEAR(HX711::Utility::median(&zero), 0.0, 10.0);
}
