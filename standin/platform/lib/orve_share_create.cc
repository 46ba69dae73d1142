// The shared-folder library: new folders (the name check, the default record,
// the creation options, creation and clone with their real directories), the
// record setters and the folder quota.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orve_conf.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "auto_mount_keys.h"
#include "folder_key.h"
#include "share_busy.h"
#include "share_record.h"
#include "share_move.h"
#include "tree_ops.h"
#include "work_journal.h"
#include "world_store.h"

using namespace orve_standin;
using share_record::IssuedRow;
using store::Lookup;
using store::ShareRow;

namespace {

// The longest folder name a directory entry holds.
const size_t kMaxNameBytes = 255;

// Where a new folder goes: its volume and its normalised paths.
struct Placement {
    store::VolumeRow volume;
    std::string path, dataPath;
};

// The checks every new folder passes before anything touches the disk; fills
// *placement. False with the error recorded.
bool PlaceNewFolder(const ShareRow& row, bool encrypted, Placement* placement) {
    if (store::ShareNameRefused(row.name.c_str()) || row.name.size() > kMaxNameBytes) {
        ORVE_SET_ERROR(kErrBadName);
        return false;
    }
    if (row.path.empty() || row.path[0] != '/') {
        ORVE_SET_ERROR(kErrBadPath);
        return false;
    }
    placement->path = store::NormalizeSystemPath(row.path);
    const size_t slash = placement->path.rfind('/');
    const std::string parent = placement->path.substr(0, slash), leaf = placement->path.substr(slash + 1);
    Lookup onVolume = store::FindVolumeHolding(placement->path, &placement->volume);
    if (onVolume == Lookup::kFailed) return false;
    // A folder lies directly in its volume, or in the volume's "@sharebin".
    if (onVolume == Lookup::kMissing || leaf != row.name ||
        (parent != placement->volume.path && parent != placement->volume.path + "/@sharebin")) {
        ORVE_SET_ERROR(kErrBadPath);
        return false;
    }
    placement->dataPath = encrypted ? parent + "/@" + row.name + "@" : placement->path;

    ShareRow existing;
    switch (store::FindShare(row.name, &existing)) {
        case Lookup::kFound:
            ORVE_SET_ERROR(kErrShareExists);
            return false;
        case Lookup::kFailed:
            return false;
        case Lookup::kMissing:
            break;
    }
    if (placement->volume.readonly || placement->volume.free == 0) {
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    const std::string& fs = placement->volume.fs;
    if (encrypted && (OrveConf().Def("support_share_encryption", "no") != "yes" ||
                      (fs != "btrfs" && fs != "ext4" && fs != "ext3"))) {
        ORVE_SET_ERROR(kErrEncryptionUnsupported);
        return false;
    }
    if (row.aclMode && !store::CarriesAcls(fs)) {
        ORVE_SET_ERROR(kErrAclNotSupported);
        return false;
    }
    struct stat st;
    if (stat(RealPath(placement->path).c_str(), &st) == 0 || stat(RealPath(placement->dataPath).c_str(), &st) == 0) {
        ORVE_SET_ERROR(kErrPathExists);
        return false;
    }
    return true;
}

// Makes the new folder's own directory (its parents as needed). A directory that
// appeared since the checks belongs to someone else: 0xE700, and it is left alone.
bool MakeFolderDir(const std::string& systemPath) {
    const std::string real = RealPath(systemPath);
    if (!store::MakeDirs(real.substr(0, real.rfind('/')))) {
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    if (mkdir(real.c_str(), 0755) == 0) return true;
    ORVE_SET_ERROR(errno == EEXIST ? kErrPathExists : kErrWrite);
    return false;
}

// Stores the new folder's record (with the source's password verifier for an
// encrypted clone) after its directory was made; the directory goes again when
// the record cannot be stored.
bool StoreNewFolder(const ShareRow& row, const folder_key::Verifier* verifier) {
    sqlite3* db = store::Db();
    store::Transaction transaction(db);
    bool stored = transaction.ok() && store::InsertShare(db, row, verifier) && transaction.Commit();
    if (stored) return true;
    tree::Remove(RealPath(row.dataPath));
    ShareRow existing;
    ORVE_SET_ERROR(store::FindShare(row.name, &existing) == Lookup::kFound ? kErrShareExists : kErrRecords);
    return false;
}

// A clone's journal phases: its directory is being made (and is empty), then
// the copy runs into it.
const char kCloneMaking[] = "making";
const char kCloneCopying[] = "copying";

// A clone's journal plan: the new folder's data directory and, once made, its
// identity.
Json::Value ClonePlan(const ShareRow& row, const struct stat* made) {
    Json::Value plan(Json::objectValue);
    plan["data"] = row.dataPath;
    if (made) {
        plan["ino"] = static_cast<Json::UInt64>(made->st_ino);
        plan["dev"] = static_cast<Json::UInt64>(made->st_dev);
    }
    return plan;
}

// Makes the clone's directory, copies the system path `data` (a snapshot's copy
// when `fromSnapshot`) into it and stores its record; on failure nothing of it
// is left.
bool CloneData(const std::string& data, bool fromSnapshot, const ShareRow& row, const folder_key::Verifier* verifier) {
    if (!MakeFolderDir(row.dataPath)) return false;
    const std::string real = RealPath(row.dataPath);
    struct stat made;
    if (lstat(real.c_str(), &made) != 0 || !work_journal::Update(row.name, kCloneCopying, ClonePlan(row, &made))) {
        tree::Remove(real);
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    work_journal::Reached(work_journal::kClone, kCloneCopying);
    tree::CopyOptions options;
    options.otherDevice = tree::OtherDevice::kEmptyDirectory;
    options.giveBackWrite = fromSnapshot;
    if (!tree::CopyContents(RealPath(data), real, options)) {
        tree::Remove(real);
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    work_journal::Reached(work_journal::kClone, "copied");
    if (!StoreNewFolder(row, verifier)) return false;
    work_journal::Reached(work_journal::kClone, "stored");
    return true;
}

// The password verifier of the encrypted folder `name`; false with kErrRecords.
bool LoadVerifier(const std::string& name, folder_key::Verifier* verifier) {
    if (store::FindVerifier(name, verifier) == Lookup::kFound && !verifier->salt.empty()) return true;
    ORVE_SET_ERROR(kErrRecords);
    return false;
}

// The row a new folder is stored with: the record's settings at their place.
ShareRow NewFolderRow(const ShareRow& record, const Placement& placement, bool encrypted) {
    ShareRow row = record;
    row.volume = placement.volume.path;
    row.path = placement.path;
    row.dataPath = placement.dataPath;
    row.external = placement.volume.external;
    const bool btrfs = placement.volume.fs == "btrfs";
    row.supportAcl = store::CarriesAcls(placement.volume.fs);
    row.subvolume = btrfs;
    row.nodatacow = btrfs && row.nodatacow;
    row.compress = btrfs && row.compress;
    row.status &= ~static_cast<unsigned int>(ORVESHARE_STATUS_UNMOUNTED);
    if (encrypted) row.status |= ORVESHARE_STATUS_ENCRYPTED | ORVESHARE_STATUS_UNMOUNTED;
    return row;
}

// Changes an issued record in memory.
template <typename Change>
int ChangeRecord(PORVESHARE share, Change change) {
    ShareRow* row = IssuedRow(share);
    if (!row) return -1;
    change(*row);
    share_record::Reshow(share);
    return 0;
}

int ChangeStatusBit(PORVESHARE share, unsigned int bit, int on) {
    return ChangeRecord(share, [bit, on](ShareRow& row) {
        if (on)
            row.status |= bit;
        else
            row.status &= ~bit;
    });
}

}  // namespace

namespace orve_standin {

void work_journal::SettleClone(const std::string& name, const std::string& phase, const Json::Value& plan) {
    const std::string dataPath = PlanText(plan, "data");
    if (dataPath.empty()) return;
    ShareRow stored;
    if (store::FindShare(name, &stored) == Lookup::kFound && stored.dataPath == dataPath) return;
    const std::string real = RealPath(dataPath);
    if (phase == kCloneMaking) {
        ::rmdir(real.c_str());
        return;
    }
    if (tree::IsDirectory(real, PlanNumber(plan, "ino"), PlanNumber(plan, "dev"))) tree::Remove(real);
}

}  // namespace orve_standin

int ShareNameCheck(const char* name) {
    ORVE_FAULT_POINT(ORVESHARE_NAME_INVALID);
    return store::ShareNameRefused(name) ? ORVESHARE_NAME_INVALID : 0;
}

int ORVEShareDefaultGet(const ORVESHARE_INIT* init, PORVESHARE* share) {
    ORVE_FAULT_POINT(-1);
    if (!share || !init || !init->szName || !init->szPath) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *share = nullptr;
    ShareRow row;
    row.name = init->szName;
    row.path = init->szPath;
    row.dataPath = row.path;
    store::VolumeRow volume;
    if (store::FindVolumeHolding(row.path, &volume) == Lookup::kFound) {
        row.volume = volume.path;
        row.supportAcl = store::CarriesAcls(volume.fs);
        row.subvolume = volume.fs == "btrfs";
    }
    if (!(*share = share_record::Issue(row))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}

_ORVESHAREARGS* ORVEShareArgsAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    auto* args = static_cast<_ORVESHAREARGS*>(calloc(1, sizeof(_ORVESHAREARGS)));
    if (!args) ORVE_SET_ERROR(kErrNoMemory);
    return args;
}

int ORVEShareArgsSetNodatacow(_ORVESHAREARGS* args, int nodatacow) {
    ORVE_FAULT_POINT(-1);
    if (!args) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    args->blNodatacow = nodatacow ? 1 : 0;
    return 0;
}

int ORVEShareArgsSetCompression(_ORVESHAREARGS* args, int compression) {
    ORVE_FAULT_POINT(-1);
    if (!args) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    args->blCompression = compression ? 1 : 0;
    return 0;
}

int ORVEShareCreate(PORVESHARE share, _ORVESHAREARGS* args) {
    ORVE_FAULT_POINT(-1);
    share_move::RecoverInterrupted();
    const ShareRow* record = IssuedRow(share);
    if (!record) return -1;
    const bool encrypted = (record->status & ORVESHARE_STATUS_ENCRYPTED) != 0;
    Placement placement;
    if (!PlaceNewFolder(*record, encrypted, &placement)) return -1;
    ShareRow row = NewFolderRow(*record, placement, encrypted);
    if (args) {
        row.nodatacow = row.subvolume && args->blNodatacow;
        row.compress = row.subvolume && args->blCompression;
    }
    if (row.uuid.empty() && !store::NewUuid(&row.uuid)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    // An encrypted folder is bound to the creator's password at once, so that
    // no other password becomes its key should its first mount fail.
    const std::string password =
        args ? std::string(args->szEncPassword, strnlen(args->szEncPassword, sizeof(args->szEncPassword)))
             : std::string();
    folder_key::Verifier verifier;
    bool token = false;
    const bool bound = encrypted && !password.empty();
    if (bound && !folder_key::NewVerifier(password.c_str(), &verifier, &token)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    if (!MakeFolderDir(row.dataPath)) return -1;
    if (!StoreNewFolder(row, bound ? &verifier : nullptr)) return -1;
    // Mounted at boot: the boot key is kept, as switching auto-mount on keeps it.
    if (bound && (row.status & ORVESHARE_STATUS_AUTOMOUNT) && !auto_mount_keys::Save(row.uuid, password)) return -1;
    return 0;
}

int ORVEShareClone(PORVESHARE source, PORVESHARE share, const char* snapshot) {
    ORVE_FAULT_POINT(-1);
    share_move::RecoverInterrupted();
    ShareRow scratch;
    const ShareRow* from = share_record::RowOf(source, &scratch);
    if (!from) return -1;
    const ShareRow* record = IssuedRow(share);
    if (!record) return -1;
    const bool sourceEncrypted = (from->status & ORVESHARE_STATUS_ENCRYPTED) != 0;
    if (sourceEncrypted && (from->status & ORVESHARE_STATUS_UNMOUNTED)) {
        ORVE_SET_ERROR(kErrBusy);
        return -1;
    }
    // Only a password makes a folder encrypted: a plain source gives a plain clone.
    if (!sourceEncrypted && (record->status & ORVESHARE_STATUS_ENCRYPTED)) {
        ORVE_SET_ERROR(kErrEncryptionUnsupported);
        return -1;
    }
    // The source stays as it is while it is copied: no restore, snapshot
    // change, move or rename of it runs meanwhile.
    share_busy::Claim claim(*from, "clone");
    if (!claim.ok()) return -1;
    // An unlocked encrypted folder holds its files at its path, as a plain one does.
    std::string data = from->path;
    if (snapshot) {
        bool exists = false;
        if (!store::SnapshotExists(from->name, snapshot, &exists)) return -1;
        if (!exists) {
            ORVE_SET_ERROR(kErrSnapshot);
            return -1;
        }
        data = store::SnapshotCopyPath(*from, snapshot);
    }
    Placement placement;
    if (!PlaceNewFolder(*record, sourceEncrypted, &placement)) return -1;
    ShareRow row = NewFolderRow(*record, placement, sourceEncrypted);
    row.privRw = from->privRw;
    row.privRo = from->privRo;
    row.privNa = from->privNa;
    row.aclMode = from->aclMode && row.supportAcl;
    row.keyLength = from->keyLength;
    if (!store::NewUuid(&row.uuid)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    folder_key::Verifier verifier;
    if (sourceEncrypted && !LoadVerifier(from->name, &verifier)) return -1;
    if (!work_journal::Begin(row.name, work_journal::kClone, kCloneMaking, ClonePlan(row, nullptr))) return -1;
    const bool cloned = CloneData(data, snapshot != nullptr, row, sourceEncrypted ? &verifier : nullptr);
    work_journal::End(row.name);
    return cloned ? 0 : -1;
}

int QARNShareDescriptionSet(PORVESHARE share, const char* desc) {
    ORVE_FAULT_POINT(-1);
    if (!desc) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return ChangeRecord(share, [desc](ShareRow& row) { row.desc = desc; });
}

int QARNShareBrowseableSet(PORVESHARE share, int browseable) {
    ORVE_FAULT_POINT(-1);
    return ChangeRecord(share, [browseable](ShareRow& row) { row.browseable = browseable ? 1 : 0; });
}

int QARNShareHideUnreadableSet(PORVESHARE share, int hide) {
    ORVE_FAULT_POINT(-1);
    return ChangeStatusBit(share, ORVESHARE_STATUS_HIDE_UNREADABLE, hide);
}

int QARNShareRecycleStatusSet(PORVESHARE share, int enabled) {
    ORVE_FAULT_POINT(-1);
    return ChangeStatusBit(share, ORVESHARE_STATUS_RECYCLE_BIN, enabled);
}

int QARNShareRecycleAdminOnlyStatusSet(PORVESHARE share, int adminOnly) {
    ORVE_FAULT_POINT(-1);
    return ChangeStatusBit(share, ORVESHARE_STATUS_RECYCLE_ADMIN_ONLY, adminOnly);
}

int QARNShareAdvancePrivSet(PORVESHARE share, unsigned int bits) {
    ORVE_FAULT_POINT(-1);
    if (bits & ~0x7u) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return ChangeRecord(share, [bits](ShareRow& row) { row.advPriv = bits; });
}

int QARNShareIsEncryptionSet(PORVESHARE share, int encrypted) {
    ORVE_FAULT_POINT(-1);
    return ChangeStatusBit(share, ORVESHARE_STATUS_ENCRYPTED, encrypted);
}

int QARNShareIsAutoDecryptSet(PORVESHARE share, int autoMount) {
    ORVE_FAULT_POINT(-1);
    return ChangeStatusBit(share, ORVESHARE_STATUS_AUTOMOUNT, autoMount);
}

int ORVEQuotaShareQuotaSet(PORVESHARE share, unsigned long long quotaMb) {
    ORVE_FAULT_POINT(-1);
    ShareRow scratch;
    const ShareRow* row = share_record::RowOf(share, &scratch);
    if (!row) return -1;
    if (!store::OnBtrfsVolume(*row)) return -1;
    if (quotaMb > (1ULL << 53)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::Db();
    store::Stmt stmt(db, "UPDATE shares SET quota_mb = ?2 WHERE name = ?1");
    if (!db || !stmt.BindText(1, row->name).BindReal(2, static_cast<double>(quotaMb)).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}
