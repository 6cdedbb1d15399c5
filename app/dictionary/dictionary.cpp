/*
 * Holds the two global dictionaries, the file reader that fills them and the lookup used by every
 * screen. The lookup reads whichever dictionary the current choice function returns; until
 * set_dictionary_choice is called, that is default_dict.
 */
#include "app/dictionary/dictionary.h"

#include <atomic>
#include <fstream>

#include "app/logging/module_log.h"

dictionary default_dict;
dictionary current_dict;

namespace {

// The lookup's lines keep the name of the module that loads the dictionaries.
constexpr module_log localisation_log{"localisation.cpp"};

const dictionary& default_choice() { return default_dict; }

// Atomic so that a choice set on one thread is seen by lookups on another without a lock.
std::atomic<dictionary_choice> choice{&default_choice};

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

bool read_dictionary_file(const std::string& path, dictionary& into) {
    std::ifstream file(path);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        const auto eq = line.find('=');
        // A line without "=" maps its trimmed text to itself: "OK" gives OK=OK. Trimming \r as
        // well lets files with CRLF line ends match. A blank line stores an empty key.
        std::string key = trim(line.substr(0, eq));
        std::string text = eq == std::string::npos ? key : trim(line.substr(eq + 1));
        into.emplace(std::move(key), std::move(text));  // first line of a key wins
    }
    return true;
}

// A null choice restores the default rather than leaving lookups with nothing to call.
void set_dictionary_choice(dictionary_choice choose) { choice = choose ? choose : &default_choice; }

const char* get_localized_text(const char* key) {
    const dictionary& dict = choice.load()();
    const auto found = dict.find(key);
    // Points into the string stored in the map, so it stays valid only while that entry is not
    // erased or changed.
    if (found != dict.end()) return found->second.c_str();
    localisation_log.info("Failed to find localisation {0} key for currently selected language.Using key instead.",
                          key);
    return key;
}
