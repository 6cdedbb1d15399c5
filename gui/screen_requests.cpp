#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screens.h"

namespace {

// Carries out the workspace's screen changes on the screen manager it was
// lent. The GUI thread's requests act at once; those of worker threads wait
// for the next frame, so that only the GUI thread touches screens and labels.
class station_screen_changes final : public screen_changes {
public:
    void set_gui_thread(std::thread::id id) {
        std::lock_guard<std::mutex> lock(mutex);
        gui_thread = id;
    }

    void show_error(const char* title, const char* description) override {
        if (held([&] { held_error.emplace(title, description); })) return;
        show_error_now(title, description);
    }
    void refresh_all() override {
        if (held([&] { held_all = true; })) return;
        if (screen_manager* mgr = manager()) mgr->refresh_all_screns();
    }
    void refresh(std::uint8_t n) override {
        if (held([&] { held_screens.insert(n); })) return;
        if (screen_manager* mgr = manager()) mgr->refresh_screen_elements(n);
    }
    void clear_history() override {
        if (held([&] { held_clear_history = true; })) return;
        if (screen_manager* mgr = manager()) mgr->clear_previous_screen_stack();
    }
    void run_on_gui_thread(std::function<void()> task) override {
        if (held([&] { held_tasks.push_back(std::move(task)); })) return;
        task();
    }

    // On the GUI thread, before a frame: what worker threads asked for, in a fixed order.
    void carry_out_held() {
        std::optional<std::pair<const char*, const char*>> error;
        std::set<std::uint8_t> rebuilds;
        std::vector<std::function<void()>> tasks;
        bool all = false, clear = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.swap(held_tasks);
            error.swap(held_error);
            rebuilds.swap(held_screens);
            std::swap(all, held_all);
            std::swap(clear, held_clear_history);
        }
        // Results first, so that the rebuilds below already show them.
        for (auto& task : tasks) task();
        screen_manager* mgr = manager();
        if (!mgr) return;
        if (all) mgr->refresh_all_screns();
        for (const std::uint8_t n : rebuilds) mgr->refresh_screen_elements(n);
        if (clear) mgr->clear_previous_screen_stack();
        if (error) show_error_now(error->first, error->second);
    }

private:
    static screen_manager* manager() { return app_workspace::get_instance()->get_scr_mgr(); }

    static void show_error_now(const char* title, const char* description) {
        err_title.set_label(title);
        err_desc.set_label(description);
        if (screen_manager* mgr = manager()) mgr->set_selected_screen(0);
    }

    // Keeps the request for the GUI thread when called from another while a
    // screen manager is lent (so frames will come); true when kept.
    template <typename Keep>
    bool held(Keep keep) {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::this_thread::get_id() == gui_thread || !manager()) return false;
        keep();
        return true;
    }

    std::mutex mutex;
    std::thread::id gui_thread;
    std::optional<std::pair<const char*, const char*>> held_error;
    std::set<std::uint8_t> held_screens;
    bool held_all = false;
    bool held_clear_history = false;
    std::vector<std::function<void()>> held_tasks;
};

station_screen_changes& changes() {
    static station_screen_changes instance;
    return instance;
}

screen_frame station_frame() {
    screen_frame frame;
    frame.status_bar = render_status_bar;
    frame.nav_bar = render_nav_bar;
    frame.take_refresh_request = [] {
        changes().carry_out_held();
        return app_workspace::get_instance()->refresh_screen.exchange(false);
    };
    return frame;
}

}  // namespace

std::unique_ptr<screen_manager> make_screen_manager(std::vector<screen_definition> definitions) {
    // The thread that builds the screen manager is the one that draws it.
    changes().set_gui_thread(std::this_thread::get_id());
    app_workspace::get_instance()->set_screen_changes(&changes());
    return std::make_unique<screen_manager>(std::move(definitions), station_frame());
}

std::unique_ptr<screen_manager> make_screen_manager() {
    return make_screen_manager(screen_definitions(app_workspace::get_instance()->is_debug_screens()));
}
