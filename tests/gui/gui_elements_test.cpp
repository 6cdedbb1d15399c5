/*
 * Tests the GUI widgets in two ways. Plain tests build a widget and call it directly: identifiers,
 * wrap width, input limits, keypad type, selectable sizes, last_element and screen_text. Tests on
 * the `elements` fixture draw an element_list each frame the way the screen manager does. They
 * give one element keyboard focus and then drive it with key presses or typed text through `host`.
 * The results are read from the bound variables, from the shared `calls` counter, from the text
 * the GUI library logs while drawing, and from framebuffer pixels. A block of static_asserts fixes
 * at compile time which pointer types gui_observer accepts.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/workspace/app_workspace.h"
#include "gui/screen_text.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_identifier.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/text_wrap.h"
#include "tests/support/gui_fixture.h"

namespace {

// Shared by every callback in this file. The fixture's SetUp zeroes it, and only fixture tests
// check it, so each count starts from zero.
int calls = 0;
void count_call() { ++calls; }

// Draws `list` the way the screen manager does; `focus_index` (>= 0) gets keyboard focus.
class elements : public offscreen_window<> {
protected:
    void SetUp() override { calls = 0; }

    // The closure holds `list` by reference, so the list must outlive every frame that runs it.
    // Each element gets its index as id before it renders. SetKeyboardFocusHere is called just
    // before the element it targets. `focus_given` keeps the request to the first frame only.
    std::function<void()> drawing(element_list& list, int focus_index = -1) {
        return [&list, focus_index, this] {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (static_cast<int>(i) == focus_index && !focus_given) {
                    ImGui::SetKeyboardFocusHere();
                    focus_given = true;
                }
                list[i]->id = static_cast<int>(i);
                list[i]->render_element();
            }
        };
    }
    // Draws one frame that asks for focus at `index`, then one plain frame, so the key frames
    // drawn afterwards with drawing(list) make no new focus request.
    void focus(element_list& list, int index) {
        focus_given = false;
        host->frame(drawing(list, index));
        host->frame(drawing(list));
    }

    // The text the GUI library drew for `element` in one frame.
    std::string drawn_text(gui_element& element) {
        // Logging to a buffer captures the text the library emits for this one element. The buffer
        // is copied before LogFinish ends the capture. Trailing newlines and spaces are then
        // trimmed, so callers compare only the visible text.
        std::string drawn;
        host->frame([&] {
            ImGui::LogToBuffer();
            element.render_element();
            drawn = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        while (!drawn.empty() && (drawn.back() == '\n' || drawn.back() == ' ')) drawn.pop_back();
        return drawn;
    }

    // Reset by focus() and set by the first frame that requests focus.
    bool focus_given = false;
};

using font = app_workspace_ns::font_size;
// True only if gui_observer has a constructor taking T, three ints and a font. The check is made
// without building an object, so a rejected type yields false instead of failing the build.
template <typename T>
constexpr bool observable = std::is_constructible_v<gui_observer, T, int, int, int, font>;
// Each kind takes the one type it shows; any other pairing is a compile error.
static_assert(observable<const int*> && observable<std::atomic<int>*> && observable<const long*> &&
              observable<const float*> && observable<char*>);
// Only the exact pointer types listed above are accepted. Unsigned, wider, narrower and untyped
// pointers are refused even where a conversion might seem harmless.
static_assert(!observable<const uint32_t*>, "an unsigned 32-bit counter is no long");
static_assert(!observable<const unsigned long*> && !observable<const double*> && !observable<const short*>);
static_assert(!observable<std::atomic<long>*> && !observable<const void*>);

// The identifier is caption, then "##", then index. A null caption leaves just "##" and the index.
TEST(gui_identifier, caption_and_index_make_the_identifier) {
    EXPECT_STREQ(gui_identifier(nullptr, 3).c_str(), "##3");
    EXPECT_STREQ(gui_identifier("Start", 12).c_str(), "Start##12");
}

// 200 x's with the largest int index give 86 x's, "##" and 10 digits, 98 characters in all.
TEST(gui_identifier, long_caption_is_cut_and_keeps_its_index) {
    const std::string caption(200, 'x');
    const gui_identifier id(caption.c_str(), 2147483647);
    EXPECT_EQ(std::string(id.c_str()), std::string(86, 'x') + "##2147483647");
    // A two-byte character straddling the cut is dropped whole.
    const std::string accented = std::string(85, 'x') + "\xC5\x82" + "tail";
    // 85 x's plus the two-byte character would need 87 bytes, one more than the 86 kept, so the
    // character is dropped and 85 x's remain.
    EXPECT_EQ(std::string(gui_identifier(accented.c_str(), 1).c_str()), std::string(85, 'x') + "##1");
}

// Each row pairs a position and a requested width with the width the text should wrap at. Rows
// include a position of -1, and a width of -1 comes back unchanged.
TEST(text_wrap, width_is_kept_inside_the_screen) {
    struct row {
        int pos_x, width, wrap;
    };
    for (const row r : {row{300, 200, 170}, row{20, 200, 200}, row{-1, 200, 200}, row{-1, 500, 471}, row{280, 200, 200},
                        row{0, -1, -1}}) {
        EXPECT_EQ(text_wrap_width(r.pos_x, r.width), r.wrap) << "x " << r.pos_x << " w " << r.width;
    }
}

// With limits 50 to 5000, 7 is raised to 50 and 9000 is lowered to 5000.
TEST(gui_input_limits, numbers_are_clamped_only_when_limits_are_set) {
    int whole = 7;
    gui_input samples(IN_INT, &whole, 0, -1, -1, -1, nullptr, app_workspace_ns::medium);
    samples.set_min_max(50, 5000);
    samples.check_input_limit();
    EXPECT_EQ(whole, 50);
    whole = 9000;
    samples.check_input_limit();
    EXPECT_EQ(whole, 5000);

    samples.set_min_max(10, 5);  // lower bound first, so max wins
    whole = 1;
    samples.check_input_limit();
    EXPECT_EQ(whole, 5);

    // No set_min_max call, so check_input_limit leaves a negative value as it is.
    float fraction = -3.5f;
    gui_input unlimited(IN_FLOAT, &fraction, 0, -1, -1, -1, nullptr, app_workspace_ns::medium);
    unlimited.check_input_limit();
    EXPECT_EQ(fraction, -3.5f);

    // Doubles are clamped as well: 2.5 with limits 0 to 1 becomes 1.0.
    double precise = 2.5;
    gui_input doubles(IN_DOUBLE, &precise, 0, -1, -1, -1, nullptr, app_workspace_ns::medium);
    doubles.set_min_max(0.0, 1.0);
    doubles.check_input_limit();
    EXPECT_EQ(precise, 1.0);
}

// Both password kinds open the integer keypad and doubles open the float keypad. An enum value
// outside the known kinds, 9 here, gets no keypad.
TEST(gui_input_types, keypad_input_type_by_field_kind) {
    char text[8] = {};
    struct row {
        input_type type;
        app_workspace_ns::kb_input_type keypad;
    };
    for (const row r :
         {row{IN_INT, app_workspace_ns::KB_IN_INT}, row{IN_FLOAT, app_workspace_ns::KB_IN_FLOAT},
          row{IN_TEXT, app_workspace_ns::KB_IN_TEXT}, row{IN_PASSWORD, app_workspace_ns::KB_IN_INT},
          row{IN_PASSWORD_VISIBLE, app_workspace_ns::KB_IN_INT}, row{IN_DOUBLE, app_workspace_ns::KB_IN_FLOAT},
          row{static_cast<input_type>(9), app_workspace_ns::KB_IN_NONE}}) {
        gui_input field(r.type, text, sizeof text, -1, -1, -1, nullptr, app_workspace_ns::medium);
        EXPECT_EQ(field.get_in_type(), r.keypad) << r.type;
    }
}

// Negative size arguments come back as 0. The label carries the value after "##", so rows with the
// same caption still get distinct identifiers.
TEST(gui_selectable, label_carries_the_value_and_sizes_are_never_negative) {
    int target = 0;
    gui_selectable row("Item", 3, &target, nullptr, -5, -1, 0);
    EXPECT_EQ(row.label, "Item##3");
    EXPECT_EQ(row.width, 0);
    EXPECT_EQ(row.height, 0);
    EXPECT_EQ(row.pos_x, -1);
}

// An empty list throws instead of returning null. Otherwise the result is the raw pointer of the
// last element, still owned by the list.
TEST(last_element, empty_list_is_a_definition_error) {
    element_list list;
    EXPECT_THROW(last_element(list), std::out_of_range);
    list.push_back(std::make_unique<gui_direct>(nullptr));
    EXPECT_EQ(last_element(list), list.back().get());
}

// A null caption still makes a working button: focused, it runs its action once on space.
TEST_F(elements, focused_button_with_null_caption_runs_its_action_on_space) {
    element_list list;
    list.push_back(std::make_unique<gui_button>(nullptr, count_call, -1, -1, 0, -1, app_workspace_ns::medium));
    focus(list, 0);
    host->press(SDL_SCANCODE_SPACE, drawing(list));
    EXPECT_EQ(calls, 1);
}

// `items` is static because the combobox keeps the array pointer beyond construction. Before any
// pick, get_selected_item is null even though `bound` already holds 0. After new, emplace_back
// gives ownership to `list`, so `combo` stays valid only while the list lives.
TEST_F(elements, combobox_pick_writes_index_raises_refresh_and_calls_back) {
    static const char* const items[] = {"samples", "seconds", "other"};
    int bound = 0;
    std::atomic<bool> refresh{false};
    element_list list;
    auto* combo = new gui_combobox(items, 3, &bound, "mode", -1, -1, 200, app_workspace_ns::medium);
    combo->set_refresh_screen(&refresh);
    combo->set_value_change_action(count_call);
    list.emplace_back(combo);
    EXPECT_EQ(combo->get_selected_item(), nullptr);

    focus(list, 0);
    host->press(SDL_SCANCODE_SPACE, drawing(list));  // opens; the selected row takes the focus
    // Moves from row 0 to row 1, so the next space picks "seconds": it writes index 1, raises
    // refresh and calls back once.
    host->press(SDL_SCANCODE_DOWN, drawing(list));
    host->press(SDL_SCANCODE_SPACE, drawing(list));
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(combo->get_selected_index(), 1);
    EXPECT_STREQ(combo->get_selected_item(), "seconds");
    EXPECT_TRUE(refresh.load());
    EXPECT_EQ(calls, 1);

    // Picking the row already selected still counts as a pick.
    refresh = false;
    // Reopening puts focus on the selected row 1, so one space picks it again. The value stays 1,
    // but refresh and the callback fire a second time.
    focus(list, 0);
    host->press(SDL_SCANCODE_SPACE, drawing(list));
    host->press(SDL_SCANCODE_SPACE, drawing(list));
    EXPECT_EQ(bound, 1);
    EXPECT_TRUE(refresh.load());
    EXPECT_EQ(calls, 2);
}

// With limits 50 to 5000, "7" becomes 50, "9000" becomes 5000 and "120" is kept. Only a clamped
// value shows the hint, both in shows_limits_hint and in the drawn text.
TEST_F(elements, typed_integers_are_clamped_to_the_field_limits_and_say_their_range) {
    struct row {
        const char* typed;
        bool out_of_range;
        int held;  // 0: either limit (what an overflowing number parses to differs by platform)
    };
    for (const row r :
         {row{"7", true, 50}, row{"9000", true, 5000}, row{"120", false, 120}, row{"999999999999", true, 0}}) {
        SCOPED_TRACE(r.typed);
        int samples = 50;
        element_list list;
        auto* field = new gui_input(IN_INT, &samples, 0, 160, -1, 200, nullptr, app_workspace_ns::medium);
        field->set_min_max(50, 5000);
        field->set_limits_hint("50 to 5000");
        field->set_value_change_action(count_call);
        list.emplace_back(field);
        focus(list, 0);  // focusing a field starts editing it, its text selected
        host->type(r.typed, drawing(list));
        host->press(SDL_SCANCODE_RETURN, drawing(list));
        if (r.held != 0)
            EXPECT_EQ(samples, r.held);
        else
            EXPECT_TRUE(samples == 50 || samples == 5000) << samples;
        EXPECT_EQ(field->shows_limits_hint(), r.out_of_range);
        EXPECT_EQ(drawn_text(*field).find("50 to 5000") != std::string::npos, r.out_of_range);
    }
    EXPECT_GE(calls, 4);
}

// A multi-press letter not yet committed is underlined; once committed it is not.
TEST_F(elements, the_pending_letter_is_underlined) {
    char name[32] = "";
    element_list list;
    list.emplace_back(new gui_input(IN_TEXT, name, sizeof name, 10, 100, 300, nullptr, app_workspace_ns::medium));
    focus(list, 0);
    host->type("ab", drawing(list));
    ASSERT_STREQ(name, "ab");

    // Pixels unlike the field's background in the band between the text's baseline and the frame's bottom
    // edge, under the text but short of the cursor at its end.
    const auto marked_under_text = [&] {
        ImVec2 min, max;
        float text_width = 0;
        host->frame([&] {
            drawing(list)();
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
            text_width = ImGui::CalcTextSize(name).x;
        });
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const int x0 = static_cast<int>(min.x + pad.x) + 1;
        const int width = static_cast<int>(text_width) - 3;
        const int y0 = static_cast<int>(max.y - pad.y);
        const int rows = static_cast<int>(pad.y) - 1;
        const int gl_y = station_window::height - y0 - rows;
        unsigned char background[4] = {};  // the field's own colour, far right of its text
        glReadPixels(static_cast<int>(max.x - pad.x) - 2, gl_y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, background);
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width * rows * 4));
        glReadPixels(x0, gl_y, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int marked = 0;
        // A pixel counts as marked when its red, green and blue differences from the background
        // add up to more than 96.
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            if (std::abs(pixels[i] - background[0]) + std::abs(pixels[i + 1] - background[1]) +
                    std::abs(pixels[i + 2] - background[2]) >
                96)
                ++marked;
        return marked;
    };
    // letter_pending_until is static, shared by every input. A deadline 30 s ahead keeps the
    // letter pending during the frame; the default time point makes it committed.
    gui_input::letter_pending_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    EXPECT_GT(marked_under_text(), 0) << "pending: underlined";
    gui_input::letter_pending_until = {};
    EXPECT_EQ(marked_under_text(), 0) << "committed: no line";
}

// A text field ignores set_min_max. The 16-byte buffer keeps 15 characters plus the terminator.
TEST_F(elements, text_field_takes_text_as_typed_without_callback) {
    char name[16] = "";
    element_list list;
    auto* field = new gui_input(IN_TEXT, name, sizeof name, -1, -1, -1, "name", app_workspace_ns::medium);
    field->set_min_max(1, 2);
    field->set_value_change_action(count_call);
    list.emplace_back(field);
    focus(list, 0);
    host->type("9000 too long for it", drawing(list));
    host->press(SDL_SCANCODE_RETURN, drawing(list));
    EXPECT_STREQ(name, "9000 too long f");  // the buffer's capacity, never a number limit
    // Committing text never runs the value change action.
    EXPECT_EQ(calls, 0);
}

// Space on a focused selectable writes its value, 3, into the target and runs its action once.
TEST_F(elements, focused_selectable_writes_its_value) {
    int target = 0;
    element_list list;
    list.push_back(std::make_unique<gui_selectable>("Item", 3, &target, count_call, 0, 0, 0));
    focus(list, 0);
    host->press(SDL_SCANCODE_SPACE, drawing(list));
    EXPECT_EQ(target, 3);
    EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// Each observer's kind follows the pointer type it was built with. The variables are changed after
// construction, and the second drawing shows the new values, so each value is read at draw time.
// Floats show three decimals, e.g. 2.500 and -0.125, and long extremes show in full.
TEST_F(elements, each_observer_kind_draws_the_current_value_of_its_variable) {
    int whole = -7;
    std::atomic<int> shared{1234};
    long large = std::numeric_limits<long>::max();
    float fraction = 2.5f;
    char text[16] = "kg";
    gui_observer observers[] = {
        {&whole, -1, -1, -1, app_workspace_ns::medium}, {&shared, -1, -1, -1, app_workspace_ns::medium},
        {&large, -1, -1, -1, app_workspace_ns::medium}, {&fraction, -1, -1, -1, app_workspace_ns::medium},
        {text, -1, -1, -1, app_workspace_ns::medium},
    };
    struct shown {
        observed_type kind;
        std::string first, second;
    };
    const shown expected[] = {
        {OBS_INT, "-7", "8"},
        {OBS_INT, "1234", "-99"},
        {OBS_LONG, std::to_string(std::numeric_limits<long>::max()), std::to_string(std::numeric_limits<long>::min())},
        {OBS_FLOAT, "2.500", "-0.125"},
        {OBS_TEXT, "kg", "lb"},
    };
    for (std::size_t i = 0; i < std::size(observers); ++i) {
        EXPECT_EQ(observers[i].get_obs_type(), expected[i].kind) << i;
        EXPECT_EQ(drawn_text(observers[i]), expected[i].first) << i;
        EXPECT_EQ(observers[i].shown_text(), expected[i].first) << i;
    }
    whole = 8;
    shared = -99;
    large = std::numeric_limits<long>::min();
    fraction = -0.125f;
    std::strcpy(text, "lb");
    for (std::size_t i = 0; i < std::size(observers); ++i) EXPECT_EQ(drawn_text(observers[i]), expected[i].second) << i;
}

// Texts are joined with " | " in list order. gui_direct and the empty label add nothing. A field
// shows its value, then its caption if it has one. The password shows one asterisk per character,
// "2345" as "****", while the visible password shows plainly. The double shows six decimals, and
// the combobox shows its selected item, then its caption cut at "##".
TEST(screen_text, texts_in_drawing_order_with_the_focused_one_in_brackets) {
    static const char* const modes[] = {"samples", "seconds"};
    int mode = 1;
    char name[16] = "nurse";
    char password[8] = "2345";
    char visible[8] = "77";
    int count = 50;
    double grams = 1.5;
    int picked = 0;
    element_list list;
    list.push_back(std::make_unique<gui_label>("Name", -1, -1, -1, app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_direct>(same_line));
    list.push_back(std::make_unique<gui_label>("", -1, -1, -1, app_workspace_ns::medium));
    list.push_back(
        std::make_unique<gui_input>(IN_TEXT, name, sizeof name, -1, -1, -1, "User", app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_input>(IN_PASSWORD, password, sizeof password, -1, -1, -1, "Pin",
                                               app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_input>(IN_PASSWORD_VISIBLE, visible, sizeof visible, -1, -1, -1, nullptr,
                                               app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_input>(IN_INT, &count, 0, -1, -1, -1, nullptr, app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_input>(IN_DOUBLE, &grams, 0, -1, -1, -1, nullptr, app_workspace_ns::medium));
    list.push_back(
        std::make_unique<gui_combobox>(modes, 2, &mode, "Mode##hidden", -1, -1, 200, app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_button>("Log in", nullptr, -1, -1, 0, 0, app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_observer>(&count, -1, -1, -1, app_workspace_ns::medium));
    list.push_back(std::make_unique<gui_selectable>("Row", 3, &picked, nullptr, 0, 0, 0));
    EXPECT_EQ(screen_text(list, nullptr),
              "Name | nurse | User | **** | Pin | 77 | 50 | 1.500000 | seconds | Mode | Log in | 50 | Row");
    // The second argument is the focused element; nullptr means no brackets.
    EXPECT_EQ(screen_text(list, list[9].get()),
              "Name | nurse | User | **** | Pin | 77 | 50 | 1.500000 | seconds | Mode | [Log in] | 50 | Row");
    // A field takes the brackets, not its caption.
    EXPECT_EQ(screen_text(list, list[4].get()),
              "Name | nurse | User | [****] | Pin | 77 | 50 | 1.500000 | seconds | Mode | Log in | 50 | Row");
}

}  // namespace
