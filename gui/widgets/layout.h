#pragma once

// Layout and decoration helpers that screens wrap in gui_direct elements.
void empty_line();
void same_line();
void indent();
void unindent();
// A framed child region as wide as the content region and 20 px less high,
// with a horizontal scroll bar; its items take part in the window's navigation.
void begin_scrollabe_region();
void end_scrollabe_region();
// The items between these two take part in the layout as one: a same_line
// after end_group puts the next item beside all of them. Only labels between
// them (nothing whose action could cut the screen's drawing short).
void begin_group();
void end_group();
void draw_rect();    // 1-px red frame around the last item
void render_line();  // 1-px red horizontal line, 50 px below the window top, x 20..460
void render_vert();  // 1-px black vertical line, 98 px from the window's left, y 50..74
