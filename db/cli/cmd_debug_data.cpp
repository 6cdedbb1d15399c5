#include "db/cli/commands.h"
