#pragma once
#include <vector>

#include "app/records/measurement.h"

class db_driver;

// Every stored part of measurement `number` of `measuree`, each with its
// samples, in part order: a continuous measurement's weight is the median of
// all of them. 0, or the failing query's code (`parts` then holds what was read).
int query_parts_with_samples(db_driver& db, std::vector<measurement>& parts, unsigned long number,
                             unsigned long measuree);
