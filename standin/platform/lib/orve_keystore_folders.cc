// The key manager's folder lookups: the folder that holds a path, the encrypted
// folders by uuid and those whose auto-mount key is kept.
#include "orve_keystore.h"

#include <map>
#include <string>

#include "auto_mount_keys.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// Calls `each(name, uuid)` for every encrypted folder.
template <typename Each>
bool ForEachEncryptedShare(Each each) {
    sqlite3* db = store::DbOrFail();
    if (!db) return false;
    store::Stmt stmt(db, "SELECT name, uuid FROM shares WHERE (status & 2) != 0 ORDER BY name");
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) each(stmt.Text(0), stmt.Text(1));
    if (rc == SQLITE_DONE) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

}  // namespace

int ORVEShareNamePathGet(const char* path, char* nameBuf, int nameSize, char* pathBuf, int pathSize) {
    ORVE_FAULT_POINT(-1);
    if (!path || !nameBuf || !pathBuf || nameSize <= 0 || pathSize <= 0 || path[0] != '/') {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    const std::string normal = store::NormalizeSystemPath(path);
    std::string name, holder;
    store::Stmt stmt(db, "SELECT name, path FROM shares");
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        std::string sharePath = stmt.Text(1);
        if (store::PathWithin(normal, sharePath) && sharePath.size() > holder.size()) {
            holder = sharePath;
            name = stmt.Text(0);
        }
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    if (holder.empty()) {
        ORVE_SET_ERROR(kErrNoShare);
        return -1;
    }
    if (!store::CopyOut(name, nameBuf, nameSize) || !store::CopyOut(holder, pathBuf, pathSize)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEShareEncShareUuidMapBuild(std::map<std::string, std::string>& uuidToName) {
    ORVE_FAULT_POINT(-1);
    uuidToName.clear();
    return ForEachEncryptedShare([&](const std::string& name, const std::string& uuid) { uuidToName[uuid] = name; })
               ? 0
               : -1;
}

int ORVEShareAutoMountKeyList(std::map<std::string, std::string>& nameToUuid) {
    ORVE_FAULT_POINT(-1);
    nameToUuid.clear();
    return ForEachEncryptedShare([&](const std::string& name, const std::string& uuid) {
               if (auto_mount_keys::Has(uuid)) nameToUuid[name] = uuid;
           })
               ? 0
               : -1;
}
