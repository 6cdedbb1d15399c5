/*
 * Turns measurement records and the users they name into one FHIR Bundle as nlohmann ordered_json.
 * build_fhir_bundle first collects the distinct measuree and measurer ids, emits Patient entries
 * and then Practitioner entries for them, then one Observation per record. Every fullUrl and every
 * reference is "urn:uuid:" plus fhir_resource_uuid of the same kind and id, so an Observation's
 * subject and performer match the person entries' fullUrl. People are looked up with people.at, so
 * a missing id throws.
 */
#include "db/cli/fhir/fhir_bundle.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "db/cli/fhir/fhir_date_time.h"

using json = nlohmann::ordered_json;

namespace {

// The "urn:uuid:" form lets the same string serve as an entry's fullUrl and as the target of a
// reference inside the bundle.
std::string urn(fhir_resource_kind kind, std::uint32_t id) { return "urn:uuid:" + fhir_resource_uuid(kind, id); }

json reference(fhir_resource_kind kind, std::uint32_t id) { return json{{"reference", urn(kind, id)}}; }

json entry(fhir_resource_kind kind, std::uint32_t id, json resource) {
    return json{{"fullUrl", urn(kind, id)}, {"resource", std::move(resource)}};
}

// Patient and Practitioner share identifier, name and birth date.
json person_resource(const char* type, fhir_resource_kind kind, std::uint32_t id, const fhir_person& person,
                     const std::string& identifier_system) {
    // The username is the identifier's value under the configured system; "given" is an array
    // holding the single first name.
    json resource{{"resourceType", type},
                  {"id", fhir_resource_uuid(kind, id)},
                  {"identifier", json::array({{{"system", identifier_system}, {"value", person.username}}})},
                  {"name", json::array({{{"family", person.lastname}, {"given", json::array({person.name})}}})}};
    // Without a birth date the key is left out rather than written empty.
    if (person.birth_date) resource["birthDate"] = fhir_date(*person.birth_date);
    return resource;
}

json observation_resource(const measurement& m) {
    // Whole grams: the load cell resolves no finer, and the kilograms then print
    // as 70.123, where 70123.4 / 1000 would print as 70.12339999999999.
    const double kilograms = std::round(m.all_val_median) / 1000.0;
    return json{
        {"resourceType", "Observation"},
        {"id", fhir_resource_uuid(fhir_resource_kind::observation, m.id)},
        {"status", "final"},
        {"category", json::array({{{"coding", json::array({{{"system",
                                                             "http://terminology.hl7.org/CodeSystem/"
                                                             "observation-category"},
                                                            {"code", "vital-signs"},
                                                            {"display", "Vital Signs"}}})}}})},
        {"code",
         {{"coding",
           json::array({{{"system", "http://loinc.org"}, {"code", "29463-7"}, {"display", "Body weight"}}})}}},
        {"subject", reference(fhir_resource_kind::patient, m.measuree_id)},
        {"effectivePeriod", {{"start", fhir_date_time(m.measuring_start)}, {"end", fhir_date_time(m.measuring_end)}}},
        {"performer", json::array({reference(fhir_resource_kind::practitioner, m.measurer_id)})},
        {"valueQuantity",
         {{"value", kilograms}, {"unit", "kg"}, {"system", "http://unitsofmeasure.org"}, {"code", "kg"}}}};
}

}  // namespace

std::string fhir_resource_uuid(fhir_resource_kind kind, std::uint32_t id) {
    // Example: kind observation (3) and id 42 give "9b2e5c40-0003-8000-8000-00000000002a". A
    // uint32 id needs at most 8 hex digits, so the 12-digit field is always wide enough.
    return fmt::format("9b2e5c40-{:04x}-8000-8000-{:012x}", static_cast<unsigned>(kind), id);
}

json build_fhir_bundle(const std::vector<measurement>& records, const std::map<std::uint32_t, fhir_person>& people,
                       const std::string& identifier_system) {
    // std::set drops duplicates and iterates in ascending id, so a person weighed many times gets
    // one Patient, and someone who weighed themself appears once as Patient and once as
    // Practitioner.
    std::set<std::uint32_t> measured, measuring;
    for (const measurement& m : records) {
        measured.insert(m.measuree_id);
        measuring.insert(m.measurer_id);
    }
    json entries = json::array();
    for (std::uint32_t id : measured)
        entries.push_back(
            entry(fhir_resource_kind::patient, id,
                  person_resource("Patient", fhir_resource_kind::patient, id, people.at(id), identifier_system)));
    for (std::uint32_t id : measuring)
        entries.push_back(entry(
            fhir_resource_kind::practitioner, id,
            person_resource("Practitioner", fhir_resource_kind::practitioner, id, people.at(id), identifier_system)));
    for (const measurement& m : records)
        entries.push_back(entry(fhir_resource_kind::observation, m.id, observation_resource(m)));
    json bundle{{"resourceType", "Bundle"}, {"type", "collection"}};
    // FHIR allows no empty array: an export of nothing has no entry at all.
    if (!entries.empty()) bundle["entry"] = std::move(entries);
    return bundle;
}
