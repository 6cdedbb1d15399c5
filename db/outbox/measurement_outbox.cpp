#include "db/outbox/measurement_outbox.h"
