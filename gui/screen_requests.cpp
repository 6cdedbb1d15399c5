#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screens.h"

namespace {

// Carries out the workspace's screen changes on the screen manager it was lent.
class station_screen_changes final : public screen_changes {
public:
    void show_error(const char* title, const char* description) override {
        err_title.set_label(title);
        err_desc.set_label(description);
        if (screen_manager* mgr = app_workspace::get_instance()->get_scr_mgr()) mgr->set_selected_screen(0);
    }
    void refresh_all() override {
        if (screen_manager* mgr = app_workspace::get_instance()->get_scr_mgr()) mgr->refresh_all_screns();
    }
    void clear_history() override {
        if (screen_manager* mgr = app_workspace::get_instance()->get_scr_mgr()) mgr->clear_previous_screen_stack();
    }
};

screen_frame station_frame() {
    screen_frame frame;
    frame.status_bar = render_status_bar;
    frame.nav_bar = render_nav_bar;
    frame.take_refresh_request = [] { return app_workspace::get_instance()->refresh_screen.exchange(false); };
    return frame;
}

}  // namespace

std::unique_ptr<screen_manager> make_screen_manager(std::vector<screen_definition> definitions) {
    static station_screen_changes changes;
    app_workspace::get_instance()->set_screen_changes(&changes);
    return std::make_unique<screen_manager>(std::move(definitions), station_frame());
}

std::unique_ptr<screen_manager> make_screen_manager() {
    return make_screen_manager(screen_definitions(app_workspace::get_instance()->is_debug_screens()));
}
