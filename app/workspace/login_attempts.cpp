#include "app/workspace/login_attempts.h"
