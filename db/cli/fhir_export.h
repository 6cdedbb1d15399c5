#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/cli/export_selection.h"

class db_driver;

// Reads the rows' measurements and the users they name, and builds the FHIR
// bundle of them (fhir/fhir_bundle.h). A continuous measurement's parts are read
// with their samples and joined. 0, or 1 with the reason when a row or a user
// cannot be read (no partial bundle).
int read_fhir_bundle(db_driver& db, const std::vector<export_row>& rows, const std::string& identifier_system,
                     nlohmann::ordered_json& bundle, std::string& reason);
