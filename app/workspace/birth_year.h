#pragma once

// The years a new user's date of birth may take: from 1900 to this year.
inline constexpr int earliest_birth_year = 1900;
// The current year in local time.
int current_local_year();
