#pragma once
#include "app/dictionary/dictionary.h"

// 0 when the dictionary of the default (current) language was read, 1 when its
// file did not open. A successful load refills the workspace's label cache.
int load_default_dict();
int load_current_dict();

// The dictionary of the configuration's language: the current one when it
// differs from the default. The workspace hands this choice to the lookup.
const dictionary& dictionary_in_use();
