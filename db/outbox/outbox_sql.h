#pragma once

// The outbox's one table and the statements the queue runs on it. Columns
// carry the names of the database's measurement columns. The statistics may be
// NULL: SQLite stores a NaN as NULL, and NULL reads back as NaN.
namespace outbox_sql {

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

// Parameters 1 to 16 in the column order of the table. Only a repeated key is
// ignored; any other refused row is an error.
inline constexpr const char* insert =
    "INSERT INTO pending_measurements(measurement_number, measurement_part, measuree_id, measurer_id, "
    "measuring_length, measuring_start, measuring_end, description, value_length, value_count, m_values, "
    "x_val_median, x_val_avg, all_val_median, all_val_avg, insert_key) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(insert_key) DO NOTHING";

// Column 0 is seq, then the insert's columns in its order.
inline constexpr const char* oldest =
    "SELECT seq, measurement_number, measurement_part, measuree_id, measurer_id, measuring_length, "
    "measuring_start, measuring_end, description, value_length, value_count, m_values, x_val_median, x_val_avg, "
    "all_val_median, all_val_avg, insert_key FROM pending_measurements ORDER BY seq LIMIT 1";

inline constexpr const char* remove = "DELETE FROM pending_measurements WHERE seq = ?";

inline constexpr const char* highest_number =
    "SELECT MAX(measurement_number) FROM pending_measurements WHERE measuree_id = ?";

inline constexpr const char* count = "SELECT COUNT(*) FROM pending_measurements";

// Every statement above that runs on the table, prepared once at open to
// check that the file's table is the outbox's.
inline constexpr const char* queue_statements[] = {insert, oldest, remove, highest_number, count};

}  // namespace outbox_sql
