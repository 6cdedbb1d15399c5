#pragma once
#include "measuring/operations/run_store.h"

class run_context;

// An operation's run flags from its start to its end, whichever way it ends.
class run_lifecycle {
public:
    explicit run_lifecycle(const run_context& ctx) : ctx(ctx) {}

    // Sets the run flags for the context's operation starting, forgets the
    // previous live view and asks for screens 2 and 6 anew.
    void begin() const;
    // An exception ended the operation: logs it, stops the scale and shows the scale error.
    void fail(const char* what) const;
    // Clears the run flags, forgets the live view and asks for screens 2 and 6
    // anew: the last step of every operation, however it ends.
    void end() const;

private:
    const run_context& ctx;
};

// The error screen for a record that did not reach the database: kept in the outbox, or lost.
void show_unstored_error(const run_context& ctx, store_outcome outcome);
