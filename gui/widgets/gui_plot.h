#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/widgets/element_kinds.h"
#include "gui/widgets/gui_element.h"
#include "gui/widgets/plot_span.h"

// What a plot draws in one frame. `keep` owns what `values` points into, so a
// source may hand over data that another thread replaces: the frame keeps the
// old data alive until it is done with it.
struct plot_snapshot {
    std::shared_ptr<const void> keep;
    const float* values = nullptr;
    int count = 0;
    std::string headline;  // drawn above the plot in the headline font; none when empty
    bool marked = false;   // show the element's mark beside the headline
    // A horizontal line across the plot at this value (a median, say); without
    // a span, the plot's scale then spans the line as well as the series.
    std::optional<float> reference;
    // The range drawn, from bottom to top (else the series' own extremes),
    // and its label, written across the top of the plot.
    std::optional<plot_span> span;
    std::string span_label;
};

// A fixed series with what is drawn with it.
struct plot_series {
    std::vector<float> values;
    std::string headline;  // none when empty
    std::optional<float> reference;
    std::optional<plot_span> span;
    std::string span_label;
};

// At most `bound` points standing for `values` in order, each the mean of an
// equal share of them, multiplied by `factor` (a unit conversion).
std::vector<float> plot_points(const std::vector<double>& values, std::size_t bound, double factor = 1.0);

// A reading that changes every frame without a rebuild: a headline (a current
// value), a mark beside it when the snapshot asks for one, and a line plot of
// a series below. The source is asked once per frame; any part may be empty.
class gui_plot : public gui_element {
public:
    using source = std::function<plot_snapshot()>;

    // `mark` (may be null) is drawn in the medium font, `headline_font` sets the headline's.
    gui_plot(source from, const char* mark, int plot_height, int x, int y, int w,
             app_workspace_ns::font_size headline_font);
    // A fixed series, owned by the element; no headline.
    gui_plot(std::vector<float> values, int plot_height, int x, int y, int w);
    // A fixed series with its headline (in `headline_font`) and reference line, owned by the element.
    gui_plot(plot_series series, int plot_height, int x, int y, int w, app_workspace_ns::font_size headline_font);
    void render_element() override;

    // The texts drawn now: the headline, then the mark when shown, then the
    // label of the span when the series is drawn.
    std::vector<std::string> shown_texts() const;

    source from;
    const char* mark = nullptr;
    int plot_height;
    app_workspace_ns::font_size headline_font = app_workspace_ns::large;
};
