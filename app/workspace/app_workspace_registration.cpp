#include "app/workspace/app_workspace.h"
