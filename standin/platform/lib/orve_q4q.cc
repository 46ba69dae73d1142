// The folder synchronisation service: which folders it keeps in sync.
#include "orve_share.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

int ORVEQ4QIsSyncedShare(const char* name) {
    ORVE_FAULT_POINT(0);
    const store::ShareRow* row = nullptr;
    return name && store::ReadShare(name, &row) == store::Lookup::kFound && row->synced ? 1 : 0;
}
