#pragma once
#include <cstddef>
#include <string>

struct main_config;

// Reads the main INI configuration into a main_config, and reads
// and rewrites the optional calibration file ("offset", "ref_unit" and
// "ref_unit_thousandths" lines).
class config_loader {
public:
    // One key line of the main file, as the INI parser reported it.
    struct ini_key {
        std::string section;  // dotted section path as written, e.g. "spi.keyboard"
        std::string key;
        std::string value;  // value text as written (quotes kept), comment and surrounding white space removed
        std::string file;   // where the line was read, for messages; empty when not from a file
        std::size_t line = 0;
    };

    // 0 on success; 1 when the file cannot be read, after a critical log line.
    // The overloads without a record fill the workspace's and come with the
    // workspace target (app/workspace/workspace_config.cpp).
    static int load_main_config_ini(const char* path);
    static int load_main_config_ini(const char* path, main_config& conf);

    // Dispatches one key line into `conf`; 0, or 1 after a critical line naming the
    // key when [database] user or password is written with no value (the file is
    // then refused). A key the station does not know, or one outside any section,
    // is logged at warning level with its file and line, as is a number key whose
    // value is not a number (the fallback is stored).
    static int parse_and_init(const ini_key& line, main_config& conf);

    // Unquotes and normalises `value`; stores `fallback` when the result is empty. Returns 0.
    static int parse_and_init_str(std::string& out, const std::string& value, const char* fallback);
    // Base-10 integer up to `max`; 0 when the number was stored, 1 when the fallback was.
    static int parse_and_init_int(const char* value, int* out, int fallback, int max);

    // Optional calibration file.
    static int load_opt_config(const char* path);
    static int load_opt_config(const char* path, main_config& conf);
    // Every line of `key` becomes key=value, other lines kept; the file is
    // replaced whole or not at all. 0 rewritten, 1 not readable, 2 not written
    // (the file unchanged, after an error line).
    static int replace_opt_in_opt_config(const char* path, std::string key, std::string value);
    // A calibration in one such replacement: "offset", "ref_unit" and
    // "ref_unit_thousandths" (a line added after the last ref_unit line when
    // there is none and the thousandths are not 0). Codes as above, and 3 when
    // the file has no "offset" or no "ref_unit" line: nothing written. A file
    // that does not exist is made with the three keys (its folder must exist).
    static int save_calibration(const char* path, int offset, int ref_unit, int ref_unit_thousandths);
    static int exist_opt_config(const char* path);
    // Whole text must be a base-10 int; 0 and stored, or 1 with one error line.
    static int parse_int(const char* text, int* out);
};
