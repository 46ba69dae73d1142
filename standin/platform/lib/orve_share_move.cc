// The shared-folder library: moving a folder to another volume and converting it
// between normal and encrypted, with the journal that makes both safe against
// failure and against the death of the process that runs them.
//
// A move copies the folder's data into "<volume>/@sharemove/<name>/data" on the
// destination volume, puts the finished copy in its place, then, in one
// transaction, points the record at it and marks the journal committed; only then
// is the source removed. Until the commit the source is untouched (an encrypted
// folder's empty mount directory aside, which the journal puts back), so an
// interrupted move is rolled back by removing the copy; after it, it is rolled
// forward by removing what is left of the source.
//
// A test hook: a move or conversion whose process has ORVE_MOVE_PAUSE naming
// one of its phases ("copied": the copy is in place, the record not yet changed;
// "committed": the record points at the copy, the source is untouched;
// "removing": the source's data is gone, its locked-data directory, the staging
// directory and the journal are not) stops itself there with SIGSTOP, so that a
// test can kill it at that very moment. Settling an interrupted move never stops.
//
// A folder's snapshots do not follow it: the commit removes their records and
// the roll-forward their copies. A conversion to a normal folder also removes
// the folder's auto-mount key, which holds the password it no longer has.
// The commit writes only what the move owns (place, file-system attributes,
// the encryption state and password of a conversion), never the record's other
// fields as they were read when the move began.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auto_mount_keys.h"
#include "folder_key.h"
#include "json_text.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "process_holder.h"
#include "share_busy.h"
#include "share_move.h"
#include "tree_ops.h"
#include "work_journal.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace {

const char kStagingDir[] = "@sharemove";
const char kPhaseCopying[] = "copying";
const char kPhaseCommitted[] = "committed";

void PauseAt(const char* phase) {
    const char* wanted = getenv("ORVE_MOVE_PAUSE");
    if (wanted && strcmp(wanted, phase) == 0) raise(SIGSTOP);
}

// What one move does, in system paths; kept as the journal row's plan. The
// folder's files are in its directory (an encrypted folder's while it is
// unlocked, with its empty locked-data directory beside it).
struct Plan {
    std::string name;
    std::string srcVolume, dstVolume;
    std::string srcData, srcAux;  // srcAux: an encrypted folder's locked-data directory, else ""
    std::string dstData, dstAux;
    std::string staging;          // "<dstVolume>/@sharemove/<name>"
    unsigned long long stagedIno = 0, stagedDev = 0;  // the copy's directory, once made
    unsigned long long bytes = 0;
    std::string dropKeyOf;        // the uuid whose auto-mount key goes at the end, else ""

    // Where the folder's snapshot copies were before the move.
    std::string Snapshots() const { return srcVolume + "/@sharesnap/" + name; }

    std::string StagedData() const { return staging + "/data"; }
    // Where the source steps aside while a conversion puts the copy in its place.
    std::string SetAside() const { return staging + "/source"; }
    bool InPlace() const { return srcData == dstData; }

    Json::Value ToJson() const {
        Json::Value out(Json::objectValue);
        out["src_volume"] = srcVolume;
        out["dst_volume"] = dstVolume;
        out["src_data"] = srcData;
        out["src_aux"] = srcAux;
        out["dst_data"] = dstData;
        out["dst_aux"] = dstAux;
        out["staging"] = staging;
        out["staged_ino"] = static_cast<Json::UInt64>(stagedIno);
        out["staged_dev"] = static_cast<Json::UInt64>(stagedDev);
        out["bytes"] = static_cast<Json::UInt64>(bytes);
        out["drop_key_of"] = dropKeyOf;
        return out;
    }

    static Plan FromJson(const std::string& name, const Json::Value& in) {
        Plan plan;
        plan.name = name;
        auto text = [&in](const char* key) { return work_journal::PlanText(in, key); };
        auto number = [&in](const char* key) { return work_journal::PlanNumber(in, key); };
        plan.srcVolume = text("src_volume");
        plan.dstVolume = text("dst_volume");
        plan.srcData = text("src_data");
        plan.srcAux = text("src_aux");
        plan.dstData = text("dst_data");
        plan.dstAux = text("dst_aux");
        plan.staging = text("staging");
        plan.stagedIno = number("staged_ino");
        plan.stagedDev = number("staged_dev");
        plan.bytes = number("bytes");
        plan.dropKeyOf = text("drop_key_of");
        return plan;
    }
};

// The record of the folder after the move.
struct After {
    unsigned int ownedBits = 0;  // the status bits the move sets; the others stay as stored
    unsigned int status = 0;
    int keyLength = 32;
    bool subvolume = false, supportAcl = false, nodatacow = false, compress = false;
    enum class Password { kKeep, kSet, kClear } password = Password::kKeep;
    folder_key::Verifier verifier;
};

bool IsCopyOf(const std::string& systemPath, const Plan& plan) {
    return tree::IsDirectory(RealPath(systemPath), plan.stagedIno, plan.stagedDev);
}

bool RemoveJournal(sqlite3* db, const std::string& name) {
    store::Stmt stmt(db, "DELETE FROM share_moves WHERE name = ?1");
    return stmt.BindText(1, name).Run();
}

// The copy's directory, and its parent once no other move uses it.
void RemoveStaging(const Plan& plan) {
    if (plan.staging.empty()) return;
    const std::string staging = RealPath(plan.staging);
    tree::Remove(staging);
    ::rmdir(staging.substr(0, staging.rfind('/')).c_str());
}

// Undoes a move that did not commit: the copy goes, the source stays (or comes
// back from where it stepped aside). Each step may be repeated, so an undo that
// is itself interrupted is finished later.
void RollBack(sqlite3* db, const Plan& plan) {
    if (IsCopyOf(plan.dstData, plan)) tree::Remove(RealPath(plan.dstData));
    if (tree::Exists(RealPath(plan.SetAside())) && !tree::Exists(RealPath(plan.srcData)))
        ::rename(RealPath(plan.SetAside()).c_str(), RealPath(plan.srcData).c_str());
    RemoveStaging(plan);
    RemoveJournal(db, plan.name);
}

// Completes a committed move: what is left of the source goes. Each step may be
// repeated. `mover`: called by the move itself, not by a later settling.
void RollForward(sqlite3* db, const Plan& plan, bool mover = false) {
    if (!plan.InPlace()) tree::Remove(RealPath(plan.srcData));
    if (mover) PauseAt("removing");
    if (!plan.srcAux.empty() && plan.srcAux != plan.dstAux) tree::Remove(RealPath(plan.srcAux));
    if (!plan.dstAux.empty()) store::MakeDirs(RealPath(plan.dstAux));
    tree::Remove(RealPath(plan.Snapshots()));
    if (!plan.dropKeyOf.empty()) auto_mount_keys::Remove(plan.dropKeyOf);
    RemoveStaging(plan);
    RemoveJournal(db, plan.name);
}

bool EncryptionSupported(sqlite3* db) {
    store::Stmt stmt(db, "SELECT value FROM conf WHERE key = 'support_share_encryption'");
    return stmt.Step() == SQLITE_ROW && stmt.Text(0) == "yes";
}

int Fail(int error) {
    ORVE_SET_ERROR(error);
    return -1;
}

// True when `password` opens the encrypted folder `name`; else 0x1B00 recorded.
bool PasswordOpens(sqlite3* db, const std::string& name, const std::string& password) {
    folder_key::Verifier verifier;
    if (store::FindVerifier(name, &verifier) != Lookup::kFound) return Fail(kErrNoShare) == 0;
    folder_key::UnlockKey key;
    bool token = false;
    if (folder_key::KeyOf(password.c_str(), folder_key::kKeyFileSalt, verifier.iterations, &key, &token) &&
        folder_key::Matches(verifier, key))
        return true;
    ORVE_SET_ERROR(kErrWrongPassword);
    return false;
}

// Records the move in the journal; 0x6400 while another move of the folder runs.
int BeginJournal(sqlite3* db, const Plan& plan) {
    const std::string me = holder::Mine();
    if (me.empty()) return Fail(kErrRecords);
    store::Stmt stmt(db, "INSERT OR IGNORE INTO share_moves(name, holder, phase, plan) VALUES(?1, ?2, ?3, ?4)");
    if (!stmt.BindText(1, plan.name).BindText(2, me).BindText(3, kPhaseCopying)
             .BindText(4, JsonText::ToString(plan.ToJson()))
             .Run())
        return Fail(kErrRecords);
    return sqlite3_changes(db) == 1 ? 0 : Fail(kErrBusy);
}

bool UpdatePlan(sqlite3* db, const Plan& plan) {
    store::Stmt stmt(db, "UPDATE share_moves SET plan = ?2 WHERE name = ?1");
    return stmt.BindText(1, plan.name).BindText(2, JsonText::ToString(plan.ToJson())).Run();
}

// Points the record at the copy, settles both volumes' free space and marks the
// journal committed, all at once.
bool Commit(sqlite3* db, const Plan& plan, const After& after) {
    store::Transaction transaction(db);
    if (!transaction.ok()) return false;
    store::Stmt share(db,
                      "UPDATE shares SET volume = ?2, path = ?3, data_path = ?4, status = (status & ~?11) | ?5, "
                      "key_length = ?6, subvolume = ?7, support_acl = ?8, nodatacow = ?9, compress = ?10 "
                      "WHERE name = ?1");
    share.BindText(1, plan.name).BindText(2, plan.dstVolume).BindText(3, plan.dstData);
    share.BindText(4, plan.dstAux.empty() ? plan.dstData : plan.dstAux);
    share.BindInt(5, after.status & after.ownedBits).BindInt(6, after.keyLength);
    share.BindInt(7, after.subvolume).BindInt(8, after.supportAcl).BindInt(9, after.nodatacow);
    share.BindInt(10, after.compress).BindInt(11, after.ownedBits);
    if (!share.Run() || sqlite3_changes(db) != 1) return false;
    store::Stmt snapshots(db, "DELETE FROM snapshots WHERE share = ?1");
    if (!snapshots.BindText(1, plan.name).Run()) return false;
    if (after.password != After::Password::kKeep) {
        const bool set = after.password == After::Password::kSet;
        store::Stmt password(db, "UPDATE shares SET pw_salt = ?2, pw_verifier = ?3, pw_iterations = ?4 WHERE name = ?1");
        password.BindText(1, plan.name);
        password.BindOptionalText(2, set ? after.verifier.salt.c_str() : nullptr);
        password.BindOptionalText(3, set ? after.verifier.value.c_str() : nullptr);
        if (set)
            password.BindInt(4, after.verifier.iterations);
        else
            password.BindOptionalText(4, nullptr);
        if (!password.Run()) return false;
    }
    if (plan.srcVolume != plan.dstVolume) {
        store::Stmt gain(db, "UPDATE volumes SET free_bytes = min(size_bytes, free_bytes + ?2) WHERE path = ?1");
        store::Stmt lose(db, "UPDATE volumes SET free_bytes = max(0, free_bytes - ?2) WHERE path = ?1");
        const long long bytes = static_cast<long long>(plan.bytes & 0x7fffffffffffffffULL);
        if (!gain.BindText(1, plan.srcVolume).BindInt(2, bytes).Run() ||
            !lose.BindText(1, plan.dstVolume).BindInt(2, bytes).Run())
            return false;
    }
    store::Stmt journal(db, "UPDATE share_moves SET phase = ?2 WHERE name = ?1");
    return journal.BindText(1, plan.name).BindText(2, kPhaseCommitted).Run() && transaction.Commit();
}

// Copies the folder's data into place; false (error recorded) when it did not
// get there.
bool PlaceCopy(sqlite3* db, Plan* plan, unsigned long long writeRate, PFN_ORVESHARE_PROGRESS progress) {
    const std::string stagedData = RealPath(plan->StagedData());
    struct stat st;
    if (!store::MakeDirs(stagedData) || ::stat(stagedData.c_str(), &st) != 0) {
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    plan->stagedIno = st.st_ino;
    plan->stagedDev = static_cast<unsigned long long>(st.st_dev);
    if (!UpdatePlan(db, *plan)) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    unsigned long long copied = 0;
    tree::CopyOptions options;
    options.bytesPerSecond = writeRate;
    if (progress)
        options.listener = [&copied, progress](uint64_t bytes) {
            copied += bytes;
            progress(bytes, copied);
            return true;
        };
    if (!tree::CopyContents(RealPath(plan->srcData), stagedData, options)) {
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    if (plan->InPlace() && ::rename(RealPath(plan->srcData).c_str(), RealPath(plan->SetAside()).c_str()) != 0) {
        ORVE_SET_ERROR(kErrWrite);
        return false;
    }
    if (::rename(stagedData.c_str(), RealPath(plan->dstData).c_str()) != 0) {
        ORVE_SET_ERROR(kErrPathExists);
        return false;
    }
    return true;
}

enum class Kind { kMove, kTransform };

int MoveOrTransform(Kind kind, const char* name, const char* binPath, PFN_ORVESHARE_PROGRESS progress,
                    _ORVESHAREARGS* args) {
    share_move::RecoverInterrupted();
    if (!name || !binPath) return Fail(kErrBadArgument);
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    store::ShareRow row;
    switch (store::FindShare(name, &row)) {
        case Lookup::kFound: break;
        case Lookup::kMissing: return Fail(kErrNoShare);
        default: return -1;
    }
    store::VolumeRow src, dst;
    const std::string bin = store::NormalizeSystemPath(binPath);
    Lookup found = store::FindVolumeHolding(bin, &dst);
    if (found == Lookup::kFailed || store::FindVolumeHolding(row.volume, &src) == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || dst.path != bin) return Fail(kErrNoVolume);
    if (dst.readonly) return Fail(kErrVolumeReadOnly);
    if (dst.fs != "btrfs" && dst.fs != "ext4") return Fail(kErrNotSupported);

    const bool encrypted = (row.status & ORVESHARE_STATUS_ENCRYPTED) != 0;
    if (encrypted && (row.status & ORVESHARE_STATUS_UNMOUNTED)) return Fail(kErrEncryptionUnsupported);
    bool mounted = false;
    if (!share_move::MountInside(row.path, &mounted) ||
        (encrypted && !share_move::MountInside(row.dataPath, &mounted)))
        return Fail(kErrRecords);
    if (mounted) return Fail(kErrMountPoint);

    const bool toEncrypted = kind == Kind::kTransform ? !encrypted : encrypted;
    const std::string password = args ? std::string(args->szEncPassword, strnlen(args->szEncPassword,
                                                                                  sizeof(args->szEncPassword)))
                                      : std::string();
    After after;
    after.ownedBits = ORVESHARE_STATUS_UNMOUNTED;
    after.status = row.status & ~(ORVESHARE_STATUS_UNMOUNTED);
    after.keyLength = row.keyLength;
    if (kind == Kind::kTransform) {
        after.ownedBits |= ORVESHARE_STATUS_ENCRYPTED | ORVESHARE_STATUS_AUTOMOUNT;
        if (password.empty()) return Fail(kErrBadArgument);
        if (toEncrypted) {
            if (!EncryptionSupported(db)) return Fail(kErrEncryptionUnsupported);
            bool token = false;
            if (!folder_key::NewVerifier(password.c_str(), &after.verifier, &token) || token)
                return Fail(token ? kErrBadArgument : kErrNoMemory);
            after.status |= ORVESHARE_STATUS_ENCRYPTED;
            after.status &= ~ORVESHARE_STATUS_AUTOMOUNT;
            after.keyLength = 32;
            after.password = After::Password::kSet;
        } else {
            if (!PasswordOpens(db, row.name, password)) return -1;
            after.status &= ~(ORVESHARE_STATUS_ENCRYPTED | ORVESHARE_STATUS_AUTOMOUNT);
            after.password = After::Password::kClear;
        }
    }
    after.subvolume = dst.fs == "btrfs";
    after.supportAcl = true;
    after.nodatacow = after.subvolume && args && args->blNodatacow;
    after.compress = after.subvolume && args && args->blCompression;

    Plan plan;
    plan.name = row.name;
    plan.srcVolume = src.path;
    plan.dstVolume = dst.path;
    plan.srcData = row.path;
    plan.srcAux = encrypted ? row.dataPath : std::string();
    plan.dstData = dst.path + "/" + row.name;
    plan.dstAux = toEncrypted ? dst.path + "/@" + row.name + "@" : std::string();
    plan.staging = dst.path + "/" + kStagingDir + "/" + row.name;
    if (after.password == After::Password::kClear) plan.dropKeyOf = row.uuid;
    if (kind == Kind::kMove && plan.InPlace()) return Fail(kErrPathExists);
    if ((!plan.InPlace() && tree::Exists(RealPath(plan.dstData))) ||
        (!plan.dstAux.empty() && plan.dstAux != plan.srcAux && tree::Exists(RealPath(plan.dstAux))))
        return Fail(kErrPathExists);
    uint64_t bytes = 0;
    if (!tree::RegularFileBytes(RealPath(plan.srcData), &bytes)) return Fail(kErrWrite);
    plan.bytes = bytes;
    if (src.path != dst.path && dst.type != 64 && dst.free < bytes) return Fail(kErrWrite);

    if (BeginJournal(db, plan) < 0) return -1;
    // A restore that marked the folder before the journal entry was written
    // keeps it: the move gives way.
    if (share_busy::Held(plan.name)) {
        RemoveJournal(db, plan.name);
        return Fail(kErrBusy);
    }
    if (!PlaceCopy(db, &plan, dst.writeBytesPerSec, progress)) {
        const int error = QARNCErrGet();
        RollBack(db, plan);
        return Fail(error);
    }
    PauseAt("copied");
    if (!Commit(db, plan, after)) {
        RollBack(db, plan);
        return Fail(kErrRecords);
    }
    PauseAt("committed");
    RollForward(db, plan, true);
    return 0;
}

}  // namespace

void share_move::SettleMove(const std::string& name, const std::string& phase, const Json::Value& plan) {
    sqlite3* db = store::Db();
    if (!db) return;
    if (phase == kPhaseCommitted)
        RollForward(db, Plan::FromJson(name, plan));
    else
        RollBack(db, Plan::FromJson(name, plan));
}

int ORVEShareArgsSetEncryptPassword(_ORVESHAREARGS* args, const char* password) {
    ORVE_FAULT_POINT(-1);
    if (!args || !password || !*password || strlen(password) >= sizeof(args->szEncPassword))
        return Fail(kErrBadArgument);
    memcpy(args->szEncPassword, password, strlen(password) + 1);
    return 0;
}

int ORVEShareBinPathGet(const char* volPath, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!volPath || !buf || size <= 0) return Fail(kErrBadArgument);
    const std::string path = store::NormalizeSystemPath(volPath);
    store::VolumeRow volume;
    switch (store::FindVolumeHolding(path, &volume)) {
        case Lookup::kFound: break;
        case Lookup::kMissing: return Fail(kErrNoVolume);
        default: return -1;
    }
    if (volume.path != path) return Fail(kErrNoVolume);
    return store::CopyOut(volume.path, buf, size) ? 0 : Fail(kErrBadArgument);
}

int ORVEShareMove(const char* name, const char* binPath, PFN_ORVESHARE_PROGRESS progress, void* reserved,
                  _ORVESHAREARGS* args) {
    ORVE_FAULT_POINT(-1);
    return MoveOrTransform(Kind::kMove, name, binPath, progress, args);
}

int ORVEShareTransform(const char* name, const char* binPath, PFN_ORVESHARE_PROGRESS progress, void* reserved,
                       _ORVESHAREARGS* args) {
    ORVE_FAULT_POINT(-1);
    return MoveOrTransform(Kind::kTransform, name, binPath, progress, args);
}

int QARNGetDirSize(const char* path, unsigned long long* size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !size) return Fail(kErrBadArgument);
    // The locked-data directory of an unlocked encrypted folder stands for the
    // folder's files, which are in the folder's directory meanwhile.
    std::string measured = store::NormalizeSystemPath(path);
    store::FindOne("SELECT path FROM shares WHERE data_path = ?1 AND data_path != path AND (status & 3) = 2",
                   measured, [&measured](const store::Stmt& stmt) { measured = stmt.Text(0); });
    uint64_t bytes = 0;
    if (!tree::RegularFileBytes(RealPath(measured), &bytes)) return Fail(kErrBadArgument);
    *size = bytes;
    return 0;
}
