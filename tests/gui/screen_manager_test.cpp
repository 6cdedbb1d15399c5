#include "gui/widgets/screen_manager.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/layout.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// A screen manager on the offscreen window, drawn the way the frame loop draws it.
class screens : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        use_screens();
    }
    // A manager whose screens count their builds; the counts start at 0 once it is built.
    void use_counting_definitions() {
        use_screens(std::vector<screen_definition>{counting_screen<0>, counting_screen<1>, counting_screen<2>,
                                                   counting_screen<3>, counting_screen<4>, counting_screen<5>,
                                                   counting_screen<6>});
        builds = no_builds;
    }

    using build_counts = std::array<int, 7>;
    static constexpr build_counts no_builds{};
    static build_counts builds;
    template <int n>
    static void counting_screen(element_list& list) {
        list.clear();
        ++builds[n];
        list.push_back(std::make_unique<gui_label>("screen", -1, -1, -1, app_workspace_ns::medium));
    }
};
screens::build_counts screens::builds{};

TEST_F(screens, starts_on_the_login_screen_with_six_screens_and_no_history) {
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    EXPECT_EQ(mgr->get_screen_count(), 6);
    EXPECT_TRUE(mgr->get_previous_screens().empty());
}

TEST_F(screens, back_returns_through_the_history_until_it_is_empty) {
    log_capture log;
    mgr->set_selected_screen(2);
    mgr->set_selected_screen(3);
    mgr->pop_screen_from_previous();
    EXPECT_EQ(mgr->get_selected_screen(), 2);
    mgr->pop_screen_from_previous();
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    mgr->pop_screen_from_previous();
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "screen_manager.cpp - Cannot go to previous screen. No screens in stack."));
}

TEST_F(screens, numbers_beyond_the_last_screen_are_refused) {
    log_capture log;
    mgr->set_selected_screen(7);
    mgr->set_selected_screen(255);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    EXPECT_TRUE(mgr->get_previous_screens().empty());
    EXPECT_EQ(log.count("screen_manager.cpp - Discarding screen select request."), 2);
}

TEST_F(screens, error_screen_is_never_recorded_in_the_history) {
    mgr->set_selected_screen(0);
    mgr->set_selected_screen(1);
    EXPECT_EQ(mgr->get_previous_screens(), std::vector<uint8_t>{1});
    mgr->pop_screen_from_previous();
    EXPECT_EQ(mgr->get_selected_screen(), 1);  // straight past the error screen
}

TEST_F(screens, history_is_bounded_keeping_its_oldest_and_newest_entries) {
    for (int i = 0; i < 52; ++i) mgr->set_selected_screen(static_cast<uint8_t>(1 + (i % 6)));
    const auto& history = mgr->get_previous_screens();
    ASSERT_EQ(history.size(), screen_manager::history_bound);
    EXPECT_EQ(history.front(), 1);            // the very first screen stays
    EXPECT_EQ(history.back(), 1 + (50 % 6));  // the one left by the last switch
    mgr->set_selected_screen(2);
    EXPECT_EQ(history.size(), screen_manager::history_bound);
}

TEST_F(screens, refresh_asked_twice_rebuilds_the_shown_screen_once) {
    use_counting_definitions();
    draw();
    EXPECT_EQ(builds, no_builds) << "nothing asked for a rebuild";
    screen_changes& requests = app_workspace::get_instance()->screen_requests();
    std::thread worker([&requests] { requests.refresh(screen_id::login); });
    worker.join();
    EXPECT_TRUE(screen_requests_waiting()) << "a worker's request waits for the GUI thread";
    requests.refresh(screen_id::login);  // asked twice before the frame: one rebuild
    draw();
    EXPECT_FALSE(screen_requests_waiting());
    EXPECT_EQ(builds, (build_counts{0, 1, 0, 0, 0, 0, 0}));
    draw();
    EXPECT_EQ(builds, (build_counts{0, 1, 0, 0, 0, 0, 0})) << "a rebuild is carried out once";
}

TEST_F(screens, rebuild_asked_from_another_thread_waits_for_the_gui_thread) {
    use_counting_definitions();
    std::thread worker([this] { mgr->refresh_screen_elements(2); });
    worker.join();
    EXPECT_EQ(builds[2], 0);
    draw();
    EXPECT_EQ(builds[2], 0) << "screen 2 is not shown";
    mgr->set_selected_screen(2);
    draw();
    EXPECT_EQ(builds[2], 1);
}

TEST_F(screens, shown_list_counts_as_drawn_only_when_the_last_frame_drew_it_as_it_stands) {
    use_counting_definitions();
    EXPECT_FALSE(mgr->shown_list_is_drawn()) << "no frame yet";
    draw();
    EXPECT_TRUE(mgr->shown_list_is_drawn());
    mgr->refresh_screen_elements(1);
    EXPECT_FALSE(mgr->shown_list_is_drawn()) << "a rebuild waits";
    draw();
    EXPECT_TRUE(mgr->shown_list_is_drawn());
    mgr->set_selected_screen(3);
    EXPECT_FALSE(mgr->shown_list_is_drawn()) << "screen 3 was never drawn";
    draw();
    EXPECT_TRUE(mgr->shown_list_is_drawn());
    // A list rebuilt after its frame was drawn (an action asked for it) shows only from the next frame.
    mgr->refresh_screen_elements(3);
    (void)mgr->get_screen_elements(3);
    EXPECT_FALSE(mgr->shown_list_is_drawn());
}

TEST_F(screens, unknown_screen_cannot_be_rebuilt) {
    log_capture log;
    mgr->refresh_screen_elements(9);
    EXPECT_TRUE(log.contains(spdlog::level::err, "screen_manager.cpp - Cannot refresh screen 9. Screen doesn't exist"));
}

TEST_F(screens, error_screen_shows_the_program_owned_labels_across_rebuilds) {
    auto& ws = *app_workspace::get_instance();
    ws.set_err_screen_and_activate("Title text", "Description text");
    EXPECT_EQ(mgr->get_selected_screen(), 0);
    mgr->refresh_screen_elements(0);
    draw();
    EXPECT_STREQ(err_title.text, "Title text");
    EXPECT_STREQ(err_desc.text, "Description text");
    mgr.reset();  // destroying the screens leaves the program's labels alone
    EXPECT_STREQ(err_title.text, "Title text");
    use_screens();
}

TEST_F(screens, screens_two_to_six_ask_for_a_login) {
    for (uint8_t n = 2; n <= 6; ++n) {
        const auto& list = mgr->get_screen_elements(n);
        ASSERT_EQ(list.size(), 3u) << int(n);
        const auto* notice = dynamic_cast<const gui_label*>(list.front().get());
        ASSERT_NE(notice, nullptr);
        EXPECT_STREQ(notice->text, "GT_SCREEN_REQUIRE_USER");
    }
}

TEST_F(screens, login_form_is_screen_one_without_a_login) {
    const auto& list = mgr->get_screen_elements(1);
    EXPECT_EQ(list.size(), 9u);
    draw();
    // No dictionary is loaded here: the screen shows its keys.
    EXPECT_EQ(screen_text(mgr->get_shown_elements(), mgr->get_focused_element()),
              "SCREEN_1_LOGIN_W_RFID | GT_OR |  | SCREEN_1_USERNAME |  | SCREEN_1_PASSWORD | SCREEN_1_LOGIN_BTN");
}

TEST_F(screens, error_screen_text_shows_the_program_owned_labels) {
    app_workspace::get_instance()->set_err_screen_and_activate("Title text", "Description text");
    draw();
    EXPECT_EQ(screen_text(mgr->get_shown_elements(), nullptr),
              "SCREEN_0_ERR_TITLE_LABEL | Title text | SCREEN_0_ERR_DESC_LABEL | Description text");
}

}  // namespace

namespace {
screen_manager* drawn_manager = nullptr;
int elements_drawn = 0;
}  // namespace

// An action that asks for its own list's rebuild (a logout) may release what the
// elements after it show; they are not drawn from the outdated list.
TEST_F(screens, elements_after_an_action_that_outdates_their_list_wait_for_the_rebuild) {
    drawn_manager = mgr.get();
    elements_drawn = 0;
    element_list list;
    list.push_back(std::make_unique<gui_direct>([] { ++elements_drawn; }));
    list.push_back(std::make_unique<gui_direct>([] {
        ++elements_drawn;
        drawn_manager->refresh_screen_elements(drawn_manager->get_selected_screen());
    }));
    list.push_back(std::make_unique<gui_direct>([] { ++elements_drawn; }));
    host->frame([&] { mgr->render_screen(list); });
    EXPECT_EQ(elements_drawn, 2);
    mgr->refresh_screen_elements(2);  // another screen's rebuild does not cut the list short
    host->frame([&] { mgr->render_screen(list); });
    EXPECT_EQ(elements_drawn, 4);
}

namespace {
int region_row_target = 0;
int region_builds = 0;

// Screen 1 as a list of rows in a scrollable region, the only row rebuilding its own screen.
void region_screen(element_list& list) {
    ++region_builds;
    list.clear();
    list.push_back(std::make_unique<gui_direct>(begin_scrollabe_region));
    list.push_back(std::make_unique<gui_selectable>(
        "row", 7, &region_row_target, [] { drawn_manager->refresh_screen_elements(1); }, 0, 0, 0));
    list.push_back(std::make_unique<gui_direct>(end_scrollabe_region));
}
}  // namespace

// A row inside a scrollable region that rebuilds its own list stops the pass
// before the region's end: the pass still leaves the window it was drawn in current.
TEST_F(screens, a_pass_cut_short_inside_a_scrollable_region_closes_the_region) {
    use_screens(std::vector<screen_definition>{region_screen, region_screen});
    drawn_manager = mgr.get();
    region_row_target = 0;
    int unbalanced_frames = 0;
    const auto balanced_frame = [&] {
        const ImGuiWindow* before = ImGui::GetCurrentWindow();
        mgr->render_active_screen();
        if (ImGui::GetCurrentWindow() == before) return;
        ++unbalanced_frames;
        while (ImGui::GetCurrentWindow() != before) ImGui::EndChild();  // so the frame itself can end
    };
    const auto press = [&](SDL_Scancode key) {
        host->press(key, balanced_frame);
        app_workspace::get_instance()->pop_pushed_fonts();
    };
    // The list's only row takes the focus by itself once the screen is shown.
    for (int frame = 0; frame < 3; ++frame) {
        host->frame(balanced_frame);
        app_workspace::get_instance()->pop_pushed_fonts();
    }
    ASSERT_NE(dynamic_cast<const gui_selectable*>(mgr->get_focused_element()), nullptr);
    const int builds = region_builds;
    press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(region_row_target, 7);
    EXPECT_GT(region_builds, builds) << "the row rebuilt its list";
    for (int frame = 0; frame < 3; ++frame) press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(unbalanced_frames, 0);
}

namespace {
bool second_layout = false;  // screen 2 rebuilt with other elements
const char* pressed_button = nullptr;

template <const char* const* labels, int i>
void note_press() {
    pressed_button = labels[i];
}
template <const char* const* labels, int... i>
void add_buttons(element_list& list, std::integer_sequence<int, i...>) {
    (list.push_back(
         std::make_unique<gui_button>(labels[i], note_press<labels, i>, -1, -1, -1, -1, app_workspace_ns::medium)),
     ...);
}
template <const char* const* labels, int count>
void button_screen(element_list& list) {
    list.clear();
    add_buttons<labels>(list, std::make_integer_sequence<int, count>{});
}
constexpr const char* error_buttons[] = {"ok"};
constexpr const char* first_buttons[] = {"a1", "a2", "a3"};
constexpr const char* second_buttons[] = {"b1", "b2"};
constexpr const char* other_buttons[] = {"c1", "c2", "c3"};
void second_screen(element_list& list) {
    if (second_layout)
        button_screen<other_buttons, 3>(list);
    else
        button_screen<second_buttons, 2>(list);
}

// One way the shown screen changes, and the button that must hold the focus after it.
struct screen_change {
    const char* name;
    uint8_t from;
    int downs;  // arrow presses on `from` before the change
    std::function<void(screen_manager&, const std::function<void()>& draw)> change;
    const char* focused_after;
};

class focus_after_a_change : public screens, public testing::WithParamInterface<screen_change> {
protected:
    void SetUp() override {
        screens::SetUp();
        second_layout = false;
        use_screens(std::vector<screen_definition>{button_screen<error_buttons, 1>, button_screen<first_buttons, 3>,
                                                   second_screen});
        forget_focus();
    }
    const char* focused_label() const {
        const auto* button = dynamic_cast<const gui_button*>(mgr->get_focused_element());
        return button ? button->label : nullptr;
    }
};

// Whatever changed the screen, the element the station treats as focused is
// the one the GUI library frames and activates: never none, never a stale one.
TEST_P(focus_after_a_change, the_framed_element_is_the_focused_one_and_takes_the_hash_key) {
    const screen_change& c = GetParam();
    mgr->set_selected_screen(c.from);
    for (int frame = 0; frame < 3; ++frame) draw();
    for (int i = 0; i < c.downs; ++i) press(SDL_SCANCODE_DOWN);
    c.change(*mgr, [this] { draw(); });
    // A lost focus is given again within three frames.
    for (int frame = 0; frame < 3; ++frame) draw();
    ASSERT_TRUE(mgr->focus_settled());
    ASSERT_STREQ(focused_label(), c.focused_after);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_FALSE(g.NavDisableHighlight) << "the focus is drawn with its frame";
    pressed_button = nullptr;
    press(SDL_SCANCODE_SPACE);  // what the hash key sends to a focused button
    EXPECT_STREQ(pressed_button, c.focused_after);
}

const screen_change screen_changes[] = {
    {"screen_key", 1, 2, [](screen_manager& m, auto&) { m.set_selected_screen(2); }, "b1"},
    {"back", 2, 1, [](screen_manager& m, auto&) { m.pop_screen_from_previous(); }, "a1"},
    {"rebuild_with_other_elements", 2, 1,
     [](screen_manager& m, auto&) {
         second_layout = true;
         m.refresh_screen_elements(2);
     },
     "c1"},
    {"rebuild_with_the_same_elements_keeps_the_focus", 2, 1,
     [](screen_manager& m, auto&) { m.refresh_screen_elements(2); }, "b2"},
    {"error_screen", 1, 1, [](screen_manager& m, auto&) { m.set_selected_screen(0); }, "ok"},
    {"back_from_the_error_screen", 1, 1,
     [](screen_manager& m, const std::function<void()>& draw) {
         m.set_selected_screen(0);
         draw();
         draw();
         m.pop_screen_from_previous();
     },
     "a1"},
};

INSTANTIATE_TEST_SUITE_P(ways, focus_after_a_change, testing::ValuesIn(screen_changes),
                         [](const testing::TestParamInfo<screen_change>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
