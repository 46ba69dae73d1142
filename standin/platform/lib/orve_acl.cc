// The access-control library: lists and entries, and the lists kept on the real
// files (acl_store.h), got and set.
#include "orve_acl.h"

#include <string>

#include "acl_store.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// Makes and frees access-control lists and entries, links entries into a list, and moves whole
// lists between memory and an item's stored form through acl_store. A typical caller gets a list
// by path or open descriptor, edits it and sets it back. Calls that fail return null or -1. The
// entry limit comes from acl_store::MaxAceCount, checked both when a list grows and when it is
// written.
PORVE_ACL ORVEACLAlloc(int capacity) {
    ORVE_FAULT_POINT(nullptr);
    (void)capacity;
    return acl_store::NewAcl();
}

void ORVEACLFree(PORVE_ACL acl) {
    ORVE_FAULT_POINT_RELEASE();
    acl_store::DeleteAcl(acl);
}

PORVE_ACE ORVEACLAceAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    return acl_store::NewAce(ORVE_ACE{});
}

void ORVEACLAceFree(PORVE_ACE ace) {
    ORVE_FAULT_POINT_RELEASE();
    acl_store::DeleteAce(ace);
}

int ORVEACLAceAppend(PORVE_ACL acl, PORVE_ACE ace) {
    ORVE_FAULT_POINT(-1);
    if (!acl || !ace || !acl_store::IsIdType(ace->idType)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // A list already at the limit takes no further entry, hence >= here, while ORVEACLSet uses >
    // because an exactly full list may still be written.
    if (acl->aceCount >= acl_store::MaxAceCount()) {
        ORVE_SET_ERROR(kErrAce);
        return -1;
    }
    acl_store::Link(acl, ace);
    return 0;
}

int ORVEACLGet(const char* path, int fd, int flags, PORVE_ACL* acl) {
    ORVE_FAULT_POINT(-1);
    (void)flags;
    // Either handle is enough: a null path with descriptor 3 passes, a null path with -1 is
    // refused.
    if ((!path && fd < 0) || !acl) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *acl = nullptr;
    // *acl is already null here, so a failure from now on never leaves the caller a stale pointer
    // to free.
    ORVE_ACL* list = acl_store::NewAcl();
    if (!list) return -1;
    // Just kFailed is an error; when the lookup finds nothing stored the caller still receives a
    // list, which it must free.
    if (acl_store::Read(path ? store::NormalizeSystemPath(path) : std::string(), list, fd) == store::Lookup::kFailed) {
        acl_store::DeleteAcl(list);
        return -1;
    }
    *acl = list;
    return 0;
}

int ORVEACLSet(const char* path, int fd, PORVE_ACL acl) {
    ORVE_FAULT_POINT(-1);
    if ((!path && fd < 0) || !acl) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (acl->aceCount > acl_store::MaxAceCount()) {
        ORVE_SET_ERROR(kErrAce);
        return -1;
    }
    return acl_store::Write(path ? store::NormalizeSystemPath(path) : std::string(), *acl, fd) ? 0 : -1;
}

int ORVEACLGetMaxACECount(void) {
    ORVE_FAULT_POINT(-1);
    return acl_store::MaxAceCount();
}

int ORVEACLIsApply(const char* path) {
    ORVE_FAULT_POINT(-1);
    if (!path) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    unsigned int status = 0;
    // The folder whose path, else whose data path, is `path`.
    switch (store::FindOne("SELECT status FROM shares WHERE path = ?1 "
                           "UNION ALL SELECT status FROM shares WHERE data_path = ?1 LIMIT 1",
                           store::NormalizeSystemPath(path),
                           [&status](const store::Stmt& stmt) { status = static_cast<unsigned int>(stmt.Int(0)); })) {
        case store::Lookup::kFound:
            // Reduces the masked status bit to 1, so callers can compare the result with 1.
            return (status & ORVESHARE_STATUS_ACL_MODE) ? 1 : 0;
        case store::Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}
