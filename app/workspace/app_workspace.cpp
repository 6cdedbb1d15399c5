#include "app/workspace/app_workspace.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/records/measurement.h"
#include "app/records/user_workspace.h"
#include "app/workspace/localisation.h"
#include "app/workspace/screen_changes.h"
#include "app/workspace/workspace_log.h"
#include "db/db_driver.h"
#include "db/db_link.h"
#include "db/outbox/measurement_outbox.h"
#include "gui/widgets/fonts.h"
#include "input/keypad/keyboard.h"
#include "measuring/scale/custom_hx711.h"

std::unique_ptr<app_workspace> app_workspace::instance;

namespace {
// Long enough for a stopped run to store what it has over a slow network.
constexpr std::chrono::milliseconds k_exit_wait{10000};

// A run held up in the database gives up after the query timeout and then
// keeps its measurement in the outbox: the exit waits for that, no longer.
std::chrono::milliseconds exit_wait(const main_config* config) {
    const unsigned int timeout_s = config ? config->db.query_timeout : 0;
    if (timeout_s == 0) return k_exit_wait;
    return std::max<std::chrono::milliseconds>(k_exit_wait, std::chrono::seconds(timeout_s + 5));
}
}  // namespace

std::unique_ptr<app_workspace>& app_workspace::get_instance() {
    if (!instance) {
        app_workspace_log.debug("Instantiating app_workspace");
        instance.reset(new app_workspace());
    }
    return instance;
}

app_workspace::app_workspace() { set_dictionary_choice(dictionary_in_use); }

app_workspace::~app_workspace() {
    // A run still going at exit stops and is waited for (bounded) while the
    // controller and the database it uses are still here.
    if (!stop_measuring_run(exit_wait(config.get()))) {
        // The process is ending; what the stuck worker still uses stays
        // allocated rather than be freed under it.
        (void)db.release();
        (void)hx711_controller.release();
        (void)outbox.release();
    }
    test_samples_results.reset();
    test_time_results.reset();
    captured_card.reset();
    live_measurement.reset();
    userspace.reset();
    config.reset();
    db.reset();
    hx711_controller.reset();
    kb_input.reset();
}

namespace {
// Basic Latin and Latin-1 (the library's default) plus Latin Extended-A, which
// the shipped Polish dictionary needs.
const ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0};
}  // namespace

int app_workspace::load_font_size(app_workspace_ns::font_size key, float px) {
    app_workspace_log.info("Loading font with size {0}", px);
    const std::string path = config->fonts_path + config->font;
    // The GUI library asserts on a missing file; check it first so a bad path is just a failure.
    ImFont* font = nullptr;
    if (std::ifstream(path).good())
        font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), px, nullptr, glyph_ranges);
    if (font == nullptr) {
        app_workspace_log.error("Failed to load font size {0}!", px);
        return 1;
    }
    fonts::add(key, font);
    return 0;
}

// A size that failed to load pushes nothing: the default font stays.
void app_workspace::use_font_size(app_workspace_ns::font_size key) { fonts::use(key); }

app_workspace_ns::font_size app_workspace::get_font_size() const { return fonts::current(); }

void app_workspace::pop_pushed_fonts() { fonts::pop_pushed(); }

namespace {

// Until the screens are set up there is nothing to show or rebuild, and the
// caller's thread is the only one to run a result on.
class no_screens final : public screen_changes {
public:
    void show_screen(screen_id) override {}
    void show_error(const char*, const char*) override {}
    void refresh(screen_id) override {}
    void refresh_all() override {}
    void clear_history() override {}
    void run_on_gui_thread(std::function<void()> task) override { task(); }
};

}  // namespace

screen_changes& app_workspace::screen_requests() const {
    static no_screens none;
    screen_changes* changes = screens.load();
    return changes ? *changes : none;
}

void app_workspace::set_err_screen_and_activate(const char* title, const char* description) {
    screen_requests().show_error(title, description);
}

void app_workspace::run_on_gui_thread(std::function<void()> task) {
    screen_requests().run_on_gui_thread(std::move(task));
}

void app_workspace::request_measuring_stop() {
    if (hx711_controller) hx711_controller->stop_reading();
    hx_continuous = false;
    hx_stop_requested = true;
}

bool app_workspace::stop_measuring_run(std::chrono::milliseconds bound) {
    if (!measuring_thread.running()) return true;
    request_measuring_stop();
    if (measuring_thread.wait_for(bound)) return true;
    app_workspace_log.error("The measuring run did not end within {0} ms.", bound.count());
    return false;
}

bool app_workspace::is_debug_screens() const { return config->debug_screens; }

int app_workspace::open_db_connection() {
    if (!config->db.link) config->db.link = std::make_shared<db_link>();
    db = std::make_unique<db_driver>(&config->db);
    return db->opened ? 0 : 1;
}

const char* app_workspace::db_link_state() const {
    return db_link::name(config->db.link ? config->db.link->now() : db_link::state::waiting);
}

std::string app_workspace::outbox_file() const { return outbox_path_of(*config); }

int app_workspace::open_outbox() {
    const std::string path = outbox_file();
    try {
        outbox = std::make_unique<measurement_outbox>(path);
    } catch (const std::exception& e) {
        app_workspace_log.error("Failed to open the outbox {0}: {1}", path, e.what());
        outbox.reset();
        return 1;
    }
    return 0;
}

bool app_workspace::has_user() const { return user_logged && userspace && userspace->has_user(); }

user_workspace* app_workspace::get_userspace() const { return has_user() ? userspace.get() : nullptr; }

void app_workspace::clear_s1_buffers() {
    login_username[0] = '\0';
    login_password[0] = '\0';
    subuser_username[0] = '\0';
}

void app_workspace::clear_s2_buffers() {
    samples_in = 50;
    timeout_in = 1;
}

void app_workspace::clear_s6_buffers() {
    ref_mass_in = 0;
    calib_samples_in = 10;
    ref_mass_unit = 0;
    tare_done = false;
    calibration_done = false;
    rfid_captured = 0;
    captured_card.reset();
    role_index = 0;
    month_index = 0;
    year_of_birth = 1900;
    day_of_birth = 1;
    // Whole buffers: the password typed in clear leaves nothing behind.
    std::fill(std::begin(new_user_name), std::end(new_user_name), '\0');
    std::fill(std::begin(new_user_username), std::end(new_user_username), '\0');
    std::fill(std::begin(new_user_password), std::end(new_user_password), '\0');
    std::fill(std::begin(new_user_description), std::end(new_user_description), '\0');
    std::fill(std::begin(new_user_lastname), std::end(new_user_lastname), '\0');
}

void app_workspace::clear_session_screens() {
    clear_s2_buffers();
    measuring_mode = 0;
    picked_measurement = 0;
    filter_selection = 0;
    filter_value = 0;
    unit_selection = 1;
    clear_s6_buffers();
    s6_view = app_workspace_ns::s6_view_none;
    s5_notice = app_workspace_ns::s5_notice_none;
    tare_value = 0;
    calib_ref_unit = {};
    new_ref_unit = {};
    new_offset = 0;
    ref_mass_label.clear();
    for (auto* table : {test_samples_results.get(), test_time_results.get()})
        if (table) table->fill(timing_line{});
    card_notice.clear();
}

void app_workspace::init_labels() {
    static const char* const role_keys[] = {"GT_ROLE_1", "GT_ROLE_2", "GT_ROLE_3"};
    static const char* const month_keys[] = {"GT_MONTH_01", "GT_MONTH_02", "GT_MONTH_03", "GT_MONTH_04",
                                             "GT_MONTH_05", "GT_MONTH_06", "GT_MONTH_07", "GT_MONTH_08",
                                             "GT_MONTH_09", "GT_MONTH_10", "GT_MONTH_11", "GT_MONTH_12"};
    for (std::size_t i = 0; i < role_names.size(); ++i) role_names[i] = get_localized_text(role_keys[i]);
    for (std::size_t i = 0; i < month_names.size(); ++i) month_names[i] = get_localized_text(month_keys[i]);
    display_unit_names = {get_localized_text("GT_G_UNIT"), get_localized_text("GT_KG_UNIT")};
    unit_choices = {get_localized_text("GT_MG_UNIT"), get_localized_text("GT_G_UNIT"),
                    get_localized_text("GT_KG_UNIT")};
    measuring_mode_choices = {get_localized_text("SCREEN_2_CB1_SAMPLES"), get_localized_text("SCREEN_2_CB1_TIMEOUT")};
    filter_choices = {get_localized_text("SCREEN_3_CB1_LARGER"), get_localized_text("SCREEN_3_CB1_SMALLER")};
}

bool app_workspace::get_kb_testing() const { return keyboard::get_kb_testing_inner(); }

void app_workspace::set_kb_testing(bool on) { keyboard::set_kb_testing_inner(on); }
