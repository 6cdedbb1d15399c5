#pragma once
#include <ctime>
#include <string>

// FHIR's dateTime of a local calendar time as the database holds it (no zone):
// "2026-12-13T08:03:55+01:00", the offset being the station's local zone's at
// that instant (summer or winter time alike).
std::string fhir_date_time(const tm& local);

// FHIR's date: "1980-04-12".
std::string fhir_date(const tm& date);
