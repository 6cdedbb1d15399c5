#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_bars.h"
#include "gui/screen_error.h"
#include "gui/screen_factory.h"

static_assert(screen_number(screen_id::error) == screen_manager::error_screen);
static_assert(screen_number(screen_id::login) == screen_manager::first_screen);

namespace {

// Carries out the screen changes on the screen manager lent to the workspace.
// The GUI thread's requests act at once; those of other threads wait, in the
// order made, for the start of the next frame, so that only the GUI thread
// touches screens and labels, and a result handed over before a rebuild is in
// place when the rebuild runs.
class station_screen_changes final : public screen_changes {
public:
    void set_gui_thread(std::thread::id id) {
        std::lock_guard<std::mutex> lock(mutex);
        gui_thread = id;
    }

    void show_screen(screen_id screen) override {
        carry_out([screen] {
            if (screen_manager* mgr = manager()) mgr->set_selected_screen(screen_number(screen));
        });
    }
    void show_error(const char* title, const char* description) override {
        carry_out([title, description] {
            err_title.set_label(title);
            err_desc.set_label(description);
            if (screen_manager* mgr = manager()) mgr->set_selected_screen(screen_number(screen_id::error));
        });
    }
    // The manager holds a rebuild until the screen is next drawn.
    void refresh(screen_id screen) override {
        carry_out([screen] {
            if (screen_manager* mgr = manager()) mgr->refresh_screen_elements(screen_number(screen));
        });
    }
    void refresh_all() override {
        carry_out([] {
            if (screen_manager* mgr = manager()) mgr->refresh_all_screns();
        });
    }
    void clear_history() override {
        carry_out([] {
            if (screen_manager* mgr = manager()) mgr->clear_previous_screen_stack();
        });
    }
    void run_on_gui_thread(std::function<void()> task) override { carry_out(std::move(task)); }

    // On the GUI thread, before a frame: what other threads asked for.
    void carry_out_held() {
        std::deque<std::function<void()>> requests;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.swap(held);
        }
        for (auto& request : requests) request();
    }

    bool holds_requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return !held.empty();
    }

private:
    static screen_manager* manager() { return app_workspace::get_instance()->get_scr_mgr(); }

    // At once on the GUI thread, or when no screen manager is lent (no frames
    // would come); otherwise kept for the next frame.
    void carry_out(std::function<void()> request) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::this_thread::get_id() != gui_thread && manager()) {
                held.push_back(std::move(request));
                return;
            }
        }
        request();
    }

    std::mutex mutex;
    std::thread::id gui_thread;
    std::deque<std::function<void()>> held;
};

station_screen_changes& changes() {
    static station_screen_changes instance;
    return instance;
}

screen_frame station_frame() {
    screen_frame frame;
    frame.status_bar = render_status_bar;
    frame.nav_bar = render_nav_bar;
    frame.before_frame = [] { changes().carry_out_held(); };
    return frame;
}

}  // namespace

bool screen_requests_waiting() { return changes().holds_requests(); }

std::unique_ptr<screen_manager> make_screen_manager(std::vector<screen_definition> definitions) {
    // The thread that builds the screen manager is the one that draws it.
    changes().set_gui_thread(std::this_thread::get_id());
    app_workspace::get_instance()->set_screen_changes(&changes());
    return std::make_unique<screen_manager>(std::move(definitions), station_frame());
}

std::unique_ptr<screen_manager> make_screen_manager() {
    return make_screen_manager(screen_definitions(app_workspace::get_instance()->is_debug_screens()));
}
