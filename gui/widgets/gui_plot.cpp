#include "gui/widgets/gui_plot.h"

#include <imgui.h>

#include <cfloat>
#include <utility>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/gui_identifier.h"

namespace {

const ImVec4 mark_colour(0.1f, 0.6f, 0.1f, 1.0f);

}  // namespace

gui_plot::gui_plot(source source_fn, const char* mark_text, int height, int x, int y, int w,
                   app_workspace_ns::font_size font)
    : from(std::move(source_fn)), mark(mark_text), plot_height(height), headline_font(font) {
    pos_x = x;
    pos_y = y;
    width = w;
}

gui_plot::gui_plot(std::vector<float> values, int height, int x, int y, int w)
    : gui_plot(
          [series = std::make_shared<const std::vector<float>>(std::move(values))] {
              plot_snapshot s;
              s.values = series->data();
              s.count = static_cast<int>(series->size());
              s.keep = series;
              return s;
          },
          nullptr, height, x, y, w, app_workspace_ns::medium) {}

std::vector<std::string> gui_plot::shown_texts() const {
    std::vector<std::string> texts;
    if (!from) return texts;
    plot_snapshot s = from();
    if (s.headline.empty()) return texts;
    texts.push_back(std::move(s.headline));
    if (s.marked && mark) texts.emplace_back(mark);
    return texts;
}

void gui_plot::render_element() {
    if (!from) return;
    const plot_snapshot s = from();  // held until the frame's drawing is done
    gui_element::render_element();
    if (!s.headline.empty()) {
        const float top = ImGui::GetCursorPosY();
        float headline_height = 0;
        {
            font_switch use_font(headline_font);
            ImGui::TextUnformatted(s.headline.c_str());
            headline_height = ImGui::GetTextLineHeight();
        }
        if (s.marked && mark) {
            font_switch use_font(app_workspace_ns::medium);
            ImGui::SameLine();
            // Bottom-aligned with the headline.
            ImGui::SetCursorPosY(top + headline_height - ImGui::GetTextLineHeight());
            ImGui::TextColored(mark_colour, "%s", mark);
        }
    }
    if (s.values && s.count >= 2) {
        const gui_identifier identifier(nullptr, id);
        const float w = width > 0 ? static_cast<float>(width) : ImGui::GetContentRegionAvail().x;
        ImGui::PlotLines(identifier.c_str(), s.values, s.count, 0, nullptr, FLT_MAX, FLT_MAX,
                         ImVec2(w, static_cast<float>(plot_height)));
    }
}
