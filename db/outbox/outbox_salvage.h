#pragma once
#include <cstddef>
#include <string>

#include "db/outbox/sqlite_statement.h"

struct salvage_result {
    std::size_t saved = 0;   // entries copied
    std::size_t lost = 0;    // entries listed that could not be read or copied
    bool listed_all = true;  // false when the list of entries broke off: more may be lost
};

// Copies every entry still readable in the outbox file `damaged` into the
// outbox `into`, oldest first, with its keys, number, refusals and samples as
// they are stored (the seq is the new outbox's). `damaged` is opened read-only
// and left as it is; a file without an outbox table has nothing to save.
salvage_result salvage_entries(const std::string& damaged, sqlite3* into);
