// The folder synchronisation service: which folders it keeps in sync.
#include "orve_share.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

int ORVEQ4QIsSyncedShare(const char* name) {
    ORVE_FAULT_POINT(0);
    store::ShareRow row;
    return name && store::FindShare(name, &row) == store::Lookup::kFound && row.synced ? 1 : 0;
}
