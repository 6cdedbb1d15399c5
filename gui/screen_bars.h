#pragma once

// The two bars around every screen: who is logged in, the clock and the
// screen's number above; the keypad's mode below.
void render_status_bar();
void render_nav_bar();
