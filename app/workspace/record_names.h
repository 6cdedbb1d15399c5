#pragma once

class db_driver;
class measurement;

// Looks up the user names of the record's measurer and measuree (one query
// when they are the same person) and builds the record's display strings with
// them. A failed lookup is logged; with a `fallback` that text stands in for
// the missing name, without one the display strings are left unbuilt.
void name_record(db_driver& db, measurement& record, const char* fallback = nullptr);
