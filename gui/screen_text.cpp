/*
 * Turns an element list into the texts a person reads on its screen, in drawing order. Each
 * element is matched by dynamic_cast to its widget kind and gives its own texts. A direct element
 * that draws a program label is read as that label. screen_texts brackets the focused element's
 * first text, and screen_text joins the results.
 */
#include "gui/screen_text.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "gui/screen_error.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_identifier.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/gui_selectable.h"

namespace {

// The part of a caption the GUI library draws: the identifier's caption up to "##".
std::string drawn_caption(const char* caption) {
    const std::string identifier = gui_identifier(caption, 0).c_str();
    // With no "##", find gives npos and the whole identifier is kept: "Save##ok" gives "Save",
    // "Save" stays "Save".
    return identifier.substr(0, identifier.find("##"));
}

std::string formatted(const char* format, double v) {
    // Output longer than the buffer is cut short by snprintf, not overrun.
    char text[512];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Characters, not bytes: one mask character per UTF-8 sequence.
std::string masked(const char* text) {
    std::string stars;
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) count, so a two-byte "é" gives
    // one '*'.
    for (const char* c = text; *c; ++c)
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) stars += '*';
    return stars;
}

// None for a kind the field does not draw.
std::optional<std::string> field_contents(const gui_input& input) {
    switch (input.in_type) {
        case IN_INT:
            return std::to_string(*static_cast<const int*>(input.value));
        case IN_FLOAT:
            return formatted("%.3f", static_cast<double>(*static_cast<const float*>(input.value)));
        case IN_DOUBLE:
            return formatted("%.6f", *static_cast<const double*>(input.value));
        case IN_TEXT:
        case IN_PASSWORD_VISIBLE:
        case IN_PASSWORD: {
            const auto* buffer = static_cast<const char*>(input.value);
            // A capacity of zero or less reads no characters, giving an empty text; strnlen also
            // stops at the capacity when the buffer holds no terminator.
            const std::size_t capacity = input.text_capacity > 0 ? static_cast<std::size_t>(input.text_capacity) : 0;
            const std::string text(buffer, strnlen(buffer, capacity));
            // IN_PASSWORD_VISIBLE is shown as typed; only IN_PASSWORD is masked.
            return input.in_type == IN_PASSWORD ? masked(text.c_str()) : text;
        }
    }
    // Reached for any in_type the switch does not name; such a field adds no texts, not even its
    // caption.
    return std::nullopt;
}

// The texts of one element, the one that takes the focus first.
std::vector<std::string> texts_of(const gui_element& element) {
    std::vector<std::string> texts;
    const auto add_caption = [&texts](const char* caption) {
        std::string shown = drawn_caption(caption);
        if (!shown.empty()) texts.push_back(std::move(shown));
    };
    if (const auto* label = dynamic_cast<const gui_label*>(&element)) {
        // A null or empty label text adds nothing.
        if (label->text && *label->text) texts.emplace_back(label->text);
    } else if (const auto* button = dynamic_cast<const gui_button*>(&element)) {
        // Unlike add_caption, a button's caption is kept even when empty.
        texts.push_back(drawn_caption(button->label));
    } else if (const auto* input = dynamic_cast<const gui_input*>(&element)) {
        // The contents go first, so the focus brackets land on the field rather than its caption.
        if (auto contents = field_contents(*input)) {
            texts.push_back(std::move(*contents));
            add_caption(input->label);
            if (input->shows_limits_hint()) texts.push_back(input->get_limits_hint());
        }
    } else if (const auto* combo = dynamic_cast<const gui_combobox*>(&element)) {
        // A selection outside the items shows an empty preview, which is still kept as a text.
        const bool valid = combo->selected_index >= 0 && combo->selected_index < combo->item_count;
        texts.emplace_back(valid ? combo->items[combo->selected_index] : "");
        add_caption(combo->label);
    } else if (const auto* observer = dynamic_cast<const gui_observer*>(&element)) {
        texts.push_back(observer->shown_text());
    } else if (const auto* plot = dynamic_cast<const gui_plot*>(&element)) {
        // A plot's texts come whole from the plot itself.
        texts = plot->shown_texts();
    } else if (const auto* row = dynamic_cast<const gui_selectable*>(&element)) {
        texts.push_back(row->label.substr(0, row->label.find("##")));
    } else if (const auto* direct = dynamic_cast<const gui_direct*>(&element)) {
        // Read through the recursion as the drawn label, so an empty label still adds nothing.
        if (const gui_label* shown = program_label_drawn_by(direct->draw_function)) return texts_of(*shown);
    }
    return texts;
}

}  // namespace

std::vector<std::string> screen_texts(const element_list& list, const gui_element* focused) {
    std::vector<std::string> all;
    for (const auto& element : list) {
        auto texts = texts_of(*element);
        // Only the first text is bracketed; an element with no texts gets no mark even when
        // focused.
        if (element.get() == focused && !texts.empty()) texts.front() = "[" + texts.front() + "]";
        for (auto& t : texts) all.push_back(std::move(t));
    }
    return all;
}

std::string screen_text(const element_list& list, const gui_element* focused) {
    std::string joined;
    for (const auto& t : screen_texts(list, focused)) {
        // The separator goes only between texts, so one text comes back unchanged.
        if (!joined.empty()) joined += " | ";
        joined += t;
    }
    return joined;
}
