// The access-control library, continued: entries from their text form, removal
// of entries, support and archive queries on items, the default lists the
// platform gives folders and personal web folders, and the veto-file test. The
// lists on the files are acl_store.h's.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "accounts.h"
#include "acl_store.h"
#include "orve_acl.h"
#include "orve_standin.h"
#include "share_record.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// Turns text into entries, removes matching entries from a list, answers support and archive
// queries, and builds default lists. Parsing splits the text at colons, resolves the account and
// fills the entry last. Queries on an item read its stored list into a temporary on the stack and
// clear it afterwards, while the volume query looks no further than the file system's name. New
// entries take the inherit value below unless the text or the caller's pattern of use gives
// another.
const unsigned int kNewEntryInherit = acl_store::kDefaultInherit;

// Entries that file services hide and walks pass over.
const char* const kVetoFiles[] = {".", "..", "@eaDir", "@tmp"};

// Words are compared exactly, so "User" is not a kind.
const struct {
    const char* word;
    ORVE_ACL_ID_TYPE idType;
} kKindWords[] = {{"user", ORVE_ACL_ID_USER},
                  {"group", ORVE_ACL_ID_GROUP},
                  {"owner", ORVE_ACL_ID_OWNER},
                  {"everyone", ORVE_ACL_ID_EVERYONE}};

// Shorthands for the rights field; other text there has to be a number.
const struct {
    const char* word;
    unsigned int permission;
} kRightsWords[] = {{"rw", ORVE_ACE_PERM_READ_WRITE}, {"ro", ORVE_ACE_PERM_READ_ONLY}, {"full", ORVE_ACE_PERM_FULL}};

// Empty fields are kept, which the field count relies on: "owner::allow:rw" gives "owner", "",
// "allow" and "rw", four fields, although an owner has no name.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    // The text after the last colon; without a colon this is the whole text, so the result is
    // never empty.
    fields.push_back(text.substr(start));
    return fields;
}

// A whole non-negative number, decimal or 0x-prefixed hexadecimal, up to `max`.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
    // strtoul would accept a sign and turn "-1" into a huge value, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    // errno reports overflow and *end trailing text, as in "12x". For a maximum of 0x1FFF,
    // "0x2000" parses but is refused as too large.
    if (errno || *end || value > max) return false;
    *out = value;
    return true;
}

// The id of the account `name` of the kind, or of a numeric id in mode 0.
bool ResolveId(int mode, ORVE_ACL_ID_TYPE idType, const std::string& name, int* id) {
    // These two kinds stand for no particular account: their id is 0 and a name given with them
    // makes the entry invalid.
    if (idType == ORVE_ACL_ID_OWNER || idType == ORVE_ACL_ID_EVERYONE) {
        *id = 0;
        return name.empty();
    }
    if (mode == 0) {
        unsigned long number = 0;
        // The maximum is the largest 32-bit signed value, so the cast to int below loses nothing.
        if (!ParseNumber(name, 0x7FFFFFFF, &number)) return false;
        *id = static_cast<int>(number);
        return true;
    }
    accounts::Account account;
    // A failed lookup counts like an unknown account, and ORVEACLAceFromStr reports both as a bad
    // argument.
    if (name.empty() || accounts::Find(idType == ORVE_ACL_ID_GROUP, name, &account) != store::Lookup::kFound)
        return false;
    *id = static_cast<int>(account.id);
    return true;
}

// "KIND:NAME:ACCESS:RIGHTS[:INHERIT]" into *ace.
bool ParseEntry(int mode, const std::string& text, ORVE_ACE* ace) {
    const std::vector<std::string> fields = SplitFields(text);
    if (fields.size() != 4 && fields.size() != 5) return false;
    bool known = false;
    ORVE_ACL_ID_TYPE idType = ORVE_ACL_ID_USER;
    for (const auto& kind : kKindWords)
        if (fields[0] == kind.word) idType = kind.idType, known = true;
    if (!known) return false;
    int id = 0;
    if (!ResolveId(mode, idType, fields[1], &id)) return false;
    if (fields[2] != "allow" && fields[2] != "deny") return false;
    unsigned long permission = 0;
    bool named = false;
    for (const auto& rights : kRightsWords)
        if (fields[3] == rights.word) permission = rights.permission, named = true;
    // A number is tried when no word matched: "everyone::deny:0x10" gives permission 16 and,
    // having no fifth field, the default inherit value.
    if (!named && !ParseNumber(fields[3], 0x1FFF, &permission)) return false;
    unsigned long inherit = kNewEntryInherit;
    // The bound matches the 16-bit field that the value is cast to below.
    if (fields.size() == 5 && !ParseNumber(fields[4], 0xFFFF, &inherit)) return false;
    // The entry is filled after the last check, so a refused text leaves the caller's entry as it
    // was.
    ace->idType = idType;
    ace->id = id;
    ace->permission = static_cast<uint32_t>(permission);
    ace->inherit = static_cast<uint16_t>(inherit);
    ace->isAllow = fields[2] == "allow" ? 1 : 0;
    return true;
}

// A pattern whose five fields are all zero matches every entry. Otherwise all five must be equal:
// a pattern with just an id set is no wildcard for the rest.
bool Matches(const ORVE_ACE& entry, const ORVE_ACE& pattern) {
    const bool every = pattern.idType == 0 && pattern.id == 0 && pattern.permission == 0 && pattern.inherit == 0 &&
                       pattern.isAllow == 0;
    return every || (entry.idType == pattern.idType && entry.id == pattern.id &&
                     entry.permission == pattern.permission && entry.inherit == pattern.inherit &&
                     entry.isAllow == pattern.isAllow);
}

// 1 when the volume holding the path has a file system whose items carry lists.
int VolumeSupportsAcl(const char* path) {
    // A path on no known volume counts as unsupported (0), while a failed lookup gives -1.
    store::VolumeRow volume;
    switch (store::FindVolumeHolding(store::NormalizeSystemPath(path), &volume)) {
        case store::Lookup::kFound: break;
        case store::Lookup::kMissing: return 0;
        default: return -1;
    }
    return store::CarriesAcls(volume.fs) ? 1 : 0;
}

}  // namespace

int ORVEACLAceFromStr(int mode, const char* text, PORVE_ACE ace) {
    ORVE_FAULT_POINT(-1);
    if (!text || !ace || (mode != 0 && mode != 1) || !ParseEntry(mode, text, ace)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

// Walks the singly linked list once and returns how many entries went; 0 means that nothing
// matched and is no error.
int ORVEACLAceRemove(PORVE_ACL acl, const ORVE_ACE* ace, int flags, int reserved) {
    ORVE_FAULT_POINT(-1);
    if (!acl || !ace) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int removed = 0;
    PORVE_ACE previous = nullptr;
    for (PORVE_ACE entry = acl->pFirst; entry;) {
        // Read before the entry can be freed, since its link is gone afterwards.
        PORVE_ACE next = entry->pNext;
        if (Matches(*entry, *ace)) {
            (previous ? previous->pNext : acl->pFirst) = next;
            // Removing the tail moves pLast back to the last kept entry, or to null when none is
            // left.
            if (acl->pLast == entry) acl->pLast = previous;
            --acl->aceCount;
            ++removed;
            ORVEACLAceFree(entry);
        } else {
            // Moves on past kept entries only, so runs of matches unlink properly: in A, B, C with
            // B and C matching, A first points to C, then to null, pLast becomes A and 2 is
            // returned.
            previous = entry;
        }
        entry = next;
    }
    return removed;
}

namespace {

// The list kept on the item, appended to a new list in *stored.
store::Lookup ReadItem(const char* path, int fd, ORVE_ACL* stored) {
    if (!path && fd < 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return store::Lookup::kFailed;
    }
    return acl_store::Read(path ? store::NormalizeSystemPath(path) : std::string(), stored, fd);
}

}  // namespace

// Mode 1 asks whether the volume's file system carries lists and needs a path; mode 2 asks whether
// this item has one, by path or descriptor.
int ORVEACLIsSupport(const char* path, int fd, int mode) {
    ORVE_FAULT_POINT(-1);
    if (mode == 1 && path) return VolumeSupportsAcl(path);
    if (mode != 2) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // The list itself lives on the stack, so its entries are released with Clear and not with
    // DeleteAcl.
    ORVE_ACL stored{};
    const store::Lookup found = ReadItem(path, fd, &stored);
    acl_store::Clear(&stored);
    return found == store::Lookup::kFailed ? -1 : found == store::Lookup::kFound ? 1 : 0;
}

int ORVEACLArchiveGet(const char* path, int fd, unsigned int* bits) {
    ORVE_FAULT_POINT(-1);
    if (!bits) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ORVE_ACL stored{};
    const store::Lookup found = ReadItem(path, fd, &stored);
    // Leaves *bits untouched on failure.
    if (found == store::Lookup::kFailed) return -1;
    *bits = 0;
    // The two bits are independent: an item whose list has entries and the inherit flag gives 0x9.
    if (stored.fFlags & ORVE_ACL_FLAG_INHERIT) *bits |= 0x1;
    if (stored.aceCount > 0) *bits |= 0x8;
    acl_store::Clear(&stored);
    return 0;
}

int ORVEShareDefaultAclGet(const char* name, PORVE_ACL acl, int flags) {
    ORVE_FAULT_POINT(-1);
    store::ShareRow row;
    if (!acl) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // The folder must exist, though nothing of its record goes into the entry.
    if (!share_record::LoadByName(name, &row)) return -1;
    // A new folder: its owner may read and write.
    return acl_store::Append(acl, ORVE_ACL_ID_OWNER, 0, ORVE_ACE_PERM_READ_WRITE, kNewEntryInherit, true) ? 0 : -1;
}

int ORVEACLWebDirDefaultAclGet(PORVE_ACL* acl, unsigned int permission) {
    ORVE_FAULT_POINT(-1);
    if (!acl) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // Built aside and handed over once both entries are in, so a failure leaves *acl unchanged.
    // The caller then owns the list.
    ORVE_ACL* list = acl_store::NewAcl();
    // A personal web folder: its owner, and the web server as anyone.
    if (!list || !acl_store::Append(list, ORVE_ACL_ID_OWNER, 0, permission, kNewEntryInherit, true) ||
        !acl_store::Append(list, ORVE_ACL_ID_EVERYONE, 0, permission, kNewEntryInherit, true)) {
        acl_store::DeleteAcl(list);
        return -1;
    }
    *acl = list;
    return 0;
}

// The comparison is exact and case-sensitive; a null name is not a veto file.
int ORVEEAIsVetoFile(const char* name) {
    ORVE_FAULT_POINT(0);
    if (!name) return 0;
    for (const char* veto : kVetoFiles)
        if (strcmp(name, veto) == 0) return 1;
    return 0;
}
