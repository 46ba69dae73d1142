// The shared-folder library's migration calls: one migration of a folder at a
// time, and the journal that keeps the list its root had before the migration.
//
// ORVEShareMigrateBegin marks the folder busy ("migrate", share_busy.h) for this
// process and keeps the root's list in the journal, the extended attribute
// "user.orve.migration" of the root directory: the list's text as it was, or an
// empty value for a root that kept none. While the folder is not in ACL mode its
// rights are its privilege lists alone, and the list a migration writes on the
// root is not in force: when the migration does not mark the folder (it failed,
// or it was killed), the root is given back what the journal holds, by
// ORVEShareMigrateEnd or else by the next ORVEShareMigrateBegin of the folder.
// The journal sits on the directory itself, so it goes wherever the folder goes
// and never outlives it.
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "acl_store.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_busy.h"
#include "share_move.h"
#include "share_record.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

const char kJournal[] = "user.orve.migration";
const char kWork[] = "migrate";

// The attribute `name` of the real path: kFound with its value, kMissing, or
// kFailed (kErrNotSupported recorded).
store::Lookup ReadAttribute(const std::string& real, const char* name, std::string* value) {
    for (;;) {
        const ssize_t size = lgetxattr(real.c_str(), name, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) return store::Lookup::kMissing;
            ORVE_SET_ERROR(kErrNotSupported);
            return store::Lookup::kFailed;
        }
        value->assign(static_cast<size_t>(size), '\0');
        const ssize_t read = lgetxattr(real.c_str(), name, size ? &(*value)[0] : nullptr, value->size());
        if (read >= 0) {
            value->resize(static_cast<size_t>(read));
            return store::Lookup::kFound;
        }
        if (errno != ERANGE) {
            ORVE_SET_ERROR(kErrNotSupported);
            return store::Lookup::kFailed;
        }
        // Grown since its size was asked: ask again.
    }
}

bool WriteAttribute(const std::string& real, const char* name, const std::string& value) {
    if (lsetxattr(real.c_str(), name, value.data(), value.size(), 0) == 0) return true;
    ORVE_SET_ERROR(kErrNotSupported);
    return false;
}

bool RemoveAttribute(const std::string& real, const char* name) {
    if (lremovexattr(real.c_str(), name) == 0 || errno == ENODATA) return true;
    ORVE_SET_ERROR(kErrNotSupported);
    return false;
}

// The root's list as the journal keeps it: its text, or "" for none.
bool Keep(const std::string& real) {
    std::string list;
    const store::Lookup found = ReadAttribute(real, acl_store::kAttribute, &list);
    return found != store::Lookup::kFailed && WriteAttribute(real, kJournal, list);
}

// Gives the root the list the journal holds and drops the journal; true at once
// when there is no journal.
bool GiveBack(const std::string& real) {
    std::string list;
    switch (ReadAttribute(real, kJournal, &list)) {
        case store::Lookup::kMissing: return true;
        case store::Lookup::kFailed: return false;
        case store::Lookup::kFound: break;
    }
    const bool restored = list.empty() ? RemoveAttribute(real, acl_store::kAttribute)
                                       : WriteAttribute(real, acl_store::kAttribute, list);
    return restored && RemoveAttribute(real, kJournal);
}

// Settles the journal of the folder: dropped once the folder is in ACL mode (the
// list on the root is its rights), else given back to the root.
bool Settle(const store::ShareRow& row) {
    const std::string real = RealPath(row.path);
    return row.aclMode ? RemoveAttribute(real, kJournal) : GiveBack(real);
}

}  // namespace

int ORVEShareMigrateBegin(const char* name) {
    ORVE_FAULT_POINT(-1);
    store::ShareRow row;
    if (!share_record::LoadByName(name, &row)) return -1;
    // The mark is taken before the move's journal is looked at: a move that
    // began meanwhile is seen here or sees the mark and gives way.
    if (!share_busy::Mark(row.name, kWork)) {
        ORVE_SET_ERROR(share_busy::Held(row.name) ? kErrBusy : kErrRecords);
        return -1;
    }
    if (share_move::Running(row.name)) {
        share_busy::Clear(row.name);
        ORVE_SET_ERROR(kErrBusy);
        return -1;
    }
    if (!Settle(row) || (!row.aclMode && !Keep(RealPath(row.path)))) {
        share_busy::Clear(row.name);
        return -1;
    }
    return 0;
}

int ORVEShareMigrateEnd(const char* name) {
    ORVE_FAULT_POINT(-1);
    store::ShareRow row;
    if (!share_record::LoadByName(name, &row)) return -1;
    if (!share_busy::HeldHere(row.name, kWork)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const bool settled = Settle(row);
    share_busy::Clear(row.name);
    return settled ? 0 : -1;
}
