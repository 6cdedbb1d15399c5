/*
 * Tests frame_loop on SDL's offscreen driver: which queued events end it, and that fonts pushed
 * while screens draw are popped again before the frame is presented. run calls the draw callback
 * frame after frame until the loop should stop, while run_frame runs one frame and returns whether
 * to go on. The font tests load sizes into the workspace singleton and check both the fonts
 * module's counter and ImGui's own font stack.
 */
#include "app/frame_loop.h"

#include <gtest/gtest.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <vector>

#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/fonts.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/sanitizer.h"
#if STATION_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The frame loop on SDL's offscreen driver: which events end it.
class frame_loop_events : public offscreen_window<> {
protected:
    // Queues a close request for the given window ID, so a test can target this window or one that
    // does not exist.
    static void push_close(Uint32 window_id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = window_id;
        SDL_PushEvent(&e);
    }
    static SDL_Window* window() { return host->window().window; }
};

TEST_F(frame_loop_events, quit_event_ends_the_loop) {
    frame_loop loop(window());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    int frames = 0;
    // The quit queued beforehand stops the loop after exactly one call of the draw callback.
    loop.run([&] { ++frames; });
    EXPECT_EQ(frames, 1);
}

TEST_F(frame_loop_events, close_of_another_window_is_ignored) {
    frame_loop loop(window());
    // Adding 100 gives an ID that this window does not have, so the close must not end the loop.
    push_close(SDL_GetWindowID(window()) + 100);
    EXPECT_TRUE(loop.run_frame());
    push_close(SDL_GetWindowID(window()));
    EXPECT_FALSE(loop.run_frame());
}

TEST_F(frame_loop_events, fonts_pushed_while_drawing_are_popped_by_the_loop) {
    auto& ws = *app_workspace::get_instance();
    ws.config->fonts_path = "/usr/share/fonts/truetype/liberation/";
    ws.config->font = "LiberationMono-Regular.ttf";
    // load_font_size returns 0 on success and 1 when the file cannot be loaded; the large slot
    // stays unloaded.
    ASSERT_EQ(ws.load_font_size(app_workspace_ns::small, 12.0f), 0);
    ASSERT_EQ(ws.load_font_size(app_workspace_ns::medium, 24.0f), 0);
    ws.config->font = "missing.ttf";
    EXPECT_EQ(ws.load_font_size(app_workspace_ns::large, 48.0f), 1);

    // Fonts added after the first frame need the renderer's font texture rebuilt.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    {
#if STATION_ASAN
        // Only in sanitizer builds, leak reports are turned off while the GL driver allocates the
        // texture.
        __lsan::ScopedDisabler driver_allocations;
#endif
        ASSERT_TRUE(ImGui_ImplOpenGL3_CreateFontsTexture());
    }

    // The screen manager pushes a font for each bar and for the screen between them.
    const auto screens = make_screen_manager();
    // The manager is attached only for these frames and detached before it is destroyed at the end
    // of the test.
    ws.set_scr_mgr(screens.get());
    frame_loop loop(window());
    std::vector<int> pushed_at_present, stacked_at_present;
    // Runs after the screens have drawn and just before presenting, so each frame records what is
    // still pushed at that point.
    loop.set_before_present([&] {
        pushed_at_present.push_back(fonts::pushed());
        stacked_at_present.push_back(ImGui::GetCurrentContext()->FontStack.Size);
    });
    const bool first = loop.run_frame();
    const bool second = loop.run_frame();
    ws.set_scr_mgr(nullptr);

    EXPECT_TRUE(first && second);
    EXPECT_EQ(ws.get_font_size(), app_workspace_ns::small);  // the navigation bar's, pushed last
    // Zeros for both frames mean that every push made while drawing was popped before presenting.
    EXPECT_EQ(pushed_at_present, (std::vector<int>{0, 0}));
    EXPECT_EQ(stacked_at_present, (std::vector<int>{0, 0}));
}

TEST_F(frame_loop_events, a_size_that_failed_to_load_pushes_nothing) {
    auto& ws = *app_workspace::get_instance();
    ws.config->font = "missing.ttf";
    EXPECT_EQ(ws.load_font_size(app_workspace_ns::large, 48.0f), 1);
    // The call is bracketed by a frame because ImGui font pushes are made inside one.
    ImGui::NewFrame();
    ws.use_font_size(app_workspace_ns::large);
    EXPECT_EQ(fonts::pushed(), 0);
    EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0);
    ImGui::EndFrame();
}

}  // namespace
