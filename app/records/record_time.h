#pragma once
#include <ctime>
#include <string>

// A record's date and time as the database and the debug dumps write it:
// "YYYY-MM-DD HH:MM:SS".
std::string format_time(const tm& time);
