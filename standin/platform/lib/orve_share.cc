// The shared-folder library: folder records from the world's "shares" table, their
// enumeration and their attributes. Accessors of a record read the record
// (share_record.h); those that take a name or a path look the folder up.
#include "orve_share.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "orve_standin.h"
#include "share_move.h"
#include "share_record.h"
#include "world_store.h"

// ---- the records handed out (share_record.h) ----

namespace orve_standin {
namespace share_record {

namespace {

// Records handed out and not yet released, by the address their holder has;
// never destroyed, so that a record may be released during exit. fork() takes
// the lock first, so that a child never inherits it held.
std::mutex gMutex;
std::unordered_map<const ORVESHARE*, Held*>& gHeld = *new std::unordered_map<const ORVESHARE*, Held*>;

struct ForkSafety {
    ForkSafety() {
        pthread_atfork([] { gMutex.lock(); }, [] { gMutex.unlock(); }, [] { gMutex.unlock(); });
    }
} gForkSafety;

// The innermost walk of this thread: found without taking the lock.
thread_local const Held* tWalk = nullptr;

void Remember(Held* held) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHeld[&held->record] = held;
}

// The record Issue made for `share`, forgotten now; null for any other.
Held* ForgetIssued(const ORVESHARE* share) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHeld.find(share);
    if (it == gHeld.end() || !it->second->issued) return nullptr;
    Held* held = it->second;
    gHeld.erase(it);
    return held;
}

const Held* Find(const ORVESHARE* share) {
    if (tWalk && &tWalk->record == share) return tWalk;
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHeld.find(share);
    return it == gHeld.end() ? nullptr : it->second;
}

}  // namespace

void Held::Show() {
    record.szName = row.name.data();
    record.szDesc = row.desc.data();
    record.szPath = row.path.data();
    record.szNoAccess = row.privNa.data();
    record.szReadWrite = row.privRw.data();
    record.szReadOnly = row.privRo.data();
    record.browseable = row.browseable;
    record.fAdvPriv = row.advPriv;
    record.fStatus = row.status;
    record.keyLength = row.keyLength;
}

PORVESHARE Issue(const store::ShareRow& row) {
    Held* held = new (std::nothrow) Held;
    if (!held) return nullptr;
    held->row = row;
    held->issued = true;
    held->Show();
    Remember(held);
    return &held->record;
}

bool Release(PORVESHARE share) {
    Held* held = ForgetIssued(share);
    delete held;
    return held != nullptr;
}

WalkRecord::WalkRecord() : outer_(tWalk) {
    Remember(&held_);
    tWalk = &held_;
}

WalkRecord::~WalkRecord() {
    tWalk = outer_;
    std::lock_guard<std::mutex> lock(gMutex);
    gHeld.erase(&held_.record);
}

PORVESHARE WalkRecord::Show() {
    held_.Show();
    return &held_.record;
}

store::ShareRow* IssuedRow(PORVESHARE share) {
    Held* held = nullptr;
    if (share) {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gHeld.find(share);
        if (it != gHeld.end() && it->second->issued) held = it->second;
    }
    if (!held) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    return &held->row;
}

void Reshow(PORVESHARE share) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHeld.find(share);
    if (it != gHeld.end()) it->second->Show();
}

bool LoadByName(const char* name, store::ShareRow* row) {
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    switch (store::FindShare(name, row)) {
        case store::Lookup::kFound:
            return true;
        case store::Lookup::kMissing:
            ORVE_SET_ERROR(kErrNoShare);
            return false;
        default:
            return false;
    }
}

const store::ShareRow* RowOf(PORVESHARE share, store::ShareRow* scratch) {
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    if (const Held* held = Find(share)) return &held->row;
    return LoadByName(share->szName, scratch) ? scratch : nullptr;
}

}  // namespace share_record
}  // namespace orve_standin

// ---- the library ----

using namespace orve_standin;
using store::Lookup;
using store::ShareRow;

namespace {

using share_record::LoadByName;
using share_record::ReadAttribute;
using share_record::RowOf;

// A yes/no test of the folder `name`; a folder that does not exist is a no.
template <typename Test>
int TestByName(const char* name, Test test) {
    const ShareRow* row = nullptr;
    return name && store::ReadShare(name, &row) == Lookup::kFound && test(*row) ? 1 : 0;
}

// Whether the folder `name` lives on a disk of that kind.
int ExternalIs(const char* name, store::External kind) {
    return TestByName(name, [kind](const ShareRow& row) { return store::ExternalFromText(row.external) == kind; });
}

// A text of the folder `name` allocated for the caller (null when empty).
template <typename Pick>
int AllocText(const char* name, char** text, Pick pick) {
    if (!name || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *text = nullptr;
    const ShareRow* row = nullptr;
    switch (store::ReadShare(name, &row)) {
        case Lookup::kFound:
            break;
        case Lookup::kMissing:
            ORVE_SET_ERROR(kErrNoShare);
            return -1;
        default:
            return -1;
    }
    const std::string& value = pick(*row);
    if (value.empty()) return 0;
    if (!(*text = strdup(value.c_str()))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}

// No text, for a folder that is not held read-only.
const std::string kNoText;

unsigned int LocationBit(const std::string& external) {
    static const struct {
        store::External kind;
        unsigned int bit;
    } kBits[] = {{store::External::kNone, 0x1},
                 {store::External::kUsb, 0x2},
                 {store::External::kSata, 0x4},
                 {store::External::kSd, 0x8}};
    store::External kind = store::ExternalFromText(external);
    for (const auto& entry : kBits)
        if (entry.kind == kind) return entry.bit;
    return 0x1;
}

}  // namespace

int ORVEShareGet(const char* name, PORVESHARE* share) {
    ORVE_FAULT_POINT(-1);
    share_move::RecoverInterrupted();
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *share = nullptr;
    ShareRow row;
    if (!LoadByName(name, &row)) return -1;
    if (!(*share = share_record::Issue(row))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}

void ORVEShareFree(PORVESHARE share) {
    ORVE_FAULT_POINT_RELEASE();
    share_record::Release(share);
}

namespace {

// The walk of QARNShareEnum and ORVEShareEnum.
int EnumShares(PQARNSZLIST* names, ORVESHARE_ENUM_FILTER* filter) {
    share_move::RecoverInterrupted();
    if (!names || !*names || !filter || !filter->pfnCallback) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    share_record::WalkRecord record;  // outlives the cursor, which points at its row
    store::ShareCursor cursor(db);
    int accepted = 0;
    Lookup next;
    while ((next = cursor.Next(record.row())) == Lookup::kFound) {
        int answer = filter->pfnCallback(record.Show(), filter->pArg);
        if (answer == 0) return accepted;
        if (answer != 1) continue;
        if (QARNCSzListPush(names, record.row()->name.c_str()) < 0) return -1;
        ++accepted;
    }
    return next == Lookup::kMissing ? accepted : -1;
}

// 0 when the folder's kind is among the kinds of `mask`, 1 when not, -1 on failure.
int KindMatched(PORVESHARE share, int mask) {
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const unsigned int bits = static_cast<unsigned int>(mask);
    if (share->fStatus & ORVESHARE_STATUS_CLUSTER) {
        unsigned int kind = (share->fStatus & ORVESHARE_STATUS_UNMOUNTED) ? 0x800 : 0x400;
        return (bits & kind) ? 0 : 1;
    }
    if (!(bits & 0x30F)) return 1;
    if (bits & 0x00F) {
        ShareRow scratch;
        const ShareRow* row = RowOf(share, &scratch);
        if (!row) return -1;
        if (!(bits & LocationBit(row->external))) return 1;
    }
    unsigned int encryption = (share->fStatus & ORVESHARE_STATUS_ENCRYPTED) ? 0x100 : 0x200;
    if ((bits & 0x300) && !(bits & encryption)) return 1;
    return 0;
}

// ORVEShareEnum's filter: the folders of one kind mask; a failed test stops the walk.
struct KindFilter {
    int mask;
    bool failed = false;
};

int AcceptKind(PORVESHARE share, void* arg) {
    auto* filter = static_cast<KindFilter*>(arg);
    switch (KindMatched(share, filter->mask)) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            filter->failed = true;
            return 0;
    }
}

}  // namespace

int QARNShareEnum(PQARNSZLIST* names, ORVESHARE_ENUM_FILTER* filter) {
    ORVE_FAULT_POINT(-1);
    return EnumShares(names, filter);
}

int ORVEShareEnum(PQARNSZLIST* names, int mask) {
    ORVE_FAULT_POINT(-1);
    KindFilter kinds{mask};
    ORVESHARE_ENUM_FILTER filter = {AcceptKind, &kinds};
    const int count = EnumShares(names, &filter);
    return kinds.failed ? -1 : count;
}

int ORVEShareDBEnumTypeMatched(PORVESHARE share, int mask) {
    ORVE_FAULT_POINT(-1);
    return KindMatched(share, mask);
}

int BlShareIIsSDSection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kSd);
}

int BlShareIIsUsbSection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kUsb);
}

int BlShareIIsSATASection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kSata);
}

int QARNShareIsEncryptionGet(PORVESHARE share, int* state) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, state,
                         [](const ShareRow& row) { return (row.status & ORVESHARE_STATUS_ENCRYPTED) ? 1 : 0; });
}

int QARNShareIsEncryptedGet(PORVESHARE share, int* state) {
    ORVE_FAULT_POINT(-1);
    const unsigned int locked = ORVESHARE_STATUS_ENCRYPTED | ORVESHARE_STATUS_UNMOUNTED;
    return ReadAttribute(share, state, [locked](const ShareRow& row) { return (row.status & locked) == locked ? 1 : 0; });
}

int QARNShareEncryptPathGet(const char* path, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    bool encrypted = false;
    std::string dataPath;
    Lookup found = store::FindOne("SELECT status, data_path FROM shares WHERE path = ?1",
                                  store::NormalizeSystemPath(path), [&](const store::Stmt& stmt) {
                                      encrypted = (stmt.Int(0) & ORVESHARE_STATUS_ENCRYPTED) != 0;
                                      dataPath = stmt.Text(1);
                                  });
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || !encrypted) {
        ORVE_SET_ERROR(kErrNoShare);
        return -1;
    }
    if (!store::CopyOut(dataPath, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEShareUuidGet(PORVESHARE share, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    if (!store::CopyOut(row->uuid, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int QARNShareIsWinShareGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.aclMode ? 1 : 0; });
}

int QARNShareIsSkipSmbPermGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.skipSmbPerm ? 1 : 0; });
}

int ORVEShareNeedMigrate(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.needMigrate ? 1 : 0; });
}

int QARNShareIsServiceShareName(const char* name) {
    ORVE_FAULT_POINT(0);
    return TestByName(name, [](const ShareRow& row) { return row.serviceShare; });
}

int ORVEShareIsSupportAcl(PORVESHARE share) {
    ORVE_FAULT_POINT(0);
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    return row && row->supportAcl ? 1 : 0;
}

int QARNShareACLStatusGet(PORVESHARE share, int* status) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, status, [](const ShareRow& row) { return row.aclStatus; });
}

int QARNShareIsReadOnlyGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.readonly ? 1 : 0; });
}

int ORVEShareAttrReadOnlyCanReg(const char* name, int flags, char** text) {
    ORVE_FAULT_POINT(-1);
    return AllocText(name, text,
                     [](const ShareRow& row) -> const std::string& { return row.readonly ? row.readonlyReason : kNoText; });
}

int ORVEShareAttrReadOnlySubscriberGet(const char* name, char** text) {
    ORVE_FAULT_POINT(-1);
    return AllocText(name, text, [](const ShareRow& row) -> const std::string& {
        return row.readonly ? row.readonlySubscriber : kNoText;
    });
}

int ORVEShareVolPathGet(const char* path, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::VolumeRow volume;
    Lookup found = store::FindVolumeHolding(path, &volume);
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || !store::CopyOut(volume.path, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEQuotaShareQuotaGet(PORVESHARE share, ORVESHARE_QUOTA* quota) {
    ORVE_FAULT_POINT(-1);
    if (!quota) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row || !store::OnBtrfsVolume(*row)) return -1;
    quota->quota = static_cast<float>(row->quotaMb);
    quota->used = row->quotaUsed;
    return 0;
}

int QARNShareIsExist(const char* name, int* exists) {
    ORVE_FAULT_POINT(-1);
    if (!name || !exists) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const ShareRow* row = nullptr;
    Lookup found = store::ReadShare(name, &row);
    if (found == Lookup::kFailed) return -1;
    *exists = found == Lookup::kFound ? 1 : 0;
    return *exists;
}

int QARNShareIsClusterGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return (row.status & ORVESHARE_STATUS_CLUSTER) ? 1 : 0; });
}

const char* QARNSharePathGet(PORVESHARE share) {
    ORVE_FAULT_POINT(nullptr);
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return nullptr;
    if (row != &scratch) return row->path.c_str();
    // A caller's record is read as the stored folder: its path is kept here
    // until this thread's next call.
    thread_local std::string tPath;
    tPath = row->path;
    return tPath.c_str();
}

int ORVEShareGetNewSharePath(PORVESHARE share, const char* volPath, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!volPath || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    store::VolumeRow volume;
    const std::string normal = store::NormalizeSystemPath(volPath);
    Lookup found = store::FindVolumeHolding(normal, &volume);
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || volume.path != normal || !store::CopyOut(normal + "/" + row->name, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}
