/*
 * Keeps retrying the database connection on a background thread while the GUI shows a waiting
 * screen. The constructor shows the screen and starts the thread. run sleeps one interval on the
 * condition variable, then builds a db_driver from the configuration's db settings. The first one
 * that opens is posted to the GUI thread, which installs it and shows login, and the thread ends.
 * The destructor sets stopping under the mutex, wakes the thread and joins it.
 */
#include "app/db_waiter.h"

#include <memory>
#include <utility>

#include "app/dictionary/dictionary.h"
#include "app/logging/module_log.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "db/db_driver.h"

namespace {

inline constexpr module_log waiter_log{"main.cpp"};

}  // namespace

db_waiter::db_waiter(app_workspace& ws_, std::chrono::milliseconds interval_) : ws(ws_), interval(interval_) {
    waiter_log.warn("No database server answers; the station waits for one and tries again every {0} s.",
                    std::chrono::duration_cast<std::chrono::seconds>(interval).count());
    ws.set_err_screen_and_activate(get_localized_text("ERR_DB_WAITING"), get_localized_text("ERR_DB_WAITING_DESC"));
    // Started last, after the waiting screen is shown, so run sees ws and interval already set.
    thread = std::thread([this] { run(); });
}

db_waiter::~db_waiter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so the wait's predicate cannot miss it between its check and its
        // sleep.
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void db_waiter::run() {
    // The settings stay as they are once start-up is over.
    db_driver_conf* settings = &ws.config->db;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // True only when stopping; on timeout it returns false and one attempt follows. The
            // first attempt therefore comes one interval after start.
            if (changed.wait_for(lock, interval, [this] { return stopping; })) return;
        }
        // A lambda that captured the unique_ptr itself could not be copied. The shared_ptr keeps
        // it copyable while the GUI thread moves the driver out.
        auto driver = std::make_shared<std::unique_ptr<db_driver>>(std::make_unique<db_driver>(settings));
        if (!(*driver)->is_open()) continue;
        // Nobody can have logged in without a database, so no run or query
        // uses the driver being replaced.
        ws.run_on_gui_thread([&ws = ws, driver] {
            ws.db = std::move(*driver);
            waiter_log.info("The database answers; the station is ready.");
            ws.screen_requests().clear_history();
            ws.screen_requests().show_screen(screen_id::login);
        });
        return;
    }
}
