// Built against the db module alone: a header of a module db uses compiles.
#include "core/app_error.h"
#include "db/pool.h"
