// The stand-in's access-control lists as the real files keep them, and the one
// classification of rights that every caller shares (listing, setting, migration
// and the rights queries). Internal to liborve-platform: the access-control
// library (orve_acl.cc) hands lists out through it; the shared-folder library's
// permission calls (share_permission.cc) read and write folder lists through it.
//
// On-file format: the extended attribute "user.orve.acl" of the file or
// directory, a text of lines. The first line is "orve-acl 1", followed by
// " flags 0x<hex>" for a list whose flag word is not 0 (ORVE_ACL_FLAG_INHERIT: the
// list holds no entries of its own and the item has its parent's rights); every further line
// is one entry, in list order: "<id type> <id> <permission, hex> <inherit, hex>
// <allow 1|0>", for example "4 100 0x7ff 0x6 1". A path without the attribute
// keeps no list of its own; an attribute with the first line only is an empty
// list.
#pragma once

#include <string>

#include "orve_acl.h"
#include "world_store.h"

namespace orve_standin {
namespace acl_store {

extern const char kAttribute[];  // "user.orve.acl"

// ---- lists ----

// True for the id types an entry may carry.
bool IsIdType(long type);
// Puts `ace` at the end of `acl`, which owns it from then on.
void Link(ORVE_ACL* acl, ORVE_ACE* ace);
// The most entries a list may hold (ORVEACLGetMaxACECount).
int MaxAceCount();
// A new entry appended to `acl`; false (kErrNoMemory) when out of memory.
bool Append(ORVE_ACL* acl, ORVE_ACL_ID_TYPE type, int id, unsigned int permission, unsigned short inherit,
            bool allow);
// Frees every entry of `acl` and leaves it empty.
void Clear(ORVE_ACL* acl);
// Every list and entry on the heap is made and freed through these, so that
// the live ones are counted (LiveAclObjects). New* answer nullptr
// (kErrNoMemory) when out of memory; Delete* take nullptr too, DeleteAcl frees
// the list's entries with it.
ORVE_ACE* NewAce(const ORVE_ACE& value);
void DeleteAce(ORVE_ACE* ace);
ORVE_ACL* NewAcl();
void DeleteAcl(ORVE_ACL* acl);

// The text form of a list.
std::string Format(const ORVE_ACL& acl);

// The list kept on the real file of `systemPath`, appended to `acl` (its flag
// word set): kFound, kMissing (the path keeps no list: nothing appended) or
// kFailed (0xD900 when the file is missing or its attribute cannot be read or
// parsed). With `fd` 0 or more the file is the one open there (also one opened
// with O_PATH), whatever `systemPath` says.
store::Lookup Read(const std::string& systemPath, ORVE_ACL* acl, int fd = -1);
// The same list for looking at only, as a list whose entries live in one block
// owned here: empty when the path keeps none, null (0xD900 recorded) when it
// cannot be read. Valid until the next Read, View or Write on this thread.
const ORVE_ACL* View(const std::string& systemPath);
// Writes `acl` as the list of `systemPath` (or of the file open at `fd`); false
// (0xD900) when it cannot.
bool Write(const std::string& systemPath, const ORVE_ACL& acl, int fd = -1);

// ---- rights ----

// The rights of the permission calls, as bits.
enum Right {
    kRightNone = 0,
    kRightReadOnly = 1,
    kRightReadWrite = 2,
    kRightNoAccess = 4,
    kRightCustom = 8,
};

// What the entries of one or more ids add up to.
struct Masks {
    unsigned int allow = 0;
    unsigned int deny = 0;
    bool any = false;  // at least one entry applied
};

// Adds one entry to *masks. Entries that only pass on to what inherits them
// (ORVE_ACE_INHERIT_ONLY) never apply.
inline void Add(const ORVE_ACE& ace, Masks* masks) {
    if (ace.inherit & ORVE_ACE_INHERIT_ONLY) return;
    masks->any = true;
    (ace.isAllow ? masks->allow : masks->deny) |= ace.permission;
}

// Adds the entries of `acl` that `applies(entry)` selects to *masks.
template <typename Applies>
void Gather(const ORVE_ACL& acl, Applies applies, Masks* masks) {
    for (const ORVE_ACE* ace = acl.pFirst; ace; ace = ace->pNext)
        if (applies(*ace)) Add(*ace, masks);
}

// The right that masks amount to, deny before allow: nothing applied is
// kRightNone; every right denied is no access; else, with nothing denied, an
// allowed 0x7FF is read-write and an allowed 0x75 read-only; anything else is
// custom.
int Classify(const Masks& masks);

// The one entry that stands for a classic right (read-only, read-write or no
// access); false for any other right.
struct RightEntry {
    bool allow;
    unsigned int permission;
};
bool EntryOfRight(int right, RightEntry* entry);

// The inherit flags of the entries the stand-in writes for a right.
const unsigned short kDefaultInherit = ORVE_ACE_INHERIT_FILE | ORVE_ACE_INHERIT_DIR;

}  // namespace acl_store
}  // namespace orve_standin
