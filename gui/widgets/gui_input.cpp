/*
 * Draws an edit field bound to a number or a text buffer. Numeric edits are clamped through
 * check_input_limit, which also decides whether a red limits hint appears under the field, and
 * then the change action runs. Text fields put the cursor at the end when editing starts, and
 * plain text fields underline a keypad letter that is still cycling. get_in_type maps the field's
 * kind to the keypad's keymap.
 */
#include "gui/widgets/gui_input.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/logging/module_log.h"
#include "gui/widgets/font_switch.h"
#include "gui/widgets/gui_identifier.h"

namespace {
constexpr module_log gui_input_log{"gui_input.cpp"};
}  // namespace

// This starts at the clock's epoch, so no letter is pending until the keypad sets a later time.
std::chrono::steady_clock::time_point gui_input::letter_pending_until{};

namespace {

template <typename T>
bool clamp_in_place(T& v, T lo, T hi) {
    // The typed value is kept so that the result tells whether either bound moved it.
    const T typed = v;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return !(v == typed);
}

}  // namespace

gui_input::gui_input(input_type type, void* bound, int capacity, int x, int y, int w, const char* input_label,
                     app_workspace_ns::font_size input_font)
    : font(input_font), in_type(type), label(input_label), value(bound), text_capacity(capacity) {
    pos_x = x;
    pos_y = y;
    width = w;
}

void gui_input::set_min_max(int min, int max) {
    int_min = min;
    int_max = max;
    limits_set = true;
}

void gui_input::set_min_max(float min, float max) {
    float_min = min;
    float_max = max;
    limits_set = true;
}

void gui_input::set_min_max(double min, double max) {
    double_min = min;
    double_max = max;
    limits_set = true;
}

app_workspace_ns::kb_input_type gui_input::get_in_type() const {
    switch (in_type) {
        case IN_INT:
        case IN_PASSWORD:
        case IN_PASSWORD_VISIBLE:
            return app_workspace_ns::KB_IN_INT;
        case IN_FLOAT:
        case IN_DOUBLE:
            return app_workspace_ns::KB_IN_FLOAT;
        case IN_TEXT:
            return app_workspace_ns::KB_IN_TEXT;
    }
    // Reached only for values outside the kinds listed in the switch.
    return app_workspace_ns::KB_IN_NONE;
}

bool gui_input::check_input_limit() {
    // Without set_min_max there is no clamping, so no hint can show.
    if (!limits_set) return false;
    switch (in_type) {
        // Each kind reads only its own limits, so the set_min_max overload must match the bound
        // type: float limits on an int field leave the int range at its full span.
        case IN_INT:
            return clamp_in_place(*static_cast<int*>(value), int_min, int_max);
        case IN_FLOAT:
            return clamp_in_place(*static_cast<float*>(value), float_min, float_max);
        case IN_DOUBLE:
            return clamp_in_place(*static_cast<double*>(value), double_min, double_max);
        default:
            gui_input_log.error("Unrecognized input type of modified value");
    }
    return false;
}

namespace {

// Called while the field is being edited; `opening` says the edit began this frame.
int cursor_to_end(ImGuiInputTextCallbackData* data) {
    // The flag is true only when the field was not active before this frame's InputText, so the
    // cursor moves once and later cursor moves by the user stay.
    bool& opening = *static_cast<bool*>(data->UserData);
    if (opening) {
        // Collapses the selection to the text end: for "abc" the cursor and both selection ends
        // become 3.
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        opening = false;
    }
    return 0;
}

}  // namespace

namespace {

// Bytes of the first `characters` UTF-8 characters of `text`.
std::size_t bytes_of_characters(const char* text, int characters) {
    // Example: for "aéb" with two characters the loop stops at the start of "b" and returns 3; a
    // shorter text returns its whole length.
    std::size_t at = 0;
    for (int seen = 0; text[at] != '\0'; ++at) {
        const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && seen++ == characters) break;
    }
    return at;
}

}  // namespace

void gui_input::underline_pending_letter(unsigned int id) const {
    // Nothing is drawn once the pending time has passed or while another item is active.
    if (std::chrono::steady_clock::now() >= letter_pending_until) return;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (state == nullptr || ImGui::GetActiveID() != id) return;
    const int cursor = state->GetCursorPos();
    // The pending letter is the character just before the cursor, so a cursor at the start has
    // none.
    if (cursor <= 0) return;
    const char* text = static_cast<const char*>(value);
    // before and through bound that character's bytes: "ab" with the cursor at 2 gives 1 and 2,
    // underlining "b".
    const std::size_t before = bytes_of_characters(text, cursor - 1);
    const std::size_t through = bytes_of_characters(text, cursor);
    if (through <= before) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The text start takes frame padding and horizontal scroll into account, so the line follows
    // scrolled text.
    const float left = ImGui::GetItemRectMin().x + style.FramePadding.x - state->ScrollX;
    const float x0 = left + ImGui::CalcTextSize(text, text + before).x;
    const float x1 = left + ImGui::CalcTextSize(text, text + through).x;
    // One pixel below the bottom of the text area.
    const float y = ImGui::GetItemRectMax().y - style.FramePadding.y + 1.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x0, y), ImVec2(x1, y), ImGui::GetColorU32(ImGuiCol_Text), 2.0f);
}

void gui_input::render_element() {
    gui_element::render_element();
    // This stays false for text fields, so only numbers trigger clamping and the change action.
    bool number_changed = false;
    {
        // The inner block ends the font switch before the hint, so the hint uses the font that was
        // current before the field.
        font_switch use_font(font);
        if (width >= 0) ImGui::SetNextItemWidth(static_cast<float>(width));
        const gui_identifier identifier(label, id);
        // A capacity of zero or less is passed on as 0.
        const std::size_t capacity = text_capacity > 0 ? static_cast<std::size_t>(text_capacity) : 0;
        switch (in_type) {
            case IN_INT:
                // Steps of zero draw no plus and minus buttons; the float and double fields show
                // three and six decimals.
                number_changed = ImGui::InputInt(identifier.c_str(), static_cast<int*>(value), 0, 0);
                break;
            case IN_FLOAT:
                number_changed = ImGui::InputFloat(identifier.c_str(), static_cast<float*>(value), 0.0f, 0.0f, "%.3f");
                break;
            case IN_DOUBLE:
                number_changed = ImGui::InputDouble(identifier.c_str(), static_cast<double*>(value), 0.0, 0.0, "%.6f");
                break;
            case IN_TEXT:
            case IN_PASSWORD_VISIBLE:
            case IN_PASSWORD: {
                // Opened from the keypad the field would select all its text, and
                // the first Backspace would wipe it: the cursor goes to the end.
                bool opening = ImGui::GetActiveID() != ImGui::GetID(identifier.c_str());
                ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways;
                // IN_PASSWORD_VISIBLE gets no password flag, so its characters stay readable.
                if (in_type == IN_PASSWORD) flags |= ImGuiInputTextFlags_Password;
                ImGui::InputText(identifier.c_str(), static_cast<char*>(value), capacity, flags, cursor_to_end,
                                 &opening);
                // Only plain text fields underline the pending letter.
                if (in_type == IN_TEXT) underline_pending_letter(ImGui::GetItemID());
                break;
            }
            default:
                gui_input_log.error("Unrecognized input type");
        }
    }
    if (number_changed) {
        // The result holds until the next numeric change, so the hint stays on later frames until
        // a number in range is typed.
        typed_out_of_limits = check_input_limit();
        if (value_change_action) value_change_action();
    }
    if (!shows_limits_hint()) return;
    // The field stays the element's item: the screen manager reads its focus and
    // activity after the element is drawn, and a number typed digit by digit
    // ("1" of "100" in 10..1000) is out of range until it is whole.
    const ImGuiLastItemData field = GImGui->LastItemData;
    // Below the field, from its left edge: beside it there is no room on most rows.
    if (pos_x >= 0) ImGui::SetCursorPosX(static_cast<float>(pos_x));
    ImGui::TextColored(ImVec4(0.8f, 0.0f, 0.0f, 1.0f), "%s", limits_hint.c_str());
    // Restoring the saved data makes the field, not the hint text, the last item.
    GImGui->LastItemData = field;
}
