#include "db/outbox/outbox_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "db/outbox/outbox_log.h"
#include "db/outbox/outbox_salvage.h"
#include "db/outbox/outbox_sql.h"

namespace {

// Long enough to wait out another connection's checkpoint, short enough not to
// hold up a worker that is handing over a measurement.
constexpr int busy_timeout_ms = 2000;

// Run numbers older than this with no entry left are forgotten at open. A
// day outlasts any run that could still be going in another process.
constexpr std::time_t run_number_kept_s = 24 * 60 * 60;

enum class verdict { sound, corrupt, unusable };

struct attempt {
    sqlite_handle db;
    verdict outcome = verdict::sound;
    std::string reason;
    std::size_t waiting = 0;
    std::size_t held = 0;
};

bool means_corrupt(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool failed(attempt& a, int code, const char* what) {
    if (code == SQLITE_OK) return false;
    a.outcome = means_corrupt(code) ? verdict::corrupt : verdict::unusable;
    a.reason = fmt::format("{}: {}", what, a.db ? sqlite3_errmsg(a.db.get()) : sqlite3_errstr(code));
    return true;
}

// The check's report on one line, cut short: a damaged file lists every page.
std::string first_lines(const std::string& report) {
    constexpr std::size_t longest = 160;
    std::string line;
    for (const char c : report) {
        if (line.size() >= longest) return line + "...";
        if (c == '\n')
            line += "; ";
        else
            line += c;
    }
    return line;
}

template <std::size_t n>
const char* first_missing(const std::vector<std::string>& columns, const char* const (&wanted)[n]) {
    for (const char* name : wanted)
        if (std::find(columns.begin(), columns.end(), name) == columns.end()) return name;
    return nullptr;
}

// A table of one of the outbox's names that lacks a column the outbox made
// belongs to some other program; `misfit` says which. Only reads.
int check_tables_fit(sqlite3* db, std::string& misfit) {
    std::vector<std::string> columns;
    if (const int rv = sqlite_table_columns(db, "pending_measurements", columns); rv != SQLITE_OK) return rv;
    if (const char* missing = first_missing(columns, outbox_sql::base_columns); missing && !columns.empty()) {
        misfit = fmt::format("pending_measurements has no column {}", missing);
        return SQLITE_OK;
    }
    if (const int rv = sqlite_table_columns(db, "run_numbers", columns); rv != SQLITE_OK) return rv;
    if (const char* missing = first_missing(columns, outbox_sql::run_numbers_columns); missing && !columns.empty())
        misfit = fmt::format("run_numbers has no column {}", missing);
    return SQLITE_OK;
}

// Makes the tables, or adds what a file of an older version lacks, and forgets
// the numbers of runs long stored. One transaction, so two processes opening
// an older file at once do not both add its columns.
int make_tables(sqlite3* db) {
    sqlite_transaction change(db);
    if (change.status() != SQLITE_OK) return change.status();
    for (const char* sql : {outbox_sql::create_table, outbox_sql::create_run_numbers})
        if (const int rv = sqlite_run(db, sql); rv != SQLITE_OK) return rv;
    std::vector<std::string> columns;
    if (const int rv = sqlite_table_columns(db, "pending_measurements", columns); rv != SQLITE_OK) return rv;
    for (const auto& added : outbox_sql::added_columns) {
        if (std::find(columns.begin(), columns.end(), added.name) != columns.end()) continue;
        const std::string sql = fmt::format("ALTER TABLE pending_measurements ADD COLUMN {}", added.definition);
        if (const int rv = sqlite_run(db, sql.c_str()); rv != SQLITE_OK) return rv;
    }
    if (const int rv = sqlite_run(db, outbox_sql::create_held_index); rv != SQLITE_OK) return rv;
    sqlite_statement prune(db, outbox_sql::prune_run_numbers);
    prune.bind_int(1, std::time(nullptr) - run_number_kept_s);
    if (const int rv = prune.step(); rv != SQLITE_DONE) return rv;
    return change.commit();
}

// The checks come before anything is written, so a file moved aside keeps the
// bytes it was found with.
attempt try_open(const std::string& path) {
    attempt a;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    a.db.reset(raw);
    if (failed(a, opened, "open")) return a;
    sqlite3_busy_timeout(raw, busy_timeout_ms);

    std::string answer;
    if (failed(a, sqlite_first_text(raw, "PRAGMA quick_check", answer), "integrity check")) return a;
    if (answer != "ok") {
        a.outcome = verdict::corrupt;
        a.reason = "integrity check: " + first_lines(answer);
        return a;
    }
    std::string misfit;
    if (failed(a, check_tables_fit(raw, misfit), "reading its tables")) return a;
    if (!misfit.empty()) {
        a.outcome = verdict::corrupt;
        a.reason = "its table does not fit: " + misfit;
        return a;
    }
    if (failed(a, sqlite_first_text(raw, "PRAGMA journal_mode=WAL", answer), "journal mode")) return a;
    if (answer != "wal") {
        a.outcome = verdict::unusable;
        a.reason = fmt::format("journal mode is \"{}\", not \"wal\"", answer);
        return a;
    }
    if (failed(a, sqlite_run(raw, "PRAGMA synchronous=FULL"), "synchronous mode")) return a;
    if (failed(a, make_tables(raw), "making its tables")) return a;
    for (const char* sql : outbox_sql::queue_statements) {
        const sqlite_statement st(raw, sql);
        // A table with the outbox's columns and others that clash with them.
        if ((st.status() & 0xff) == SQLITE_ERROR) {
            a.outcome = verdict::corrupt;
            a.reason = fmt::format("its table does not fit: {}", sqlite3_errmsg(raw));
            return a;
        }
        if (failed(a, st.status(), "preparing its statements")) return a;
    }
    failed(a, count_entries(raw, a.waiting, a.held), "counting its entries");
    return a;
}

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

void rename_or_throw(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
        throw std::runtime_error(fmt::format("Cannot move the corrupt outbox file {} aside to {}: {}", from.string(),
                                             to.string(), error.message()));
}

// Renames the file with its -wal and -shm files to "<path>.corrupt-<UTC time>"
// (plus "-wal"/"-shm"); returns the new path. The side files go first: a stale
// -wal beside a fresh file would be read as part of it.
std::string move_aside(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string base = path + ".corrupt-" + utc_stamp();
    std::string target = base;
    std::error_code error;
    for (int n = 2; fs::exists(target, error); ++n) target = base + "-" + std::to_string(n);
    for (const char* side : {"-wal", "-shm"})
        if (fs::exists(path + side, error)) rename_or_throw(path + side, target + side);
    rename_or_throw(path, target);
    return target;
}

}  // namespace

opened_outbox open_outbox_file(const std::string& path) {
    attempt a = try_open(path);
    if (a.outcome == verdict::corrupt) {
        a.db.reset();
        const std::string aside = move_aside(path);
        outbox_log.error("The outbox {} is corrupt ({}); moved aside to {}, starting with an empty one.", path,
                         a.reason, aside);
        a = try_open(path);
        if (a.outcome == verdict::sound) {
            const salvage_result saved = salvage_entries(aside, a.db.get());
            outbox_log.error("Saved {} entries of the corrupt outbox {} into the new one, {} lost{}.", saved.saved,
                             aside, saved.lost,
                             saved.listed_all ? "" : "; its list of entries broke off, so it may have held more");
            failed(a, count_entries(a.db.get(), a.waiting, a.held), "counting its entries");
        }
    }
    if (a.outcome != verdict::sound)
        throw std::runtime_error(fmt::format("Cannot open the measurement outbox {}: {}", path, a.reason));
    outbox_log.info("Opened the outbox {}; {} measurement(s) waiting, {} held.", path, a.waiting, a.held);
    return {std::move(a.db), a.waiting, a.held};
}

int count_entries(sqlite3* db, std::size_t& waiting, std::size_t& held) {
    sqlite_statement count(db, outbox_sql::count);
    const int rv = count.step();
    if (rv != SQLITE_ROW) return rv;
    waiting = static_cast<std::size_t>(count.column_int(0));
    held = static_cast<std::size_t>(count.column_int(1));
    return SQLITE_OK;
}
