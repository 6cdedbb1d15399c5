#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"

// While it lives, records the screens the station asks to rebuild and passes
// every request on to the screen changes set up before it. Workers ask too, so
// the record is kept under a lock.
class recorded_screen_requests final : public screen_changes {
public:
    recorded_screen_requests() : passed_on(app_workspace::get_instance()->screen_requests()) {
        app_workspace::get_instance()->set_screen_changes(this);
    }
    ~recorded_screen_requests() override { app_workspace::get_instance()->set_screen_changes(&passed_on); }
    recorded_screen_requests(const recorded_screen_requests&) = delete;
    recorded_screen_requests& operator=(const recorded_screen_requests&) = delete;

    bool refreshed(screen_id screen) const {
        std::lock_guard<std::mutex> lock(guard);
        return all || refreshes.count(screen) != 0;
    }

    void show_screen(screen_id screen) override { passed_on.show_screen(screen); }
    void show_error(const char* title, const char* description) override { passed_on.show_error(title, description); }
    void refresh(screen_id screen) override {
        {
            std::lock_guard<std::mutex> lock(guard);
            refreshes.insert(screen);
        }
        passed_on.refresh(screen);
    }
    void refresh_all() override {
        {
            std::lock_guard<std::mutex> lock(guard);
            all = true;
        }
        passed_on.refresh_all();
    }
    void clear_history() override { passed_on.clear_history(); }
    void run_on_gui_thread(std::function<void()> task) override { passed_on.run_on_gui_thread(std::move(task)); }

private:
    screen_changes& passed_on;
    mutable std::mutex guard;
    std::set<screen_id> refreshes;
    bool all = false;
};
