#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class app_workspace;

// While no database server answers at start, tries to connect every
// `interval` on a thread of its own (a connect may take the connect timeout
// for each host), so that frames, the control channel and the error screen
// saying the station waits keep going. The first driver that connects is
// handed to the GUI thread, which installs it and shows the login screen.
class db_waiter {
public:
    // Shows the waiting screen and starts trying.
    explicit db_waiter(app_workspace& ws, std::chrono::milliseconds interval = std::chrono::seconds(3));
    // Stops trying; waits for an attempt in hand.
    ~db_waiter();
    db_waiter(const db_waiter&) = delete;
    db_waiter& operator=(const db_waiter&) = delete;

private:
    void run();

    app_workspace& ws;
    const std::chrono::milliseconds interval;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // under mutex
    std::thread thread;
};
