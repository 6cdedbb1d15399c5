#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string_view>

#include "app/records/measurement.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"

namespace {

// A cell of text people typed. A spreadsheet runs a cell beginning with
// = + - @ (or tab or carriage return before one) as a formula, so such a cell
// gets a leading ' that makes it text; then the cell is quoted where CSV needs it.
std::string text_cell(const std::string& text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string time_text(const tm& time) {
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time);
    return text;
}

}  // namespace

int run_export(db_driver& db, const cli_options& o, std::string& reason) {
    std::ofstream file;
    if (!o.output.empty()) {
        file.open(o.output, std::ios::out | std::ios::trunc);
        if (!file) {
            reason = "cannot write " + o.output;
            return 1;
        }
    }
    std::ostream& out = o.output.empty() ? std::cout : file;

    std::vector<unsigned long> ids;
    if (db.query_measurement_ids(ids) != db_result::ok) {
        reason = "listing the measurements failed";
        return 1;
    }
    out << "id,measurement_number,measurement_part,measuree_id,measurer_id,measuring_start,measuring_end,"
           "measuring_length_us,value_count,x_val_median,x_val_avg,all_val_median,all_val_avg,description";
    if (o.samples) out << ",samples";
    out << '\n';
    int unreadable = 0;
    for (unsigned long id : ids) {
        measurement m;
        const int read = o.samples ? db.query_measurement(&m, id) : db.query_measurement_without_samples(&m, id);
        if (read != db_result::ok) {
            ++unreadable;
            continue;
        }
        // Shortest text that reads back as the same double.
        out << fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{}", m.id, m.measurement_number, m.measurement_part,
                           m.measuree_id, m.measurer_id, time_text(m.measuring_start), time_text(m.measuring_end),
                           m.measuring_length, m.value_count, m.x_val_median, m.x_val_avg, m.all_val_median,
                           m.all_val_avg, text_cell(m.description));
        if (o.samples) out << ',' << fmt::format("{}", fmt::join(m.values, " "));
        out << '\n';
    }
    out.flush();
    if (!out) {
        reason = "writing the export failed";
        return 1;
    }
    if (unreadable > 0) {
        reason = fmt::format("{} measurement row(s) could not be read", unreadable);
        return 1;
    }
    return 0;
}
