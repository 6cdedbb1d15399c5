#pragma once
#include <memory>

struct main_config;
struct app_workspace_state;

// Puts the application workspace back as a test found it. Made in a fixture's
// SetUp (or as a fixture member), it gives the test a configuration of its own,
// as a fresh start has it. Its destructor ends a run the test left going, takes
// back what the test lent the workspace (screen manager, database driver,
// outbox, scale controller, the logged-in user) and what the workspace holds
// on the heap for the screens, then puts the saved state and configuration
// back, each as one value.
class workspace_guard {
public:
    workspace_guard();
    ~workspace_guard();
    workspace_guard(const workspace_guard&) = delete;
    workspace_guard& operator=(const workspace_guard&) = delete;

private:
    std::unique_ptr<app_workspace_state> saved_state;
    std::unique_ptr<main_config> saved_config;
};
