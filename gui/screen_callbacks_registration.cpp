#include "gui/screens.h"

void register_user() {}
