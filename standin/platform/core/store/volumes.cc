// The volume lookups of the world's records and the real copies of snapshots.
#include <string>
#include <vector>

#include "world_store.h"

namespace orve_standin {
namespace store {

namespace {

// Every stored volume, in one walk over the (small) table.
bool LoadVolumes(std::vector<VolumeRow>* volumes) {
    sqlite3* db = Db();
    if (!db) return false;
    Stmt stmt(db,
              "SELECT path, fs, size_bytes, free_bytes, readonly, external, display_name, type, write_bytes_per_sec "
              "FROM volumes");
    // The vector may still hold rows from an earlier load, since SnapshotMemo passes in the same
    // object each time.
    volumes->clear();
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        volumes->emplace_back();
        VolumeRow& row = volumes->back();
        ReadText(stmt, 0, &row.path);
        ReadText(stmt, 1, &row.fs);
        row.size = static_cast<unsigned long long>(stmt.Int(2));
        row.free = static_cast<unsigned long long>(stmt.Int(3));
        row.readonly = stmt.Int(4) != 0;
        ReadText(stmt, 5, &row.external);
        ReadText(stmt, 6, &row.displayName);
        row.type = static_cast<unsigned int>(stmt.Int(7));
        row.writeBytesPerSec = static_cast<unsigned long long>(stmt.Int(8));
    }
    // An error partway through the walk returns false, so the memo discards the partial list
    // instead of answering from it.
    return rc == SQLITE_DONE;
}

}  // namespace

Lookup FindVolumeHolding(const std::string& systemPath, VolumeRow* row) {
    // The key is a constant 0 because the whole table is the one value kept. Outside a folder walk
    // the token is 0, so each call reads the table again.
    thread_local SnapshotMemo<int, std::vector<VolumeRow>> tVolumes;
    const std::vector<VolumeRow>* volumes = tVolumes.Get(0, LoadVolumes);
    if (!volumes) {
        ORVE_SET_ERROR(kErrRecords);
        return Lookup::kFailed;
    }
    const std::string path = NormalizeSystemPath(systemPath);
    const VolumeRow* holding = nullptr;
    // Volumes can nest, so the longest match wins: for "/v1/usb/a", "/v1/usb" (7 characters) beats
    // "/v1" (3), whatever order the rows come in.
    for (const VolumeRow& volume : *volumes)
        if (PathWithin(path, volume.path) && (!holding || volume.path.size() > holding->path.size())) holding = &volume;
    // No match leaves *row untouched and records no error, unlike a failed load.
    if (!holding) return Lookup::kMissing;
    *row = *holding;
    return Lookup::kFound;
}

// ---- snapshots ----

std::string SnapshotCopyPath(const ShareRow& share, const std::string& snapshot) {
    return share.volume + "/@sharesnap/" + share.name + "/" + snapshot;
}

bool SnapshotExists(const std::string& share, const std::string& snapshot, bool* exists) {
    sqlite3* db = Db();
    Stmt stmt(db, "SELECT 1 FROM snapshots WHERE share = ?1 AND name = ?2");
    const int rc = stmt.BindText(1, share).BindText(2, snapshot).Step();
    // SQLITE_DONE means the snapshot is absent, which is a valid answer; on other codes *exists is
    // not written.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    *exists = rc == SQLITE_ROW;
    return true;
}

bool CarriesAcls(const std::string& fs) { return fs == "btrfs" || fs == "ext4"; }

bool OnBtrfsVolume(const ShareRow& row) {
    VolumeRow volume;
    // A missing volume, a failed lookup and another file system all end in the same false with
    // kErrNotSupported.
    if (FindVolumeHolding(row.volume, &volume) == Lookup::kFound && volume.fs == "btrfs") return true;
    ORVE_SET_ERROR(kErrNotSupported);
    return false;
}

}  // namespace store
}  // namespace orve_standin
