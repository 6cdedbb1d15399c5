#pragma once

// The outbox's tables and the statements the queue runs on them. Columns
// carry the names of the database's measurement columns. The statistics may be
// NULL: SQLite stores a NaN as NULL, and NULL reads back as NaN.
namespace outbox_sql {

// The queue's table as the first version made it. The columns added since are
// in `added_columns`, appended to every file that lacks them (a new one too),
// so a file of any version ends up with the same table.
inline constexpr const char* create_table =
    "CREATE TABLE IF NOT EXISTS pending_measurements("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "measurement_number INTEGER NOT NULL, "
    "measurement_part INTEGER NOT NULL, "
    "measuree_id INTEGER NOT NULL, "
    "measurer_id INTEGER NOT NULL, "
    "measuring_length INTEGER NOT NULL, "
    "measuring_start TEXT NOT NULL, "
    "measuring_end TEXT NOT NULL, "
    "description TEXT NOT NULL, "
    "value_length INTEGER NOT NULL, "
    "value_count INTEGER NOT NULL, "
    "m_values BLOB NOT NULL, "
    "x_val_median REAL, "
    "x_val_avg REAL, "
    "all_val_median REAL, "
    "all_val_avg REAL, "
    "insert_key BLOB NOT NULL UNIQUE CHECK (length(insert_key) = 16))";

// The columns of `create_table`: a table of this name without all of them
// belongs to some other program.
inline constexpr const char* base_columns[] = {
    "seq",          "measurement_number", "measurement_part", "measuree_id",
    "measurer_id",  "measuring_length",   "measuring_start",  "measuring_end",
    "description",  "value_length",       "value_count",      "m_values",
    "x_val_median", "x_val_avg",          "all_val_median",   "all_val_avg",
    "insert_key"};

struct added_column {
    const char* name;
    const char* definition;  // as ALTER TABLE ADD COLUMN takes it
};

// An entry made before these existed has no run (an all-zero run key) and no
// refusals.
inline constexpr added_column added_columns[] = {
    {"run_key", "run_key BLOB NOT NULL DEFAULT x'00000000000000000000000000000000' CHECK (length(run_key) = 16)"},
    {"attempts", "attempts INTEGER NOT NULL DEFAULT 0"},
    {"held", "held INTEGER NOT NULL DEFAULT 0"},
    {"last_error", "last_error TEXT NOT NULL DEFAULT ''"}};

// The queue's reads and counts look at held and seq only; without this index
// they would walk every entry's samples to reach the held column behind them.
inline constexpr const char* create_held_index =
    "CREATE INDEX IF NOT EXISTS pending_by_held ON pending_measurements(held, seq)";

// The number the database gave a run, remembered when one of its parts was
// stored so that parts still waiting without a number take the same one.
// stored_at (seconds since the epoch) keeps a run that is still going from
// being forgotten by a process that opens the file meanwhile.
inline constexpr const char* create_run_numbers =
    "CREATE TABLE IF NOT EXISTS run_numbers("
    "run_key BLOB PRIMARY KEY CHECK (length(run_key) = 16), "
    "measuree_id INTEGER NOT NULL, "
    "run_number INTEGER NOT NULL, "
    "stored_at INTEGER NOT NULL) WITHOUT ROWID";

inline constexpr const char* run_numbers_columns[] = {"run_key", "measuree_id", "run_number", "stored_at"};

// Forgets the runs stored before parameter 1 that have no entry left.
inline constexpr const char* prune_run_numbers =
    "DELETE FROM run_numbers WHERE stored_at < ? AND run_key NOT IN (SELECT run_key FROM pending_measurements)";

// Parameters 1 to 20 in the column order of the table. Only a repeated key is
// ignored (no row comes back then); any other refused row is an error.
inline constexpr const char* insert =
    "INSERT INTO pending_measurements(measurement_number, measurement_part, measuree_id, measurer_id, "
    "measuring_length, measuring_start, measuring_end, description, value_length, value_count, m_values, "
    "x_val_median, x_val_avg, all_val_median, all_val_avg, insert_key, run_key, attempts, held, last_error) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(insert_key) DO NOTHING "
    "RETURNING seq";

inline constexpr const char* seq_of_key = "SELECT seq FROM pending_measurements WHERE insert_key = ?";

// Column 0 is seq, then the insert's columns in its order.
inline constexpr const char* oldest =
    "SELECT seq, measurement_number, measurement_part, measuree_id, measurer_id, measuring_length, "
    "measuring_start, measuring_end, description, value_length, value_count, m_values, x_val_median, x_val_avg, "
    "all_val_median, all_val_avg, insert_key, run_key, attempts, held, last_error FROM pending_measurements "
    "WHERE held = 0 ORDER BY seq LIMIT 1";

// As `oldest`, every entry, with NULL for the samples.
inline constexpr const char* list =
    "SELECT seq, measurement_number, measurement_part, measuree_id, measurer_id, measuring_length, "
    "measuring_start, measuring_end, description, value_length, value_count, NULL, x_val_median, x_val_avg, "
    "all_val_median, all_val_avg, insert_key, run_key, attempts, held, last_error FROM pending_measurements "
    "ORDER BY seq";

inline constexpr const char* older_waiting =
    "SELECT EXISTS(SELECT 1 FROM pending_measurements WHERE held = 0 AND seq < ?)";

// Parameters: run key, measuree, number, stored_at.
inline constexpr const char* remember_run =
    "INSERT INTO run_numbers(run_key, measuree_id, run_number, stored_at) VALUES (?, ?, ?, ?) "
    "ON CONFLICT(run_key) DO UPDATE SET measuree_id = excluded.measuree_id, run_number = excluded.run_number, "
    "stored_at = excluded.stored_at";

inline constexpr const char* run_number = "SELECT run_number FROM run_numbers WHERE run_key = ?";

inline constexpr const char* remove = "DELETE FROM pending_measurements WHERE seq = ?";

// An incurable refusal of a waiting entry: parameters seq, error, hold_after.
// The row comes back (held as it is now) only when the entry was waiting.
inline constexpr const char* refuse_incurable =
    "UPDATE pending_measurements SET attempts = attempts + 1, last_error = ?2, held = (attempts + 1 >= ?3) "
    "WHERE seq = ?1 AND held = 0 RETURNING held, attempts, measurement_number, measurement_part, measuree_id";

// Any other refusal: parameters seq, error.
inline constexpr const char* refuse = "UPDATE pending_measurements SET last_error = ?2 WHERE seq = ?1 RETURNING held";

inline constexpr const char* release_held = "UPDATE pending_measurements SET held = 0, attempts = 0 WHERE held <> 0";

// Entries waiting, entries held.
inline constexpr const char* count =
    "SELECT COALESCE(SUM(held = 0), 0), COALESCE(SUM(held <> 0), 0) FROM pending_measurements";

// Every statement above that runs on the tables once they are made, prepared
// at open to check that the file's tables are the outbox's.
inline constexpr const char* queue_statements[] = {
    insert, seq_of_key,       oldest, list,         older_waiting, remember_run,     run_number,
    remove, refuse_incurable, refuse, release_held, count,         prune_run_numbers};

}  // namespace outbox_sql
