#pragma once
#include <string>
#include <unordered_map>

// Language dictionaries: files named lang_path + "dictionary_" + language code,
// one "key=text" line each. Loaded once at start, read-only afterwards.
using dictionary = std::unordered_map<std::string, std::string>;

extern dictionary default_dict;
extern dictionary current_dict;

// Reads one dictionary file into `into`: the first line of a key wins.
// False when the file does not open.
bool read_dictionary_file(const std::string& path, dictionary& into);

// The dictionary of the language in use. Whoever knows the configuration sets
// the choice; until then every lookup reads default_dict.
using dictionary_choice = const dictionary& (*)();
void set_dictionary_choice(dictionary_choice choose);

// The text for `key` in the language in use, or `key` itself. The text lives
// as long as the program, so screens may keep the pointer.
const char* get_localized_text(const char* key);
