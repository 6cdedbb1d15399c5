#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Central European time with its summer time, spelled out so that the test
// needs no zone database: summer time runs from 02:00 on the last Sunday of
// March (2026-03-29) to 03:00 on the last Sunday of October.
const char* const station_zone = "CET-1CEST,M3.5.0,M10.5.0/3";
const char* const identifier_system = "urn:test-clinic:staff-and-patients";

// Samples as the m_values blob stores them: little-endian binary64, as an SQL literal.
std::string samples_literal(const std::vector<double>& values) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "X'";
    for (double v : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int byte = 0; byte < 8; ++byte) {
            const unsigned b = (bits >> (8 * byte)) & 0xFF;
            hex += digits[b >> 4];
            hex += digits[b & 0xF];
        }
    }
    return hex + "'";
}

// Users: 1 nurse (employee, also weighs herself), 2 anna and 3 bart
// (patients), 4 olek (employee). Rows by id:
//   1 anna  #1 single      2026-01-15 08:03:55 (winter time), by nurse, median 70123.4 g
//   2 anna  #2 part 1 of 3 2026-07-10 10:00:00 (summer time), by nurse
//   3 anna  #2 part 3      stored before part 2: its end is the measurement's end
//   4 anna  #2 part 2
//   5 bart  #1 single      2026-06-30 23:59:59, by olek
//   6 bart  #2 part 1 of 2 2026-06-30 23:59:30, across midnight, by olek
//   7 bart  #2 part 2      2026-07-01 00:00:20
//   8 bart  #3 single      2026-07-01 00:00:00 sharp, by olek
//   9 nurse #1 single      2026-03-29 01:30:00 to 03:30:00, across the switch to summer time
class station_db_fhir_export : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        conf = dir.write("station.conf", "[general]\nfhir_identifier_system = " + std::string(identifier_system) +
                                             "\n[database]\nhost = " + settings.host +
                                             "\nport = " + std::to_string(settings.port) + "\nuser = " + settings.user +
                                             "\npassword = " + settings.password + "\ndatabase = " + settings.database +
                                             "\n");
        exec(
            "INSERT INTO vg_users(id, role, username, password, name, lastname, date_of_birth) VALUES "
            "(1, 1, 'nurse', 'pw', 'Nina', 'Nowicka', '1985-02-03'), "
            "(2, 0, 'anna', 'pw', 'Anna', 'Kowalska', '1990-05-17'), "
            "(3, 0, 'bart', 'pw', 'Bartosz', 'Nowak', '1978-11-30'), "
            "(4, 1, 'olek', 'pw', 'Aleksander', 'Wolski', '1982-08-09')");
        add_row(1, 1, 2, 1, "2026-01-15 08:03:55", "2026-01-15 08:04:05", {70000, 70123.4, 70200}, 70123.4);
        add_row(2, 2, 2, 1, "2026-07-10 10:00:00", "2026-07-10 10:01:00", {71000, 71010, 71020}, 71010);
        add_row(3, 2, 2, 3, "2026-07-10 10:02:00", "2026-07-10 10:02:30", {70900}, 70900);
        add_row(4, 2, 2, 2, "2026-07-10 10:01:00", "2026-07-10 10:02:00", {71100, 71110}, 71105);
        add_row(5, 1, 3, 4, "2026-06-30 23:59:59", "2026-07-01 00:00:09", {80000}, 80000);
        add_row(6, 2, 3, 4, "2026-06-30 23:59:30", "2026-07-01 00:00:20", {80100, 80200}, 80150);
        add_row(7, 2, 3, 4, "2026-07-01 00:00:20", "2026-07-01 00:00:50", {80300}, 80300);
        add_row(8, 3, 3, 4, "2026-07-01 00:00:00", "2026-07-01 00:00:10", {80400}, 80400);
        add_row(9, 1, 1, 1, "2026-03-29 01:30:00", "2026-03-29 03:30:00", {65000}, 65000);
    }
    // One row; the part number comes from the row's position in the list above.
    void add_row(int id, int number, int measuree, int measurer, const std::string& start, const std::string& end,
                 const std::vector<double>& samples, double median) {
        static const std::map<int, int> part_of = {{3, 3}, {4, 2}, {7, 2}};
        const auto part = part_of.find(id);
        exec(
            "INSERT INTO vg_measurements(id, measurement_number, measurement_part, measuree_id, measurer_id, "
            "measuring_length, measuring_start, measuring_end, value_count, m_values, x_val_median, x_val_avg, "
            "all_val_median, all_val_avg) VALUES (" +
            std::to_string(id) + ", " + std::to_string(number) + ", " +
            std::to_string(part == part_of.end() ? 1 : part->second) + ", " + std::to_string(measuree) + ", " +
            std::to_string(measurer) + ", 1000000, '" + start + "', '" + end + "', " + std::to_string(samples.size()) +
            ", " + samples_literal(samples) + ", " + std::to_string(median) + ", " + std::to_string(median) + ", " +
            std::to_string(median) + ", " + std::to_string(median) + ")");
    }
    // Runs station-db in the station's zone; its exit code.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", conf});
        child_process p(STATION_DB_BINARY, args, dir.path(), {{"TZ", station_zone}});
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    json export_bundle(std::vector<std::string> filters) {
        std::vector<std::string> args = {"export", "--format", "fhir", "-o", "bundle.json"};
        args.insert(args.end(), filters.begin(), filters.end());
        EXPECT_EQ(run(args), 0) << output;
        return json::parse(temp_dir::read(dir.path() + "/bundle.json"), nullptr, false);
    }
    // The schema check of `file`; its exit code, its messages in `output`.
    int validate(const std::string& file) {
        child_process p("/usr/bin/env", {"node", FHIR_VALIDATOR_SCRIPT, file}, dir.path(),
                        {{"FHIR_VALIDATOR_DIR", FHIR_VALIDATOR_DIR}});
        const int rv = p.wait_exit(60s);
        output = p.output();
        return rv;
    }
    temp_dir dir;
    std::string conf;
    std::string output;
};

std::vector<json> resources_of_type(const json& bundle, const std::string& type) {
    std::vector<json> found;
    for (const json& e : bundle.value("entry", json::array()))
        if (e["resource"]["resourceType"] == type) found.push_back(e["resource"]);
    return found;
}

const json& observation_starting(const std::vector<json>& observations, const std::string& start) {
    for (const json& o : observations)
        if (o["effectivePeriod"]["start"] == start) return o;
    static const json none;
    ADD_FAILURE() << "no observation starts at " << start;
    return none;
}

TEST_F(station_db_fhir_export, bundle_carries_every_measurement_and_passes_the_fhir_schema) {
    const json bundle = export_bundle({});
    ASSERT_FALSE(bundle.is_discarded()) << temp_dir::read(dir.path() + "/bundle.json");
    EXPECT_EQ(bundle["resourceType"], "Bundle");
    EXPECT_EQ(bundle["type"], "collection");

    const auto patients = resources_of_type(bundle, "Patient");
    const auto practitioners = resources_of_type(bundle, "Practitioner");
    const auto observations = resources_of_type(bundle, "Observation");
    EXPECT_EQ(patients.size(), 3u);       // anna, bart, nurse
    EXPECT_EQ(practitioners.size(), 2u);  // nurse, olek
    EXPECT_EQ(observations.size(), 6u);   // the two continuous measurements once each

    // People: named in the configured identifier system, with name and birth date.
    std::set<std::string> patient_names;
    for (const json& p : patients) {
        ASSERT_EQ(p["identifier"].size(), 1u);
        EXPECT_EQ(p["identifier"][0]["system"], identifier_system);
        patient_names.insert(p["identifier"][0]["value"]);
        if (p["identifier"][0]["value"] == "anna") {
            EXPECT_EQ(p["name"][0]["family"], "Kowalska");
            EXPECT_EQ(p["name"][0]["given"], json::array({"Anna"}));
            EXPECT_EQ(p["birthDate"], "1990-05-17");
        }
    }
    EXPECT_EQ(patient_names, (std::set<std::string>{"anna", "bart", "nurse"}));
    for (const json& p : practitioners) EXPECT_EQ(p["identifier"][0]["system"], identifier_system);

    // Every reference resolves to an entry; every id is a FHIR id.
    std::map<std::string, json> by_url;
    const std::regex fhir_id("[A-Za-z0-9\\-\\.]{1,64}");
    for (const json& e : bundle["entry"]) {
        EXPECT_TRUE(by_url.emplace(e["fullUrl"].get<std::string>(), e["resource"]).second) << e["fullUrl"];
        EXPECT_TRUE(std::regex_match(e["resource"]["id"].get<std::string>(), fhir_id)) << e["resource"]["id"];
    }
    auto resolve = [&](const json& reference) -> std::string {
        const auto found = by_url.find(reference["reference"].get<std::string>());
        if (found == by_url.end()) {
            ADD_FAILURE() << "unresolved reference " << reference;
            return "";
        }
        return found->second["resourceType"].get<std::string>() + " " +
               found->second["identifier"][0]["value"].get<std::string>();
    };

    // anna's single measurement in winter time: its stored median in kilograms.
    const json& single = observation_starting(observations, "2026-01-15T08:03:55+01:00");
    EXPECT_EQ(single["status"], "final");
    EXPECT_EQ(single["code"]["coding"][0]["system"], "http://loinc.org");
    EXPECT_EQ(single["code"]["coding"][0]["code"], "29463-7");
    EXPECT_EQ(single["category"][0]["coding"][0]["code"], "vital-signs");
    EXPECT_EQ(single["valueQuantity"]["unit"], "kg");
    EXPECT_EQ(single["valueQuantity"]["code"], "kg");
    EXPECT_EQ(single["valueQuantity"]["system"], "http://unitsofmeasure.org");
    EXPECT_NEAR(single["valueQuantity"]["value"].get<double>(), 70.123, 1e-9);
    EXPECT_EQ(single["effectivePeriod"]["end"], "2026-01-15T08:04:05+01:00");
    EXPECT_EQ(resolve(single["subject"]), "Patient anna");
    EXPECT_EQ(resolve(single["performer"][0]), "Practitioner nurse");

    // anna's continuous measurement in summer time: one observation from the
    // start of part 1 to the end of part 3, its value the median of all six
    // samples (71015 g), not the mean of the parts' medians (71005 g).
    const json& continuous = observation_starting(observations, "2026-07-10T10:00:00+02:00");
    EXPECT_EQ(continuous["effectivePeriod"]["end"], "2026-07-10T10:02:30+02:00");
    EXPECT_NEAR(continuous["valueQuantity"]["value"].get<double>(), 71.015, 1e-9);

    // The nurse weighed herself across the switch to summer time: each end has
    // the offset of its own instant, and she is a Patient and a Practitioner.
    const json& self = observation_starting(observations, "2026-03-29T01:30:00+01:00");
    EXPECT_EQ(self["effectivePeriod"]["end"], "2026-03-29T03:30:00+02:00");
    EXPECT_EQ(resolve(self["subject"]), "Patient nurse");
    EXPECT_EQ(resolve(self["performer"][0]), "Practitioner nurse");

    ASSERT_EQ(validate("bundle.json"), 0) << output;
}

// The check is not vacuous: a start time without its zone offset, as a
// careless export would write it, is refused and named.
TEST_F(station_db_fhir_export, schema_check_refuses_a_time_without_its_offset) {
    json bundle = export_bundle({"--user", "anna"});
    ASSERT_FALSE(bundle.is_discarded());
    for (json& e : bundle["entry"])
        if (e["resource"]["resourceType"] == "Observation")
            e["resource"]["effectivePeriod"]["start"] = "2026-01-15T08:03:55";
    std::ofstream(dir.path() + "/broken.json") << bundle.dump(2);
    EXPECT_EQ(validate("broken.json"), 1) << output;
    EXPECT_NE(output.find("effectivePeriod/start"), std::string::npos) << output;
}

struct filter_case {
    const char* name;
    std::vector<std::string> args;
    // Sorted local start times ("YYYY-MM-DD HH:MM:SS") of what the export holds:
    // observations for fhir, rows for csv.
    std::vector<std::string> starts;
    std::set<std::string> patients;  // fhir: whose Patient resources come along
};

class station_db_export_filters : public station_db_fhir_export, public ::testing::WithParamInterface<filter_case> {};

TEST_P(station_db_export_filters, select_whole_measurements_in_sql) {
    const filter_case& c = GetParam();
    std::vector<std::string> args = {"export", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run(args), 0) << output;
    const std::string text = temp_dir::read(dir.path() + "/out");
    std::vector<std::string> starts;
    if (std::find(c.args.begin(), c.args.end(), "fhir") != c.args.end()) {
        const json bundle = json::parse(text, nullptr, false);
        ASSERT_FALSE(bundle.is_discarded()) << text;
        for (const json& o : resources_of_type(bundle, "Observation")) {
            std::string start = o["effectivePeriod"]["start"].get<std::string>().substr(0, 19);
            start[10] = ' ';
            starts.push_back(start);
        }
        std::set<std::string> patients;
        for (const json& p : resources_of_type(bundle, "Patient")) patients.insert(p["identifier"][0]["value"]);
        EXPECT_EQ(patients, c.patients);
    } else {
        // CSV: measuring_start is the sixth column of each line after the header.
        std::size_t line = text.find('\n');
        while (line != std::string::npos && line + 1 < text.size()) {
            const std::size_t next = text.find('\n', line + 1);
            std::string row = text.substr(line + 1, next - line - 1);
            for (int column = 0; column < 5; ++column) row.erase(0, row.find(',') + 1);
            starts.push_back(row.substr(0, 19));
            line = next;
        }
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, c.starts) << text;
}

INSTANTIATE_TEST_SUITE_P(
    cases, station_db_export_filters,
    ::testing::Values(
        // A measurement counts from its first part's start: bart's #2 began
        // before midnight, so it stays out whole; #3 at 00:00:00 is in.
        filter_case{"fhir_since_a_date",
                    {"--format", "fhir", "--since", "2026-07-01"},
                    {"2026-07-01 00:00:00", "2026-07-10 10:00:00"},
                    {"anna", "bart"}},
        filter_case{"fhir_of_one_person",
                    {"--format", "fhir", "--user", "bart"},
                    {"2026-06-30 23:59:30", "2026-06-30 23:59:59", "2026-07-01 00:00:00"},
                    {"bart"}},
        filter_case{"fhir_of_one_person_since_a_date",
                    {"--format", "fhir", "--user", "bart", "--since", "2026-07-01"},
                    {"2026-07-01 00:00:00"},
                    {"bart"}},
        // The nurse measured anna too, but only her own weighing is hers.
        filter_case{"fhir_of_someone_who_also_measures",
                    {"--format", "fhir", "--user", "nurse"},
                    {"2026-03-29 01:30:00"},
                    {"nurse"}},
        filter_case{"fhir_of_nothing", {"--format", "fhir", "--since", "2027-01-01"}, {}, {}},
        // CSV lists every part of a measurement it takes.
        filter_case{"csv_since_a_date",
                    {"--since", "2026-07-01"},
                    {"2026-07-01 00:00:00", "2026-07-10 10:00:00", "2026-07-10 10:01:00", "2026-07-10 10:02:00"},
                    {}},
        filter_case{"csv_of_one_person_since_a_date",
                    {"--format", "csv", "--user", "bart", "--since", "2026-06-30"},
                    {"2026-06-30 23:59:30", "2026-06-30 23:59:59", "2026-07-01 00:00:00", "2026-07-01 00:00:20"},
                    {}}),
    case_name<filter_case>);

struct refusal_case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* reason;
};

class station_db_export_refusals : public station_db_fhir_export, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(station_db_export_refusals, say_why_and_write_nothing) {
    const refusal_case& c = GetParam();
    std::vector<std::string> args = {"export", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args), c.exit_code) << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_FALSE(std::ifstream(dir.path() + "/out").good());
}

INSTANTIATE_TEST_SUITE_P(
    cases, station_db_export_refusals,
    ::testing::Values(
        refusal_case{"day_not_in_the_month", {"--since", "2026-02-30"}, 2, "--since must be a calendar date"},
        refusal_case{"date_without_leading_zeros", {"--since", "2026-7-1"}, 2, "--since must be a calendar date"},
        refusal_case{"samples_in_fhir", {"--format", "fhir", "--samples"}, 2, "--samples applies to --format csv"},
        refusal_case{"unknown_format", {"--format", "xml"}, 2, "--format must be csv or fhir"},
        refusal_case{"unknown_user", {"--format", "fhir", "--user", "nobody"}, 1, "there is no user named nobody"}),
    case_name<refusal_case>);

}  // namespace
