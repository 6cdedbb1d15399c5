#pragma once
#include <cstddef>
#include <string>

#include "db/outbox/sqlite_statement.h"

// An outbox file open and ready for the queue's statements.
struct opened_outbox {
    sqlite_handle db;
    std::size_t pending = 0;  // entries found in it
};

// Opens (or creates) the outbox file at `path`: checked, its table made, WAL
// with synchronous=FULL. A file that is not a sound outbox is moved aside with
// its -wal and -shm files (logged at error level) and an empty one is made.
// Throws std::runtime_error when no outbox can be opened there.
opened_outbox open_outbox_file(const std::string& path);
