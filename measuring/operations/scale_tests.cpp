#include "measuring/operations/scale_tests.h"

int test_hx_samples(app_workspace&) { return 5; }
int test_hx_timeout(app_workspace&) { return 5; }
