#include "measuring/operations/calibration.h"
