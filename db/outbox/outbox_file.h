#pragma once
#include <cstddef>
#include <string>

#include "db/outbox/sqlite_statement.h"

// An outbox file open and ready for the queue's statements.
struct opened_outbox {
    sqlite_handle db;
    std::size_t waiting = 0;  // entries found in it that are not held
    std::size_t held = 0;     // entries found in it that are held
};

// Opens (or creates) the outbox file at `path`: checked, its tables made or
// brought up to date, WAL with synchronous=FULL. A file that is not a sound
// outbox is moved aside with its -wal and -shm files (logged at error level),
// an empty one is made, and the entries still readable in the moved file are
// copied into it. Throws std::runtime_error when no outbox can be opened there.
opened_outbox open_outbox_file(const std::string& path);

// Counts the entries waiting and held; SQLITE_OK or the error (the counts
// untouched).
int count_entries(sqlite3* db, std::size_t& waiting, std::size_t& held);
