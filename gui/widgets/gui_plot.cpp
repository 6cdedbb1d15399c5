/*
 * Draws a headline, an optional mark beside it and a line plot, all from a snapshot fetched
 * through a source function each frame. A fixed series is wrapped in a source whose snapshots
 * share ownership of it, so the values pointer stays valid while a snapshot lives. A span fixes
 * the plot scale and a reference widens the scale to include it; with neither, the GUI library
 * scales to the data. plot_points reduces a long series to averaged buckets.
 */
#include "gui/widgets/gui_plot.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "gui/widgets/font_switch.h"
#include "gui/widgets/gui_identifier.h"

namespace {

const ImVec4 mark_colour(0.1f, 0.6f, 0.1f, 1.0f);
const ImU32 reference_colour = IM_COL32(255, 170, 0, 255);

// The line at `value` across the frame of the plot just drawn over [low, high].
void draw_reference(float value, float low, float high) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float top = min.y + padding.y, bottom = max.y - padding.y;
    // Value 5 in [0, 10] gives 0.5, halfway up the frame; a flat range puts the line at the
    // bottom.
    const float share = high > low ? (value - low) / (high - low) : 0.0f;  // as the plot places its points
    const float y = bottom - share * (bottom - top);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x + padding.x, y), ImVec2(max.x - padding.x, y), reference_colour,
                                        1.0f);
}

// A line needs two points.
bool drawn(const plot_snapshot& s) { return s.values && s.count >= 2; }

}  // namespace

// An empty series or a bound of zero gives no points.
std::vector<float> plot_points(const std::vector<double>& values, std::size_t bound, double factor) {
    const std::size_t n = values.size();
    const std::size_t points = std::min(n, bound);
    std::vector<float> out;
    out.reserve(points);
    for (std::size_t p = 0; p < points; ++p) {
        // Each point averages a run of neighbouring values: n=5 and bound=2 give buckets [0,2) and
        // [2,5), averaging 2 and 3 values, each scaled by factor.
        const std::size_t begin = p * n / points, end = (p + 1) * n / points;
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += values[i];
        // Because there are at most n points, each bucket holds at least one value, so the
        // division is never by zero.
        out.push_back(static_cast<float>(sum / static_cast<double>(end - begin) * factor));
    }
    return out;
}

gui_plot::gui_plot(source source_fn, const char* mark_text, int height, int x, int y, int w,
                   app_workspace_ns::font_size font)
    : from(std::move(source_fn)), mark(mark_text), plot_height(height), headline_font(font) {
    pos_x = x;
    pos_y = y;
    width = w;
}

gui_plot::gui_plot(std::vector<float> values, int height, int x, int y, int w)
    : gui_plot(plot_series{std::move(values), {}, {}, {}, {}}, height, x, y, w, app_workspace_ns::medium) {}

gui_plot::gui_plot(plot_series fixed, int height, int x, int y, int w, app_workspace_ns::font_size font)
    : gui_plot(
          [series = std::make_shared<const plot_series>(std::move(fixed))] {
              plot_snapshot s;
              s.values = series->values.data();
              s.count = static_cast<int>(series->values.size());
              s.headline = series->headline;
              s.reference = series->reference;
              s.span = series->span;
              s.span_label = series->span_label;
              // Each snapshot shares the series, so its values stay valid while any snapshot still
              // holds it.
              s.keep = series;
              return s;
          },
          nullptr, height, x, y, w, font) {}

std::vector<std::string> gui_plot::shown_texts() const {
    std::vector<std::string> texts;
    if (!from) return texts;
    plot_snapshot s = from();
    if (!s.headline.empty()) {
        texts.push_back(std::move(s.headline));
        // The mark is listed only with a headline, matching how render_element draws it.
        if (s.marked && mark) texts.emplace_back(mark);
    }
    // The span label is listed only when the plot itself is drawn.
    if (drawn(s) && !s.span_label.empty()) texts.push_back(std::move(s.span_label));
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
            // The mark always uses the medium size, whatever the headline font is.
            font_switch use_font(app_workspace_ns::medium);
            ImGui::SameLine();
            // Bottom-aligned with the headline.
            ImGui::SetCursorPosY(top + headline_height - ImGui::GetTextLineHeight());
            ImGui::TextColored(mark_colour, "%s", mark);
        }
    }
    if (!drawn(s)) return;
    // A null caption gives only the "##" suffix, so the plot shows no label.
    const gui_identifier identifier(nullptr, id);
    // A width of zero or less fills the width left in the region.
    const float w = width > 0 ? static_cast<float>(width) : ImGui::GetContentRegionAvail().x;
    const ImVec2 size(w, static_cast<float>(plot_height));
    const char* overlay = s.span_label.empty() ? nullptr : s.span_label.c_str();
    if (!s.reference && !s.span) {
        // FLT_MAX makes the GUI library take the scale from the data.
        ImGui::PlotLines(identifier.c_str(), s.values, s.count, 0, overlay, FLT_MAX, FLT_MAX, size);
        return;
    }
    float scale_min = 0, scale_max = 0;
    if (s.span) {
        scale_min = s.span->low;
        scale_max = s.span->high;
    } else {
        // The data range is widened to take in the reference: data from 3 to 7 with a reference of
        // 10 scales from 3 to 10.
        const auto [low, high] = std::minmax_element(s.values, s.values + s.count);
        scale_min = std::min(*low, *s.reference);
        scale_max = std::max(*high, *s.reference);
    }
    ImGui::PlotLines(identifier.c_str(), s.values, s.count, 0, overlay, scale_min, scale_max, size);
    // The reference line is drawn over the plot just placed, using the same scale.
    if (s.reference) draw_reference(*s.reference, scale_min, scale_max);
}
