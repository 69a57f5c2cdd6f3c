// Built against the db module alone: a header of a module above db must not
// be found, so an upward include fails to compile.
#include "db/pool.h"
#include "state/app_state.h"
