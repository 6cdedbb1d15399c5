#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/records/measurement.h"

// A user as the bundle shows them: a Patient when measured, a Practitioner
// when measuring (both when someone weighed themself).
struct fhir_person {
    std::string username;
    std::string name;
    std::string lastname;
    std::optional<tm> birth_date;
};

// The measurements as one FHIR R4 Bundle of type "collection": a Patient per
// measured person, a Practitioner per measuring user, then one body-weight
// Observation per record in the given order (a continuous measurement comes as
// its parts joined, see joined_measurement.h). The value is the record's
// all_val_median (grams) in kilograms.
//
// Every resource is named by a UUID made from its kind and database id, so the
// same row gets the same fullUrl in every export, and references use it.
// `people` must hold every measuree_id and measurer_id (else std::out_of_range).
// Keys keep FHIR's usual order (resourceType first).
nlohmann::ordered_json build_fhir_bundle(const std::vector<measurement>& records,
                                         const std::map<std::uint32_t, fhir_person>& people,
                                         const std::string& identifier_system);

enum class fhir_resource_kind { patient = 1, practitioner = 2, observation = 3 };

// "9b2e5c40-000K-8000-8000-IIIIIIIIIIII": a fixed prefix, the kind K, the
// version (8, a custom layout) and variant nibbles, and the id in 12 hex digits.
std::string fhir_resource_uuid(fhir_resource_kind kind, std::uint32_t id);
