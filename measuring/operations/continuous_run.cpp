#include "app/workspace/app_workspace.h"
#include "measuring/operations/measuring_runs.h"

int hx711_continuous_measure(app_workspace&) { return 1; }
