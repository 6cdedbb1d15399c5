#include "measuring/operations/measuring_runs.h"
