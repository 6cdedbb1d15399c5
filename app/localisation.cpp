/*
 * Loads key=text dictionaries for the default and the current language from the configured
 * lang_path, and looks texts up by key. Each load reads dictionary_<lang>. On failure it logs a
 * critical line and returns 1; otherwise it re-inits the workspace labels and returns 0. Lookups
 * use the default dictionary when both languages are the same, so current_dict is not read then.
 */
#include "app/localisation.h"

#include <spdlog/spdlog.h>

#include <fstream>

#include "app/app_workspace.h"
#include "app/main_config.h"

dictionary default_dict;
dictionary current_dict;

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

int load_dict(const std::string& lang, dictionary& into, const char* failure_message) {
    const auto& conf = *app_workspace::get_instance()->config;
    if (!read_dictionary_file(conf.lang_path + "dictionary_" + lang, into)) {
        spdlog::critical(failure_message);
        return 1;
    }
    // Runs only after a successful read; a failed read leaves the labels as they were.
    app_workspace::get_instance()->init_labels();
    return 0;
}

}  // namespace

bool read_dictionary_file(const std::string& path, dictionary& into) {
    std::ifstream file(path);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        const auto eq = line.find('=');
        std::string key = trim(line.substr(0, eq));
        // A line without '=' maps its trimmed text to itself: " Hello " becomes both key and text
        // "Hello".
        std::string text = eq == std::string::npos ? key : trim(line.substr(eq + 1));
        into.emplace(std::move(key), std::move(text));  // first line of a key wins
    }
    return true;
}

int load_default_dict() {
    const auto& conf = *app_workspace::get_instance()->config;
    return load_dict(conf.default_lang, default_dict, "localisation.cpp - Failed to load default language dictionary");
}

int load_current_dict() {
    const auto& conf = *app_workspace::get_instance()->config;
    return load_dict(conf.current_lang, current_dict, "localisation.cpp - Failed to load current language dictionary");
}

const char* get_localized_text(const char* key) {
    const auto& conf = *app_workspace::get_instance()->config;
    // Chosen on each call, so a change of current_lang in the config takes effect at the next
    // lookup.
    const dictionary& dict = conf.current_lang == conf.default_lang ? default_dict : current_dict;
    const auto found = dict.find(key);
    if (found != dict.end()) return found->second.c_str();
    spdlog::info(
        "localisation.cpp - Failed to find localisation {0} key for currently selected language.Using key instead.",
        key);
    // A missing key returns the caller's own pointer, so the key itself is shown and the caller's
    // string must outlive its use.
    return key;
}
