/*
 * Reads the selected rows, gathers the rows sharing a (measuree, measurement number) into one
 * group, joins groups of several parts into a single record, reads each user those records name
 * once, and passes everything to build_fhir_bundle. Every read happens before the bundle is built,
 * so a failure returns 1 with the reason and leaves `bundle` as it was.
 */
#include "db/cli/fhir_export.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "db/cli/fhir/fhir_bundle.h"
#include "db/cli/fhir/joined_measurement.h"
#include "db/db_driver.h"
#include "db/db_result.h"

namespace {

// Two lookups: the id gives the username, and the username gives the full user record.
int read_person(db_driver& db, std::uint32_t id, fhir_person& person, std::string& reason) {
    std::string username;
    user_cont user;
    if (db.query_username(username, id) != db_result::ok ||
        db.query_user_data(&user, username.c_str(), nullptr, 0) != db_result::ok) {
        reason = fmt::format("user {} named by a measurement cannot be read", id);
        return 1;
    }
    person.username = user.username;
    person.name = user.name;
    person.lastname = user.lastname;
    // A day of month of 0 is taken as no stored birth date, since a real date has a day from 1 to
    // 31.
    if (user.date_of_birth.tm_mday != 0) person.birth_date = user.date_of_birth;
    return 0;
}

}  // namespace

int read_fhir_bundle(db_driver& db, const std::vector<export_row>& rows, const std::string& identifier_system,
                     nlohmann::ordered_json& bundle, std::string& reason) {
    // One group per measurement, in the order of its first row.
    std::vector<std::vector<measurement>> groups;
    // The map only finds a row's group; `groups` keeps the order in which each measurement's first
    // row arrived, ascending id as query_export_rows returns them.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> group_of;  // (measuree, number) -> group
    for (const export_row& row : rows) {
        measurement m;
        // Only the joined parts need their samples; a single one has its median stored.
        const int read =
            row.parts > 1 ? db.query_measurement(&m, row.id) : db.query_measurement_without_samples(&m, row.id);
        if (read != db_result::ok) {
            reason = fmt::format("measurement row {} cannot be read", row.id);
            return 1;
        }
        const auto key = std::make_pair(m.measuree_id, m.measurement_number);
        const auto found = group_of.find(key);
        if (found == group_of.end()) {
            group_of.emplace(key, groups.size());
            groups.emplace_back();
            groups.back().push_back(std::move(m));
        } else {
            groups[found->second].push_back(std::move(m));
        }
    }

    std::vector<measurement> records;
    std::map<std::uint32_t, fhir_person> people;
    for (std::vector<measurement>& parts : groups) {
        // A single row is moved as it is; several rows go to join_continuous_parts, which sorts
        // them by part before joining.
        records.push_back(parts.size() > 1 ? join_continuous_parts(std::move(parts)) : std::move(parts.front()));
        for (std::uint32_t id : {records.back().measuree_id, records.back().measurer_id})
            if (!people.count(id) && read_person(db, id, people[id], reason) != 0) return 1;
    }
    bundle = build_fhir_bundle(records, people, identifier_system);
    return 0;
}
