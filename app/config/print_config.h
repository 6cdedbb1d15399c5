#pragma once

struct main_config;

// The configuration dump at debug level, one line per setting; the database
// password masked.
void print_config(const main_config& conf);
