#pragma once
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"

// Finds the dictionary keys that C++ source text names, for the test that
// every one of them is listed and translated. A string literal names a key when
//  - it is an argument of a call that looks a key up or hands one on to be
//    looked up (key_taking_calls: the lookup, the error screen's helpers, the
//    screens' label, button and row helpers, a notice's show);
//  - it is an entry of a key table: a list of literals only, kept in a
//    variable whose name ends in "keys";
//  - or it has a key's shape, capitals and digits in words joined by "_"
//    ("GT_YES", "ERR_S2_INPUT"), wherever it stands: a key returned, chosen by
//    a condition or kept in a variable. Names of environment variables
//    (arguments of getenv and setenv) are not keys.
// Comments are skipped.
struct source_key {
    std::string key;
    int line = 0;
};
std::vector<source_key> named_keys(const std::string& source);

// The calls whose literal arguments are keys.
extern const std::vector<std::string> key_taking_calls;

// The keys of `named` that `dict` lacks or leaves empty, in the order named.
std::vector<std::string> keys_missing_from(const dictionary& dict, const std::vector<source_key>& named);
