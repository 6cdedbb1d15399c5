#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string_view>

#include "app/config/main_config.h"
#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "db/cli/commands.h"
#include "db/cli/export_selection.h"
#include "db/cli/fhir_export.h"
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

// Today's CSV: one line per stored row.
int write_csv(db_driver& db, const std::vector<export_row>& rows, bool samples, std::ostream& out,
              std::string& reason) {
    out << "id,measurement_number,measurement_part,measuree_id,measurer_id,measuring_start,measuring_end,"
           "measuring_length_us,value_count,x_val_median,x_val_avg,all_val_median,all_val_avg,description";
    if (samples) out << ",samples";
    out << '\n';
    int unreadable = 0;
    for (const export_row& row : rows) {
        measurement m;
        const int read = samples ? db.query_measurement(&m, row.id) : db.query_measurement_without_samples(&m, row.id);
        if (read != db_result::ok) {
            ++unreadable;
            continue;
        }
        // Shortest text that reads back as the same double.
        out << fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{}", m.id, m.measurement_number, m.measurement_part,
                           m.measuree_id, m.measurer_id, time_text(m.measuring_start), time_text(m.measuring_end),
                           m.measuring_length, m.value_count, m.x_val_median, m.x_val_avg, m.all_val_median,
                           m.all_val_avg, text_cell(m.description));
        if (samples) out << ',' << fmt::format("{}", fmt::join(m.values, " "));
        out << '\n';
    }
    if (unreadable > 0) {
        reason = fmt::format("{} measurement row(s) could not be read", unreadable);
        return 1;
    }
    return 0;
}

// The export names people and their measurements: its file is readable by its
// owner only, whatever the umask, and a file someone else owns is not taken over.
class export_file {
public:
    export_file() = default;
    export_file(const export_file&) = delete;
    export_file& operator=(const export_file&) = delete;
    ~export_file() {
        if (fd >= 0) ::close(fd);
    }

    bool open(const std::string& path, std::string& reason) {
        // Not truncated yet: the owner is checked first.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            reason = fmt::format("cannot write {}: {}", path, std::strerror(errno));
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            reason = fmt::format(
                "{} belongs to another user (uid {}); not overwriting it. Remove it or choose another "
                "--output",
                path, st.st_uid);
            return false;
        }
        // A terminal or a pipe keeps its own mode and has nothing to truncate.
        if (S_ISREG(st.st_mode) && (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(fd, 0) != 0)) {
            reason = fmt::format("cannot write {}: {}", path, std::strerror(errno));
            return false;
        }
        return true;
    }

    bool write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    int fd = -1;
};

}  // namespace

int run_export(db_driver& db, const cli_options& o, const main_config& conf, std::string& reason) {
    export_filter filter;
    filter.since = o.since;
    if (!o.user.empty()) {
        user_cont user;
        const int found = db.query_user_data(&user, o.user.c_str(), nullptr, 0);
        if (found == db_result::unexpected_row_count) {
            reason = "there is no user named " + o.user;
            return 1;
        }
        if (found != db_result::ok) {
            reason = "reading the user " + o.user + " failed";
            return 1;
        }
        filter.measuree = static_cast<std::uint32_t>(user.id);
    }
    std::vector<export_row> rows;
    if (query_export_rows(db, filter, rows) != db_result::ok) {
        reason = "listing the measurements failed";
        return 1;
    }
    // The bundle is whole before anything is written: no half export on a failed read.
    nlohmann::ordered_json bundle;
    if (o.format == "fhir" && read_fhir_bundle(db, rows, conf.fhir_identifier_system, bundle, reason) != 0) return 1;

    export_file file;
    if (!o.output.empty() && !file.open(o.output, reason)) return 1;
    std::ostringstream text;
    std::ostream& out = o.output.empty() ? std::cout : text;
    int rv = 0;
    if (o.format == "fhir")
        out << bundle.dump(2) << '\n';
    else
        rv = write_csv(db, rows, o.samples, out, reason);
    out.flush();
    if (!out || (!o.output.empty() && !file.write(text.str()))) {
        reason = "writing the export failed";
        return 1;
    }
    return rv;
}
