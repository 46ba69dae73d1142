// The conversion of one folder from its privilege lists to an access-control list
// on its root, and the marking of the folder as migrated.
//
// The list starts from the one in force on the folder path, or from an empty list
// when none is (an old default list counts as none); then come the folder's
// default entries, the rules of the migration rule file and one entry per valid
// name of the no-access, read-write and read-only lists. On a path that had a
// list, the privilege lists only restrict it. An entry equal to one already in
// the list is never added twice, so a conversion may be run again.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "migration_util.h"
#include "orve_user.h"
#include "share_log.h"
#include "share_migration_handler.h"

namespace {

const char kRuleFile[] = "/usr/orve/etc/private/migrate_share.conf";
const int kErrNoMemory = 0x0200;
const uint16_t kNewEntryInherit = 6;

const uint32_t kNoAccessMask = 0x1FFF;
const uint32_t kReadWriteMask = 0x7FF;
const uint32_t kReadOnlyMask = 0x75;

// Privilege kinds of the three privilege lists and the entry each name gets.
enum PrivilegeKind { kReadOnly = 1, kReadWrite = 2, kNoAccess = 4 };
const struct {
    int kind;
    uint32_t allow;
    uint32_t permission;
} kEntryOfKind[] = {{kNoAccess, 0, kNoAccessMask}, {kReadWrite, 1, kReadWriteMask}, {kReadOnly, 1, kReadOnlyMask}};

// The old default list of a folder, ended by a row of id kind 0; id -1 is any id.
const uint32_t kEndOfTable = 0;
const struct {
    uint32_t idType;
    int32_t id;
    uint32_t permission;
    uint16_t inherit;
    uint32_t allow;
} kOldShareDefaultACL[] = {
    {ORVE_ACL_ID_EVERYONE, -1, 0x3FF, 6, 1},
    {ORVE_ACL_ID_USER, 1025, 0x1FFF, 6, 0},
    {kEndOfTable, 0, 0, 0, 0},
};

bool SameEntry(const ORVE_ACE& a, const ORVE_ACE& b) {
    return a.idType == b.idType && a.id == b.id && a.permission == b.permission && a.inherit == b.inherit &&
           a.isAllow == b.isAllow;
}

// An entry equal to `ace` among those in front of `end` (null: the whole list).
bool HasEntry(PORVE_ACL acl, const ORVE_ACE& ace, PORVE_ACE end = nullptr) {
    for (PORVE_ACE entry = acl->pFirst; entry != end; entry = entry->pNext)
        if (SameEntry(*entry, ace)) return true;
    return false;
}

// Appends the entry unless an equal one is in the list; the entry belongs to the
// list, or is freed, from then on. False (logged) when the append fails.
bool AppendOnce(PORVE_ACL acl, AclEntry* ace) {
    if (HasEntry(acl, *ace->get())) return true;
    if (ORVEACLAceAppend(acl, ace->get()) < 0) {
        SHARE_LOGE("%s:%d  Failed to append ace into acl. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    ace->release();
    return true;
}

// An entry that the comparisons take for (id, id kind).
bool Concerns(const ORVE_ACE& ace, int id, ORVE_ACL_ID_TYPE idType) {
    if (ace.inherit & ORVE_ACE_INHERIT_ONLY) return false;
    if (ace.idType != idType) return false;
    return (idType & (ORVE_ACL_ID_OWNER | ORVE_ACL_ID_EVERYONE)) || ace.id == id;
}

// The rule text of a rule-file line for the folder `name`, or null.
const char* RuleFor(const char* line, const char* name) {
    const size_t length = strlen(name);
    if (strncasecmp(line, name, length) != 0 || line[length] != ':' || line[length + 1] == '\0') return nullptr;
    return line + length + 1;
}

}  // namespace

bool ShareMigrationHandler::ConvertShare(const char* name) {
    if (!name) return false;
    ShareRecord share;
    if (!migration::LoadShare(name, &share)) return false;
    int aclMode = 0;
    if (QARNShareIsWinShareGet(share.get(), &aclMode) < 0) return false;
    if (aclMode) return true;

    AclList acl;
    bool fresh = false;
    if (!ExtractPathACL(share->szPath, acl.addr(), &fresh) || !DefaultACLReset(acl.get(), &fresh)) return false;
    AclList defaults(ORVEACLAlloc(0));
    if (!defaults || ORVEShareDefaultAclGet(name, defaults.get(), 0) < 0) return false;
    while (PORVE_ACE ace = defaults->pFirst) {  // moved over, each equal entry once
        defaults->pFirst = ace->pNext;
        if (!defaults->pFirst) defaults->pLast = nullptr;
        --defaults->aceCount;
        ace->pNext = nullptr;
        AclEntry entry(ace);
        if (!AppendOnce(acl.get(), &entry)) return false;
    }
    if (!ConvertCustomRule(name, acl.get()) || !ConvertNameList(share->szNoAccess, kNoAccess, acl.get(), fresh) ||
        !ConvertNameList(share->szReadWrite, kReadWrite, acl.get(), fresh) ||
        !ConvertNameList(share->szReadOnly, kReadOnly, acl.get(), fresh))
        return false;
    if (ORVEACLSet(share->szPath, -1, acl.get()) < 0) {
        SHARE_LOGE("%s:%d Failed to set acl of [%s][0x%04X %s:%d]", share->szPath, ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

bool ShareMigrationHandler::IsOldShareDefaultACL(PORVE_ACL acl) {
    const int rows = sizeof kOldShareDefaultACL / sizeof kOldShareDefaultACL[0] - 1;
    if (!acl || acl->aceCount != rows) return false;
    bool marked[rows] = {};
    for (PORVE_ACE ace = acl->pFirst; ace; ace = ace->pNext) {
        int row = 0;
        for (; kOldShareDefaultACL[row].idType != kEndOfTable; ++row) {
            const auto& expected = kOldShareDefaultACL[row];
            if (static_cast<uint32_t>(ace->idType) == expected.idType && static_cast<uint32_t>(ace->isAllow) == expected.allow &&
                ace->permission == expected.permission && ace->inherit == expected.inherit &&
                (expected.id == -1 || expected.id == ace->id))
                break;
        }
        if (kOldShareDefaultACL[row].idType == kEndOfTable) return false;
        marked[row] = true;
    }
    for (bool mark : marked)
        if (!mark) return false;
    return true;
}

bool ShareMigrationHandler::DefaultACLReset(PORVE_ACL acl, bool* fresh) {
    if (!acl || !fresh) {
        SHARE_LOGE("%s:%d bad parameter");
        return false;
    }
    if (!IsOldShareDefaultACL(acl)) return true;
    *fresh = true;
    const ORVE_ACE everyEntry{};
    if (ORVEACLAceRemove(acl, &everyEntry, 0, 0) < 0) {
        SHARE_LOGE("%s:%d failed to remove ace, errno=[%X]", QARNCErrGet());
        return false;
    }
    return true;
}

bool ShareMigrationHandler::ConvertCustomRule(const char* name, PORVE_ACL acl) {
    if (!name || !acl) return false;
    FILE* file = fopen(QARNCSystemPathGet(kRuleFile).c_str(), "re");
    if (!file) return true;
    char* line = nullptr;
    size_t size = 0;
    bool ok = true;
    while (ok && getline(&line, &size, file) >= 0) {
        if (line[0] == '\n') continue;
        line[strcspn(line, "\n")] = '\0';
        const char* rule = RuleFor(line, name);
        if (!rule) continue;
        AclEntry ace(ORVEACLAceAlloc());
        if (!ace || ORVEACLAceFromStr(1, rule, ace.get()) < 0) {
            SHARE_LOGE("%s:%d ORVEACLAceFromStr [%s] fail", rule);
            ok = false;
            break;
        }
        if (HasEntry(acl, *ace.get())) continue;
        if (ORVEACLAceAppend(acl, ace.get()) < 0) {
            SHARE_LOGE("%s:%d ORVEACLAceAppend Fail[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
            ok = false;
            break;
        }
        ace.release();
    }
    free(line);
    fclose(file);
    return ok;
}

bool ShareMigrationHandler::ConvertNameList(const char* privilege, int kind, PORVE_ACL acl, bool fresh) {
    if (!privilege || !acl) {
        SHARE_LOGE("%s:%d bad parameter");
        return false;
    }
    SzList names;
    if (!migration::SplitPrivilege(privilege, &names)) return false;
    for (int i = 0; i < names->nItem; ++i) {
        const char* entry = names->ppszItem[i];
        if (!entry) continue;
        int id;
        ORVE_ACL_ID_TYPE idType;
        bool admin;
        if (entry[0] == '@') {
            GroupRecord group;
            if (ORVEGroupGet(entry + 1, group.addr()) < 0) continue;
            idType = ORVE_ACL_ID_GROUP;
            id = static_cast<int>(group->gid);
            admin = ORVEGroupIsAdminGroup(entry + 1) == 1;
        } else {
            UserRecord user;
            if (ORVEUserGet(entry, user.addr()) < 0) continue;
            idType = ORVE_ACL_ID_USER;
            id = static_cast<int>(user->uid);
            admin = QARNGroupIsAdminGroupMem(entry, 1) == 1;
        }
        bool ok;
        switch (kind) {
            case kNoAccess: ok = ConvertShareNA(id, idType, acl, fresh); break;
            case kReadWrite: ok = ConvertShareRW(id, idType, acl, fresh, admin); break;
            case kReadOnly: ok = ConvertShareRO(id, idType, acl, fresh, admin); break;
            default: ok = false; break;
        }
        if (!ok) return false;
    }
    return true;
}

bool ShareMigrationHandler::AppendEntry(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, int kind) {
    AclEntry ace(ORVEACLAceAlloc());
    if (!ace) {
        SHARE_LOGE("%s:%d Failed to alloc ace, errno = %m");
        QARNCErrSetEx(kErrNoMemory, __FILE_NAME__, __LINE__);
        return false;
    }
    for (const auto& entry : kEntryOfKind) {
        if (entry.kind != kind) continue;
        ace->idType = idType;
        ace->id = id;
        ace->permission = entry.permission;
        ace->inherit = kNewEntryInherit;
        ace->isAllow = static_cast<int>(entry.allow);
        return AppendOnce(acl, &ace);
    }
    return false;
}

bool ShareMigrationHandler::ConvertShareNA(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh) {
    if (!acl) return false;
    if (!fresh) {
        unsigned int allow = 0, deny = 0;
        GetACLPerm(id, idType, acl, &allow, &deny);
        if (allow == 0 && deny == kNoAccessMask) return true;
    }
    return AppendEntry(id, idType, acl, kNoAccess);
}

bool ShareMigrationHandler::ConvertShareRW(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh, bool admin) {
    if (!acl) return false;
    if (!fresh) {
        if (!admin) return true;
        unsigned int allow = 0, deny = 0;
        GetACLPerm(id, idType, acl, &allow, &deny);
        if (allow != 0 || (deny & kReadWriteMask) == kReadWriteMask) return true;
    }
    return AppendEntry(id, idType, acl, kReadWrite);
}

bool ShareMigrationHandler::ConvertShareRO(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, bool fresh, bool admin) {
    if (!acl) return false;
    if (!fresh) {
        if (!admin) return FilterROPerm(id, idType, acl);
        unsigned int allow = 0, deny = 0;
        GetACLPerm(id, idType, acl, &allow, &deny);
        if (allow != 0 || (deny & kReadOnlyMask) == kReadOnlyMask) return true;
    }
    return AppendEntry(id, idType, acl, kReadOnly);
}

bool ShareMigrationHandler::GetACLPerm(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl, unsigned int* allow,
                                       unsigned int* deny) {
    if (!allow || !deny || !acl) return false;
    for (PORVE_ACE ace = acl->pFirst; ace; ace = ace->pNext) {
        if (!Concerns(*ace, id, idType)) continue;
        if (ace->isAllow)
            *allow |= ace->permission & ~*deny;
        else
            *deny |= ace->permission;
    }
    return true;
}

bool ShareMigrationHandler::FilterROPerm(int id, ORVE_ACL_ID_TYPE idType, PORVE_ACL acl) {
    if (!acl) return false;
    PORVE_ACE previous = nullptr;
    for (PORVE_ACE ace = acl->pFirst; ace;) {
        PORVE_ACE next = ace->pNext;
        if (Concerns(*ace, id, idType)) {
            if (ace->isAllow) ace->permission &= kReadOnlyMask;
            // An entry cut to nothing, or to one the list holds in front of it, goes.
            if (ace->permission == 0 || HasEntry(acl, *ace, ace)) {
                (previous ? previous->pNext : acl->pFirst) = next;
                if (acl->pLast == ace) acl->pLast = previous;
                --acl->aceCount;
                ORVEACLAceFree(ace);
                ace = next;
                continue;
            }
        }
        previous = ace;
        ace = next;
    }
    return true;
}

bool ShareMigrationHandler::SetShareStatus(const char* name) {
    if (!name) return false;
    ShareRecord share;
    if (!migration::LoadShare(name, &share)) return false;
    if (QARNShareIsWinShareSet(share.get(), 1) < 0 || QARNShareACLStatusSet(share.get(), 1) < 0 ||
        QARNShareIsSkipSmbPermSet(share.get(), 1) < 0)
        return false;
    if (QARNSharePrivListSet(share.get(), "", "", "") < 0) {
        SHARE_LOGE("%s:%d QARNSharePrivListSet fail. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return ORVEShareUpdate(share.get()) >= 0;
}
