#pragma once
#include <memory>

struct main_config;

// Puts the application workspace back as a test found it. Made in a fixture's
// SetUp (or as a fixture member), it gives the test a configuration of its own,
// as a fresh start has it. Its destructor logs everybody off, takes back the
// screen manager, the database driver and the scale controller the test lent,
// clears the run and refresh flags and the keypad delay test, and puts the
// configuration it found back. One guard instead of restoring field by field.
class workspace_guard {
public:
    workspace_guard();
    ~workspace_guard();
    workspace_guard(const workspace_guard&) = delete;
    workspace_guard& operator=(const workspace_guard&) = delete;

private:
    std::unique_ptr<main_config> saved_config;
};
