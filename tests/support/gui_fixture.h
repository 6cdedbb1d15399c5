#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/gui_test_host.h"
#include "tests/support/workspace_guard.h"

// Fixtures of the tests that draw on SDL's offscreen driver, in two pieces that
// stack on any fixture (`Base`: testing::Test, or db_test for the database).

// The station's window, GL and GUI contexts, made once per test suite and
// shared by its tests.
template <typename Base = testing::Test>
class offscreen_window : public Base {
protected:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        host = new gui_test_host();
    }
    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
        Base::TearDownTestSuite();
    }

    // Nothing focused or being edited, as when a screen is first shown.
    static void forget_focus() {
        ImGui::ClearActiveID();
        ImGui::GetCurrentContext()->NavId = 0;
    }

    inline static gui_test_host* host = nullptr;
};

// The window above with the workspace put back after each test and the
// station's screens, in a screen manager the test makes when its workspace is
// ready (screens are built from the workspace when the manager is made).
template <typename Base = testing::Test>
class offscreen_screens : public offscreen_window<Base> {
protected:
    void SetUp() override {
        restore.emplace();
        Base::SetUp();
    }
    void TearDown() override {
        restore.reset();
        Base::TearDown();
    }

    // Makes the screen manager (the station's screens, or `definitions`) and lends it to the workspace.
    void use_screens() {
        app_workspace::get_instance()->set_scr_mgr(nullptr);
        lend(make_screen_manager());
    }
    void use_screens(std::vector<screen_definition> definitions) {
        app_workspace::get_instance()->set_scr_mgr(nullptr);
        lend(make_screen_manager(std::move(definitions)));
    }
    // One frame of the shown screen, as the frame loop draws it.
    void draw() {
        this->host->frame([this] { mgr->render_active_screen(); });
        app_workspace::get_instance()->pop_pushed_fonts();
    }
    // `key` down in one frame and up in the next, on the shown screen.
    void press(SDL_Scancode key) {
        this->host->press(key, [this] { mgr->render_active_screen(); });
        app_workspace::get_instance()->pop_pushed_fonts();
    }
    // Screen n selected, built anew from the workspace and drawn once.
    void show(std::uint8_t n) {
        mgr->set_selected_screen(n);
        mgr->refresh_screen_elements(n);
        draw();
    }
    // A user logged in without the database: `username` with `role`.
    static void log_in_as(const char* username, std::uint8_t role) {
        auto* user = new user_cont();
        user->username = username;
        user->role = role;
        auto& ws = *app_workspace::get_instance();
        ws.userspace = std::make_unique<user_workspace>(user);
        ws.user_logged = true;
    }

    std::unique_ptr<screen_manager> mgr;
    std::optional<workspace_guard> restore;

private:
    void lend(std::unique_ptr<screen_manager> made) {
        mgr = std::move(made);
        app_workspace::get_instance()->set_scr_mgr(mgr.get());
    }
};
