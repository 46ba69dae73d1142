// The snapshot library's operations on snapshots: taking one (a read-only copy
// of the folder's data with its saved settings), deleting, describing, browsing
// and restoring a folder from one, and the library's own selectors.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "json_text.h"
#include "multi_result.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "share_busy.h"
#include "share_move.h"
#include "share_record.h"
#include "snapshot_records.h"
#include "tree_ops.h"
#include "work_journal.h"
#include "world_store.h"

using namespace orve_standin;
using share_record::RowOf;
using store::ShareRow;

namespace {

enum SnapshotError : int {
    kErrNoSnapshot = 0x1500,
    kErrSnapshotLimit = 0x2400,
    kErrNoSavedSettings = 0x2B00,
    kErrMountInside = 0x9A00,
    kErrRefused = 0xF400,
};

const char kDefaultLimit[] = "1024";
const unsigned int kBrowsingBit = 0x2000;

int Fail(int error) {
    ORVE_SET_ERROR(error);
    return -1;
}

// ---- the folder and its snapshots ----

std::string SnapshotDir(const ShareRow& row, const std::string& snapshot) {
    return RealPath(store::SnapshotCopyPath(row, snapshot));
}

// The folder of a snapshot call, checked: a stored folder on a Btrfs volume that
// no other operation holds busy. Null with the error recorded.
const ShareRow* SnapshotFolder(PORVESHARE share, ShareRow* scratch) {
    const ShareRow* row = RowOf(share, scratch);
    if (!row) return nullptr;
    if (!store::OnBtrfsVolume(*row)) return nullptr;
    if (share_busy::Busy(row->name)) {
        ORVE_SET_ERROR(kErrBusy);
        return nullptr;
    }
    return row;
}

// One stored snapshot.
struct SnapshotRow {
    Json::Value attrs{Json::objectValue};
    bool hasShareInfo = false;
    Json::Value shareInfo;
};

store::Lookup FindSnapshot(const ShareRow& row, const std::string& name, SnapshotRow* out) {
    sqlite3* db = store::Db();
    store::Stmt stmt(db, "SELECT attrs, shareinfo FROM snapshots WHERE share = ?1 AND name = ?2");
    stmt.BindText(1, row.name).BindText(2, name);
    switch (stmt.Step()) {
        case SQLITE_ROW:
            if (!JsonText::FromString(stmt.Text(0), out->attrs) || !out->attrs.isObject()) break;
            out->hasShareInfo = stmt.RawText(1) != nullptr;
            if (out->hasShareInfo && !JsonText::FromString(stmt.Text(1), out->shareInfo)) break;
            return store::Lookup::kFound;
        case SQLITE_DONE:
            return store::Lookup::kMissing;
        default:
            break;
    }
    ORVE_SET_ERROR(kErrRecords);
    return store::Lookup::kFailed;
}

// The snapshot `name` of the folder, or false with the error recorded (0x1500).
bool LoadSnapshot(const ShareRow& row, const char* name, SnapshotRow* out) {
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    switch (FindSnapshot(row, name, out)) {
        case store::Lookup::kFound:
            return true;
        case store::Lookup::kMissing:
            ORVE_SET_ERROR(kErrNoSnapshot);
            return false;
        default:
            return false;
    }
}

// Stores the snapshot's attributes: 0, or the platform error (0x1500 for a
// snapshot deleted since it was read).
int StoreAttrs(const ShareRow& row, const std::string& name, const Json::Value& attrs) {
    sqlite3* db = store::Db();
    store::Stmt stmt(db, "UPDATE snapshots SET attrs = ?3 WHERE share = ?1 AND name = ?2");
    if (!stmt.BindText(1, row.name).BindText(2, name).BindText(3, JsonText::ToString(attrs)).Run()) return kErrRecords;
    return sqlite3_changes(db) == 1 ? 0 : kErrNoSnapshot;
}

bool ApplySettings(const ShareRow& row, const Json::Value& settings) {
    if (!settings.isObject()) return false;
    const unsigned int bits = settings["status_bits"].isUInt() ? settings["status_bits"].asUInt() & snapshot_records::kSettingBits : 0;
    store::Stmt stmt(store::Db(),
                     "UPDATE shares SET descr = ?2, priv_rw = ?3, priv_ro = ?4, priv_na = ?5, browseable = ?6, "
                     "adv_priv = ?7, status = (status & ?8) | ?9 WHERE name = ?1");
    stmt.BindText(1, row.name);
    stmt.BindText(2, settings["desc"].asString()).BindText(3, settings["priv_rw"].asString());
    stmt.BindText(4, settings["priv_ro"].asString()).BindText(5, settings["priv_na"].asString());
    stmt.BindInt(6, settings["browseable"].asInt()).BindInt(7, settings["adv_priv"].asUInt());
    stmt.BindInt(8, ~snapshot_records::kSettingBits & 0xFFFFFFFFu).BindInt(9, bits);
    return stmt.Run();
}

// The system setting `key`, or `def` when there is none.
std::string SystemSetting(const std::string& key, const std::string& def) {
    std::string value = def;
    store::FindOne("SELECT value FROM conf WHERE key = ?1", key,
                   [&value](const store::Stmt& stmt) { value = stmt.Text(0); });
    return value;
}

// The value of `key` in the folder's snapshot configuration, or `def`.
std::string SnapConfValue(const ShareRow& row, const char* key, const std::string& def) {
    store::Stmt stmt(store::Db(), "SELECT value FROM snapconf WHERE share = ?1 AND key = ?2");
    stmt.BindText(1, row.name).BindText(2, key);
    return stmt.Step() == SQLITE_ROW ? stmt.Text(0) : def;
}

// The name of a snapshot taken at `when`: "GMT%z-%Y.%m.%d-%H.%M.%S" in local
// time or UTC, the offset as hours ("+08") or, where it has minutes, as hours
// and minutes ("+0530").
bool SnapshotNameAt(time_t when, bool local, std::string* name) {
    struct tm parts {};
    if (local ? !localtime_r(&when, &parts) : !gmtime_r(&when, &parts)) return false;
    const long offset = local ? parts.tm_gmtoff : 0;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    if (minutes % 60 != 0)
        snprintf(zone, sizeof(zone), "%c%02ld%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    else
        snprintf(zone, sizeof(zone), "%c%02ld", offset < 0 ? '-' : '+', minutes / 60);
    char text[96];
    snprintf(text, sizeof(text), "GMT%s-%04d.%02d.%02d-%02d.%02d.%02d", zone, parts.tm_year + 1900, parts.tm_mon + 1,
             parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    *name = text;
    return true;
}

// A new snapshot name for now that the folder holds neither as a record nor as
// a copy.
bool NewSnapshotName(const ShareRow& row, std::string* name) {
    const bool local = SnapConfValue(row, "local_time_format", "false") == "true";
    time_t now = time(nullptr);
    for (int tries = 0; tries < 120; ++tries, ++now) {
        std::string text;
        if (!SnapshotNameAt(now, local, &text)) return false;
        SnapshotRow existing;
        store::Lookup found = FindSnapshot(row, text, &existing);
        if (found == store::Lookup::kFailed) return false;
        if (found == store::Lookup::kMissing && !tree::Exists(SnapshotDir(row, text))) {
            *name = text;
            return true;
        }
    }
    return false;
}

// Where a take copies the folder's data before the copy gets its name: one
// place per process beside the folder's snapshots.
std::string TakingDir(const ShareRow& row) {
    return RealPath(row.volume + "/@sharesnap/" + row.name + "/.@taking." + std::to_string(ProcessId()));
}

// Removes what takes that ended half-way left beside the folder's snapshots.
// Called under the folder's busy mark, so no take of it runs meanwhile; the
// place of a process that still runs is left alone all the same.
void RemoveUnfinishedTakes(const ShareRow& row) {
    const std::string dir = RealPath(row.volume + "/@sharesnap/" + row.name);
    DIR* entries = opendir(dir.c_str());
    if (!entries) return;
    static const char kPrefix[] = ".@taking.";
    std::vector<std::string> leftovers;
    while (struct dirent* entry = readdir(entries)) {
        if (strncmp(entry->d_name, kPrefix, sizeof(kPrefix) - 1) != 0) continue;
        char* end = nullptr;
        const long pid = strtol(entry->d_name + sizeof(kPrefix) - 1, &end, 10);
        if (*end || pid <= 0 || !ProcessRunning(static_cast<pid_t>(pid))) leftovers.push_back(entry->d_name);
    }
    closedir(entries);
    for (const std::string& leftover : leftovers) tree::Remove(dir + "/" + leftover);
}

long long SnapshotCount(const ShareRow& row) {
    store::Stmt stmt(store::Db(), "SELECT count(*) FROM snapshots WHERE share = ?1");
    stmt.BindText(1, row.name);
    return stmt.Step() == SQLITE_ROW ? stmt.Int(0) : -1;
}

int LogSet(PORVESHARE share, const char* snapshot, const char* user, int success, const char* action) {
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    if (!snapshot || !user || (success != 0 && success != 1)) return Fail(kErrBadArgument);
    store::Stmt stmt(store::Db(),
                     "INSERT INTO snapshot_log(share, snapshot, user, action, success) VALUES(?1, ?2, ?3, ?4, ?5)");
    stmt.BindText(1, row->name).BindText(2, snapshot).BindText(3, user).BindText(4, action).BindInt(5, success);
    return stmt.Run() ? 0 : Fail(kErrRecords);
}

// The paths of one restore, kept as its journal's plan: the folder's data, the
// snapshot's copy made beside it and the place the old data steps aside to.
struct RestorePlan {
    std::string data, incoming, outgoing;
    unsigned long long incomingIno = 0, incomingDev = 0;  // the copy, once complete

    static RestorePlan For(const ShareRow& row) {
        RestorePlan plan;
        plan.data = RealPath(row.dataPath);
        const std::string pid = std::to_string(ProcessId());
        plan.incoming = plan.data + ".@restore." + pid;
        plan.outgoing = plan.data + ".@replaced." + pid;
        return plan;
    }

    Json::Value ToJson() const {
        Json::Value out(Json::objectValue);
        out["data"] = data;
        out["incoming"] = incoming;
        out["outgoing"] = outgoing;
        out["incoming_ino"] = static_cast<Json::UInt64>(incomingIno);
        out["incoming_dev"] = static_cast<Json::UInt64>(incomingDev);
        return out;
    }

    static RestorePlan FromJson(const Json::Value& in) {
        RestorePlan plan;
        auto text = [&in](const char* key) { return work_journal::PlanText(in, key); };
        auto number = [&in](const char* key) { return work_journal::PlanNumber(in, key); };
        plan.data = text("data");
        plan.incoming = text("incoming");
        plan.outgoing = text("outgoing");
        plan.incomingIno = number("incoming_ino");
        plan.incomingDev = number("incoming_dev");
        return plan;
    }

    // True when the folder's data is the snapshot's copy.
    bool DataIsIncoming() const { return tree::IsDirectory(data, incomingIno, incomingDev); }

    // Puts the old data back where the copy was swapped in (or half swapped in).
    void SwapBack() const {
        if (!data.empty() && DataIsIncoming()) rename(data.c_str(), incoming.c_str());
        if (!data.empty() && !tree::Exists(data) && tree::Exists(outgoing)) rename(outgoing.c_str(), data.c_str());
    }
};

// Copies the snapshot beside the folder's data, swaps it in and then, with the
// records that `commitRecords` writes in the same transaction, marks the
// restore done; only then does the old data go. 0 or the platform error.
int SwapInSnapshot(const ShareRow& row, const std::string& snapshot, RestorePlan* plan,
                   const std::function<bool()>& commitRecords) {
    tree::CopyOptions options;
    options.giveBackWrite = true;
    if (!tree::CopyTree(SnapshotDir(row, snapshot), plan->incoming, options)) return kErrSnapshot;
    work_journal::Reached(work_journal::kRestore, "copied");
    struct stat st;
    if (lstat(plan->incoming.c_str(), &st) != 0) return kErrSnapshot;
    plan->incomingIno = st.st_ino;
    plan->incomingDev = static_cast<unsigned long long>(st.st_dev);
    if (!work_journal::Update(row.name, "swapping", plan->ToJson())) {
        tree::Remove(plan->incoming);
        return kErrRecords;
    }
    work_journal::Reached(work_journal::kRestore, "swapping");
    if (rename(plan->data.c_str(), plan->outgoing.c_str()) != 0) {
        tree::Remove(plan->incoming);
        return kErrSnapshot;
    }
    work_journal::Reached(work_journal::kRestore, "set-aside");
    if (rename(plan->incoming.c_str(), plan->data.c_str()) != 0) {
        plan->SwapBack();
        tree::Remove(plan->incoming);
        return kErrSnapshot;
    }
    work_journal::Reached(work_journal::kRestore, "swapped-in");
    if (!commitRecords()) {
        plan->SwapBack();
        tree::Remove(plan->incoming);
        return kErrRecords;
    }
    work_journal::Reached(work_journal::kRestore, "swapped");
    tree::Remove(plan->outgoing);
    return 0;
}

// Deletes one snapshot of the folder, its files before its record: 0, or the
// item error of a snapshot that is not there or cannot be read (0x1500) or that
// is locked or whose files cannot all be removed (0xF400). A snapshot counts as
// locked unless its lock attribute is exactly "false", as the listing shows it.
int DeleteOneSnapshot(const ShareRow& row, const char* name) {
    SnapshotRow snapshot;
    if (!name || !store::IsSafeName(name) || FindSnapshot(row, name, &snapshot) != store::Lookup::kFound)
        return kErrNoSnapshot;
    const Json::Value& lock = snapshot.attrs["lock"];
    if (!lock.isString() || lock.asString() != "false") return kErrRefused;
    if (!tree::Remove(SnapshotDir(row, name))) return kErrRefused;
    store::Stmt remove(store::Db(), "DELETE FROM snapshots WHERE share = ?1 AND name = ?2");
    return remove.BindText(1, row.name).BindText(2, name).Run() ? 0 : kErrNoSnapshot;
}

}  // namespace

// ---- selectors ----

int ORVEShareSnapCommonSelector(const char* name, PQARNSZHASH attrs, void* arg) {
    ORVE_FAULT_POINT(0);
    auto* list = static_cast<PQARNSZLIST>(arg);
    if (!name || !list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return 0;
    }
    const char* ruuid = attrs ? QARNCSzHashGetValue(attrs, "ruuid") : nullptr;
    const std::string key = std::string(name) + "=" + (ruuid ? ruuid : "");
    char** begin = list->ppszItem;
    char** end = begin + list->nItem;
    return std::binary_search(begin, end, key.c_str(),
                              [](const char* a, const char* b) { return !a || (b && strcmp(a, b) < 0); })
               ? 1
               : 0;
}

int ORVEShareSnapTimeSelector(const char* name, PQARNSZHASH attrs, void* arg) {
    ORVE_FAULT_POINT(0);
    const char* range = static_cast<const char*>(arg);
    const char* comma = range ? strchr(range, ',') : nullptr;
    if (!comma) {
        ORVE_SET_ERROR(kErrBadArgument);
        return 0;
    }
    long long seconds = 0;
    if (!snapshot_records::NameTime(name, &seconds)) return 0;
    const std::string from(range, comma), to(comma + 1);
    char* end = nullptr;
    if (!from.empty() && (seconds < strtoll(from.c_str(), &end, 10) || *end)) return 0;
    if (!to.empty() && (seconds > strtoll(to.c_str(), &end, 10) || *end)) return 0;
    return 1;
}

// ---- snapshots ----

int ORVEShareSnapCreate(PORVESHARE share, char* buf, int size, PQARNSZHASH* attrs) {
    ORVE_FAULT_POINT(-1);
    if (!buf || size <= 0) return Fail(kErrBadArgument);
    ShareRow scratch;
    const ShareRow* row = SnapshotFolder(share, &scratch);
    if (!row) return -1;
    // Held to the end: no other take, delete, rename or restore of the folder
    // runs meanwhile, so the name stays the take's own.
    share_busy::Claim claim(*row, "snapshot");
    if (!claim.ok()) return -1;
    // Not a number counts as 0; past the range, as the largest count.
    const long long limit = strtoll(SystemSetting("snapshot_limit", kDefaultLimit).c_str(), nullptr, 10);
    const long long count = SnapshotCount(*row);
    if (count < 0) return Fail(kErrRecords);
    if (count >= limit) return Fail(kErrSnapshotLimit);

    RemoveUnfinishedTakes(*row);
    std::string name;
    if (!NewSnapshotName(*row, &name)) return Fail(kErrSnapshot);
    if (!store::CopyOut(name, buf, size)) return Fail(kErrBadArgument);
    // The copy is made aside and gets its name together with its record.
    const std::string taking = TakingDir(*row), copy = SnapshotDir(*row, name);
    tree::Remove(taking);
    tree::CopyOptions options;
    options.otherDevice = tree::OtherDevice::kEmptyDirectory;
    options.readOnly = true;
    if (!store::MakeDirs(taking.substr(0, taking.rfind('/'))) ||
        !tree::CopyTree(RealPath(row->dataPath), taking, options)) {
        buf[0] = '\0';
        return Fail(kErrSnapshot);
    }

    Json::Value stored(Json::objectValue);
    for (const char* key : {"desc", "lock"}) {
        const char* value = attrs && *attrs ? QARNCSzHashGetValue(*attrs, key) : nullptr;
        if (value) stored[key] = value;
    }
    if (!stored.isMember("lock")) stored["lock"] = "false";
    stored["hide"] = "false";
    stored["schedule_snapshot"] = "false";
    uint64_t bytes = 0;
    tree::RegularFileBytes(taking, &bytes);
    stored["snap_size"] = std::to_string(bytes);
    stored["ruuid"] = row->uuid;
    store::Transaction transaction(store::Db());
    store::Stmt insert(store::Db(), "INSERT INTO snapshots(share, name, attrs, shareinfo) VALUES(?1, ?2, ?3, ?4)");
    insert.BindText(1, row->name).BindText(2, name).BindText(3, JsonText::ToString(stored));
    if (!transaction.ok() || !insert.BindText(4, JsonText::ToString(snapshot_records::SavedSettings(*row))).Run()) {
        tree::Remove(taking);
        buf[0] = '\0';
        return Fail(kErrRecords);
    }
    if (rename(taking.c_str(), copy.c_str()) != 0) {
        tree::Remove(taking);
        buf[0] = '\0';
        return Fail(kErrSnapshot);
    }
    if (!transaction.Commit()) {
        tree::Remove(copy);  // this take's own copy: the name was free before it
        buf[0] = '\0';
        return Fail(kErrRecords);
    }
    return 0;
}

int ORVEShareSnapDelete(PORVESHARE share, PQARNSZLIST names, PQARNCMRESULT* result) {
    ORVE_FAULT_POINT(-1);
    if (!names || !result || !*result) return Fail(kErrBadArgument);
    MResultClear(*result);
    ShareRow scratch;
    const ShareRow* row = SnapshotFolder(share, &scratch);
    if (!row) return -1;
    share_busy::Claim claim(*row, "snapshot");
    if (!claim.ok()) return -1;
    int lastError = 0;
    for (int i = 0; i < names->nItem; ++i) {
        const int error = DeleteOneSnapshot(*row, names->ppszItem[i]);
        MResultAppend(*result, error);
        if (error) lastError = error;
    }
    if (!lastError) return 0;
    ORVE_SET_ERROR(lastError);
    return 1;
}

int ORVEShareSnapAttrMultiSet(PORVESHARE share, const char* snapshot, PQARNSZHASH attrs) {
    ORVE_FAULT_POINT(-1);
    if (!attrs) return Fail(kErrBadArgument);
    ShareRow scratch;
    const ShareRow* row = SnapshotFolder(share, &scratch);
    SnapshotRow stored;
    if (!row || !LoadSnapshot(*row, snapshot, &stored)) return -1;
    for (int i = 0; i < attrs->nSlot; ++i) {
        const QARNSZHASH_SLOT& slot = attrs->pSlots[i];
        if (slot.szKey) stored.attrs[slot.szKey] = slot.szValue ? slot.szValue : "";
    }
    const int error = StoreAttrs(*row, snapshot, stored.attrs);
    return error ? Fail(error) : 0;
}

int ORVEShareSnapCreateLogSet(PORVESHARE share, const char* snapshot, const char* user, int success) {
    ORVE_FAULT_POINT(-1);
    return LogSet(share, snapshot, user, success, "create");
}

int ORVEShareSnapDeleteLogSet(PORVESHARE share, const char* snapshot, const char* user, int success) {
    ORVE_FAULT_POINT(-1);
    return LogSet(share, snapshot, user, success, "delete");
}

int ORVEShareSnapHasShareInfoFile(PORVESHARE share, const char* snapshot) {
    ORVE_FAULT_POINT(-1);
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    SnapshotRow stored;
    if (!row || !LoadSnapshot(*row, snapshot, &stored)) return -1;
    return stored.hasShareInfo ? 1 : 0;
}

// ---- browsing ----

namespace {

// True when `link` is the browsing link to `target` that SetBrowsing made; a
// folder user's own "#snapshot" is no such link.
bool IsBrowsingLink(const std::string& link, const std::string& target) {
    std::vector<char> buffer(target.size() + 2);
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    return n >= 0 && static_cast<size_t>(n) == target.size() && target.compare(0, target.size(), buffer.data(), n) == 0;
}

// Sets or clears the browsing bit and the folder's "#snapshot" link to its
// snapshots; answers whether browsing was on before.
int SetBrowsing(PORVESHARE share, bool on) {
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row || !store::OnBtrfsVolume(*row)) return -1;
    store::Stmt before(store::Db(), "SELECT status FROM shares WHERE name = ?1");
    before.BindText(1, row->name);
    if (before.Step() != SQLITE_ROW) return Fail(kErrNoShare);
    const bool was = (static_cast<unsigned int>(before.Int(0)) & kBrowsingBit) != 0;
    if (!store::ChangeShareStatus(row->name, on ? kBrowsingBit : 0u, on ? 0u : kBrowsingBit)) return -1;
    const std::string link = RealPath(row->dataPath + "/#snapshot");
    const std::string target = RealPath(row->volume + "/@sharesnap/" + row->name);
    if (on) {
        store::MakeDirs(target);
        if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) return Fail(kErrSnapshot);
    } else if (IsBrowsingLink(link, target)) {
        unlink(link.c_str());
    }
    return was ? 1 : 0;
}

}  // namespace

int ORVEShareSnapBind(PORVESHARE share) {
    ORVE_FAULT_POINT(-1);
    return SetBrowsing(share, true) < 0 ? -1 : 0;
}

int ORVEShareSnapUnbind(PORVESHARE share) {
    ORVE_FAULT_POINT(-1);
    return SetBrowsing(share, false);
}

// ---- restore ----

int ORVEShareSnapRestore(PORVESHARE share, const char* snapshot, int restoreConfig) {
    ORVE_FAULT_POINT(-1);
    ShareRow scratch;
    const ShareRow* row = SnapshotFolder(share, &scratch);
    SnapshotRow stored;
    if (!row || !LoadSnapshot(*row, snapshot, &stored)) return -1;
    if (row->readonly) return Fail(kErrRefused);
    bool mounted = false;
    if (!share_move::MountInside(row->path, &mounted) || !share_move::MountInside(row->dataPath, &mounted))
        return Fail(kErrRecords);
    if (mounted) return Fail(kErrMountInside);
    if (restoreConfig && !stored.hasShareInfo) return Fail(kErrNoSavedSettings);

    share_busy::Claim claim(*row, "restore");
    if (!claim.ok()) return -1;
    RestorePlan plan = RestorePlan::For(*row);
    if (!work_journal::Begin(row->name, work_journal::kRestore, "copying", plan.ToJson())) return -1;
    const int error = SwapInSnapshot(*row, snapshot, &plan, [&]() {
        store::Transaction transaction(store::Db());
        store::Stmt last(store::Db(),
                         "INSERT OR REPLACE INTO snapconf(share, key, value) VALUES(?1, 'last_restore', ?2)");
        return transaction.ok() && (!restoreConfig || ApplySettings(*row, stored.shareInfo)) &&
               last.BindText(1, row->name).BindText(2, snapshot).Run() &&
               work_journal::Update(row->name, "swapped", plan.ToJson()) && transaction.Commit();
    });
    work_journal::End(row->name);
    return error ? Fail(error) : 0;
}

namespace orve_standin {

void work_journal::SettleRestore(const std::string&, const std::string& phase, const Json::Value& stored) {
    const RestorePlan plan = RestorePlan::FromJson(stored);
    if (plan.data.empty() || plan.incoming.empty() || plan.outgoing.empty()) return;
    if (phase == "swapped")
        tree::Remove(plan.outgoing);
    else
        plan.SwapBack();
    tree::Remove(plan.incoming);
}

}  // namespace orve_standin
