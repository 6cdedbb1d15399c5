#include "db/outbox/outbox_salvage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "db/outbox/outbox_log.h"
#include "db/outbox/outbox_sql.h"

namespace {

// The columns the insert takes, in its order; a file of an older version
// lacks the later ones and gives what an entry of that version had.
struct source_column {
    const char* name;
    const char* when_missing;  // nullptr: every version has it
};

constexpr source_column insert_columns[] = {{"measurement_number", nullptr},
                                            {"measurement_part", nullptr},
                                            {"measuree_id", nullptr},
                                            {"measurer_id", nullptr},
                                            {"measuring_length", nullptr},
                                            {"measuring_start", nullptr},
                                            {"measuring_end", nullptr},
                                            {"description", nullptr},
                                            {"value_length", nullptr},
                                            {"value_count", nullptr},
                                            {"m_values", nullptr},
                                            {"x_val_median", nullptr},
                                            {"x_val_avg", nullptr},
                                            {"all_val_median", nullptr},
                                            {"all_val_avg", nullptr},
                                            {"insert_key", nullptr},
                                            {"run_key", "zeroblob(16)"},
                                            {"attempts", "0"},
                                            {"held", "0"},
                                            {"last_error", "''"}};
constexpr int insert_column_count = static_cast<int>(std::size(insert_columns));

bool has(const std::vector<std::string>& columns, const char* name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// The query for one entry by seq. NOT INDEXED: only the table's own tree is
// trusted, an index may be what is damaged.
std::string read_one(const std::vector<std::string>& columns) {
    std::string sql = "SELECT ";
    for (const source_column& c : insert_columns) {
        if (&c != insert_columns) sql += ", ";
        sql += c.when_missing && !has(columns, c.name) ? c.when_missing : c.name;
    }
    return sql + " FROM pending_measurements NOT INDEXED WHERE seq = ?";
}

// Appends the seqs of the table, walking its tree in `order`; false when the
// walk broke off on a damaged page.
bool list_seqs(sqlite3* db, const char* order, std::vector<std::int64_t>& seqs) {
    const std::string sql = fmt::format("SELECT seq FROM pending_measurements NOT INDEXED ORDER BY seq {}", order);
    sqlite_statement st(db, sql.c_str());
    int rv = st.step();
    for (; rv == SQLITE_ROW; rv = st.step()) seqs.push_back(st.column_int(0));
    return rv == SQLITE_DONE;
}

// "file:" URI of `path`, every byte outside the unreserved ones escaped.
std::string file_uri(const std::string& path) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).string();
    std::string uri = "file://";
    for (const char c : error ? path : absolute) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri += c;
        else
            uri += fmt::format("%{:02X}", byte);
    }
    return uri;
}

// Read-only. Without a -wal beside it, the file is all there is and is opened
// as immutable: no locks, and no -wal or -shm made beside it.
sqlite_handle open_read_only(const std::string& path) {
    std::error_code error;
    const bool has_wal = std::filesystem::exists(path + "-wal", error);
    const std::string uri = file_uri(path) + (has_wal ? "?mode=ro" : "?mode=ro&immutable=1");
    sqlite3* raw = nullptr;
    const int rv = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite_handle db(raw);
    if (rv != SQLITE_OK) {
        outbox_log.error("fnc: salvage. Cannot open {} to read: {}", path,
                         raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rv));
        db.reset();
    }
    return db;
}

}  // namespace

salvage_result salvage_entries(const std::string& damaged, sqlite3* into) {
    salvage_result result;
    sqlite_handle from = open_read_only(damaged);
    if (!from) {
        result.listed_all = false;
        return result;
    }
    std::vector<std::string> columns;
    if (sqlite_table_columns(from.get(), "pending_measurements", columns) != SQLITE_OK) {
        result.listed_all = false;
        return result;
    }
    for (const char* name : outbox_sql::base_columns)
        if (!has(columns, name)) return result;

    // Walked from both ends, a tree broken in the middle still gives the
    // entries on either side of the break.
    std::vector<std::int64_t> seqs;
    if (!list_seqs(from.get(), "ASC", seqs)) {
        result.listed_all = false;
        list_seqs(from.get(), "DESC", seqs);
        std::sort(seqs.begin(), seqs.end());
        seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    }
    if (seqs.empty()) return result;

    const std::string read_sql = read_one(columns);
    sqlite_transaction copy(into);
    if (copy.status() != SQLITE_OK) {
        outbox_log.error("fnc: salvage. Cannot write to the new outbox: {}", sqlite3_errmsg(into));
        result.lost = seqs.size();
        return result;
    }
    for (const std::int64_t seq : seqs) {
        sqlite_statement row(from.get(), read_sql.c_str());
        row.bind_int(1, seq);
        int rv = row.step();
        if (rv != SQLITE_ROW) {
            outbox_log.warn("fnc: salvage. Entry {} of {} cannot be read: {}", seq, damaged,
                            sqlite3_errmsg(from.get()));
            ++result.lost;
            continue;
        }
        sqlite_statement put(into, outbox_sql::insert);
        for (int i = 0; i < insert_column_count; ++i) put.bind_column(i + 1, row, i);
        rv = put.step();
        while (rv == SQLITE_ROW) rv = put.step();
        if (rv != SQLITE_DONE) {
            outbox_log.warn("fnc: salvage. Entry {} of {} does not fit the new outbox: {}", seq, damaged,
                            sqlite3_errmsg(into));
            ++result.lost;
            continue;
        }
        // A key met twice (a damaged unique index lets that pass) is one entry.
        ++result.saved;
    }
    if (copy.commit() != SQLITE_OK) {
        outbox_log.error("fnc: salvage. Cannot keep the entries copied into the new outbox: {}", sqlite3_errmsg(into));
        result.lost += result.saved;
        result.saved = 0;
    }
    return result;
}
