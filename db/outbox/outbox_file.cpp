#include "db/outbox/outbox_file.h"

#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "db/outbox/outbox_log.h"
#include "db/outbox/outbox_sql.h"

namespace {

// Long enough to wait out another connection's checkpoint, short enough not to
// hold up a worker that is handing over a measurement.
constexpr int busy_timeout_ms = 2000;

enum class verdict { sound, corrupt, unusable };

struct attempt {
    sqlite_handle db;
    verdict outcome = verdict::sound;
    std::string reason;
    std::size_t pending = 0;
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
    if (failed(a, sqlite_run(raw, outbox_sql::create_table), "creating its table")) return a;
    for (const char* sql : outbox_sql::queue_statements) {
        const sqlite_statement st(raw, sql);
        // A table of the same name with other columns: some other file.
        if ((st.status() & 0xff) == SQLITE_ERROR) {
            a.outcome = verdict::corrupt;
            a.reason = fmt::format("its table does not fit: {}", sqlite3_errmsg(raw));
            return a;
        }
        if (failed(a, st.status(), "preparing its statements")) return a;
    }
    if (failed(a, sqlite_first_text(raw, "PRAGMA journal_mode=WAL", answer), "journal mode")) return a;
    if (answer != "wal") {
        a.outcome = verdict::unusable;
        a.reason = fmt::format("journal mode is \"{}\", not \"wal\"", answer);
        return a;
    }
    if (failed(a, sqlite_run(raw, "PRAGMA synchronous=FULL"), "synchronous mode")) return a;

    sqlite_statement count(raw, outbox_sql::count);
    const int counted = count.step();
    if (counted != SQLITE_ROW) {
        failed(a, counted, "counting its entries");
        return a;
    }
    a.pending = static_cast<std::size_t>(count.column_int(0));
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
    }
    if (a.outcome != verdict::sound)
        throw std::runtime_error(fmt::format("Cannot open the measurement outbox {}: {}", path, a.reason));
    outbox_log.info("Opened the outbox {}; {} measurement(s) waiting.", path, a.pending);
    return {std::move(a.db), a.pending};
}
