// The module's face to the web-API host: the API table and its entry functions.
//
// The host loads the module, calls GetAPITable and dispatches every request
// through the rows: one row binds an API name, version and method to one entry
// function. The table ends with a row whose four members are all zero; no code
// writes it.
#pragma once

#include "webapi.h"

#define ORVE_EXPORT __attribute__((visibility("default")))

extern "C" {
ORVE_EXPORT extern const ORVEAPIEntry gTable[57];
ORVE_EXPORT const ORVEAPIEntry* GetAPITable(void);
}
