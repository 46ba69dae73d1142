// Writing a world: the seeding of a new root (default world or fixture), the
// folders as the platform creates them, and the test helpers that change records.
// A new world is written whole in a seed area beside the root and only then
// moved in (seed_area.h), so that two processes never seed the same root and a
// refused fixture leaves nothing.
#include "auto_mount_keys.h"
#include "folder_key.h"
#include "accounts.h"
#include "acl_store.h"
#include "json_text.h"
#include "orve_standin.h"
#include "seed_area.h"
#include "snapshot_records.h"
#include "tree_ops.h"
#include "world_fixture.h"
#include "world_store.h"

namespace orve_standin {

namespace {

using fixture::ShareSpec;
using fixture::WorldSpec;
using store::Stmt;

// Paths as software on the device names them. The three configuration files go through RealPath
// before they are written, so during a seeding they land in the seed area and reach the root with
// the move.
const char kOrveinfo[] = "/etc/orveinfo.conf";
const char kMountConf[] = "/usr/orve/etc/mount.conf";
const char kMigrateRules[] = "/usr/orve/etc/private/migrate_share.conf";
// Stored as text in the task's row; nothing here runs it.
const char kSnapshotTaskCommand[] = "/usr/orve/bin/orvesnapschedtask.sh";

// Returns false in every case, so that a caller can write "return Fail(...)" or "step ||
// Fail(...)" and report and give up in one expression. A null `error` drops the text.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The stored verifier of a folder password (folder_key.h).
bool DeriveVerifier(const std::string& password, int iterations, folder_key::Verifier* out) {
    // Two steps: the password becomes an unlock key with the key-file salt, then the key becomes
    // the verifier. Both get the same iteration count. `token` is there because KeyOf wants
    // somewhere to put it; its value is not used.
    folder_key::UnlockKey key;
    bool token = false;
    return folder_key::KeyOf(password.c_str(), folder_key::kKeyFileSalt, iterations, &key, &token) &&
           folder_key::MakeVerifier(key, iterations, out);
}

// The names separated by commas, with no quoting: {"ann", "bob"} gives "ann,bob", and an empty
// list gives "".
std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

// Packs the folder's flags into the status bits kept in its row. An encrypted folder that is not
// mounted but has auto-mount set gives 0x2 | 0x4 | 0x1 = 0x7; mounted, the same folder gives 0x6.
unsigned int StatusOf(const ShareSpec& spec) {
    // Each row pairs a bit with the flag that sets it, through a pointer to member, so a flag that
    // maps straight to a bit needs just a row here. Bit 0x1 is absent because it depends on two
    // flags at once.
    static const struct {
        unsigned int bit;
        bool ShareSpec::*field;
    } kBits[] = {{0x2, &ShareSpec::encrypted},          {0x4, &ShareSpec::autoMount},
                 {0x8, &ShareSpec::blockSnapAction},    {0x100, &ShareSpec::recycleEnabled},
                 {0x200, &ShareSpec::recycleAdminOnly}, {0x400, &ShareSpec::hideUnreadable},
                 {0x800, &ShareSpec::aclMode},          {0x2000, &ShareSpec::snapshotBrowsing},
                 {0x8000, &ShareSpec::cluster}};
    unsigned int status = 0;
    for (const auto& bit : kBits)
        if (spec.*bit.field) status |= bit.bit;
    // Bit 0x1 marks a folder that needs mounting and is not mounted. A folder neither encrypted
    // nor in a cluster does not get it, whatever its mounted flags say.
    if ((spec.encrypted && !spec.mounted) || (spec.cluster && !spec.clusterMounted)) status |= 0x1;
    return status;
}

// The advanced restrictions as bits, independent of each other: listing and downloading disabled
// gives 0x1 | 0x4 = 0x5.
unsigned int AdvPrivOf(const ShareSpec& spec) {
    return (spec.disableList ? 0x1u : 0u) | (spec.disableModify ? 0x2u : 0u) | (spec.disableDownload ? 0x4u : 0u);
}

// OR REPLACE overwrites a row that clashes on the table's key instead of failing, so the order of
// calls decides which value stays.
bool PutSnapConf(sqlite3* db, const std::string& share, const std::string& key, const std::string& value) {
    Stmt stmt(db, "INSERT OR REPLACE INTO snapconf(share, key, value) VALUES(?1, ?2, ?3)");
    return stmt.BindText(1, share).BindText(2, key).BindText(3, value).Run();
}

// Turns the policy into JSON by walking the fixture's own field table, so reading and storing
// share one list of keys. Fields marked boolean are stored as true or false (any nonzero value is
// true), the others as their numbers.
bool PutRetention(sqlite3* db, const std::string& share, const ORVERETENTION_POLICY& policy) {
    Json::Value json(Json::objectValue);
    for (size_t i = 0; i < fixture::kRetentionFieldCount; ++i) {
        const auto& field = fixture::kRetentionFields[i];
        if (field.boolean)
            json[field.key] = policy.*field.field != 0;
        else
            json[field.key] = policy.*field.field;
    }
    Stmt stmt(db, "INSERT OR REPLACE INTO retention(type, name, policy) VALUES('Share#', ?1, ?2)");
    return stmt.BindText(1, share).BindText(2, JsonText::ToString(json)).Run();
}

// Stores the fixture's snapshots of the folder `folder` (its stored row), each a
// copy of its data.
bool PutSnapshots(sqlite3* db, const ShareSpec& spec, const store::ShareRow& folder, std::string* error) {
    // Built once from the stored row, since every snapshot that asks for the folder's settings
    // gets the same text; the others are bound to null.
    const std::string saved = JsonText::ToString(snapshot_records::SavedSettings(folder));
    for (const auto& snapshot : spec.snapshots) {
        Stmt stmt(db, "INSERT INTO snapshots(share, name, attrs, shareinfo) VALUES(?1, ?2, ?3, ?4)");
        stmt.BindText(1, spec.name).BindText(2, snapshot.name).BindText(3, JsonText::ToString(snapshot.attrs));
        if (!stmt.BindOptionalText(4, snapshot.shareInfo ? saved.c_str() : nullptr).Run())
            return Fail(error, "cannot store snapshot " + snapshot.name + " of " + spec.name);
        // The folder's files and the snapshot's own are put together aside,
        // then copied read-only into place as a take copies.
        const std::string copy = store::SnapshotCopyPath(folder, snapshot.name), real = RealPath(copy);
        // Lies next to the final copy, under the same parent directory. Each way out after the
        // first copy succeeded has to remove it, or it would travel into the root with the rest of
        // the area.
        const std::string aside = real + ".@fixture";
        tree::CopyOptions options;
        options.otherDevice = tree::OtherDevice::kEmptyDirectory;
        // The parent is made first, because both the copy aside and the final one are created in
        // it.
        if (!store::MakeDirs(real.substr(0, real.rfind('/'))) ||
            !tree::CopyTree(RealPath(folder.dataPath), aside, options))
            return Fail(error, "cannot copy " + folder.dataPath + " to " + copy);
        // The snapshot's own files go over the copy, so one with the path of a folder's file
        // replaces it in the snapshot while the live folder keeps its version.
        for (const auto& file : snapshot.files)
            if (!store::WriteFileAtomic(aside + "/" + file.first, file.second)) {
                tree::Remove(aside);
                return Fail(error, "cannot write " + file.first + " in snapshot " + snapshot.name);
            }
        // Set for the second copy only: the first had to stay writable for the files added above.
        options.readOnly = true;
        const bool copied = tree::CopyTree(aside, real, options);
        // Removed before the result is looked at, so that success and failure both clear it away.
        tree::Remove(aside);
        if (!copied) return Fail(error, "cannot copy " + folder.dataPath + " to " + copy);
    }
    return true;
}

// Stores the folder's snapshot task and links the two: the task's row carries the schedule, and
// the folder's snapshot configuration keeps the task's id under "schedule_task_id".
bool PutSchedule(sqlite3* db, const ShareSpec& spec, std::string* error) {
    Stmt stmt(db, "INSERT INTO sched_tasks(id, name, command, enabled, schedule) VALUES(?1, ?2, ?3, ?4, ?5)");
    // A fixture may fix the id with a positive number. Otherwise null is bound, and the id is the
    // one SQLite gives the row.
    if (spec.scheduleId > 0)
        stmt.BindInt(1, spec.scheduleId);
    else
        stmt.BindOptionalText(1, nullptr);
    stmt.BindText(2, "Share [" + spec.name + "] Snapshot").BindText(3, kSnapshotTaskCommand);
    stmt.BindInt(4, spec.scheduleEnabled ? 1 : 0).BindText(5, JsonText::ToString(spec.schedule));
    if (!stmt.Run()) return Fail(error, "cannot store the snapshot schedule of " + spec.name);
    // The id is read as an argument, thus before PutSnapConf runs its own insert on this
    // connection, which would change what sqlite3_last_insert_rowid returns.
    return PutSnapConf(db, spec.name, "schedule_task_id", std::to_string(sqlite3_last_insert_rowid(db)));
}

// The id of the account an access-control entry of the fixture names: a user,
// "@group", or "everyone" (no id).
bool AclEntryId(sqlite3* db, const std::string& name, ORVE_ACL_ID_TYPE* type, int* id) {
    // Matched before any lookup, so the bare word means everybody even if a user has that name.
    // "@everyone" does not match and is looked up as a group.
    if (name == "everyone") {
        *type = ORVE_ACL_ID_EVERYONE;
        *id = -1;
        return true;
    }
    // "@staff" is looked up as the group "staff", "ann" as a user. For an empty name, name[0] is
    // the terminating NUL, so it counts as a user's.
    const bool group = name[0] == '@';
    accounts::Account account;
    // The lookup uses the caller's connection, because while a world is written its accounts are
    // in a transaction not yet committed, which other connections do not see. A result other than
    // kFound, a failed read included, makes the entry fail.
    if (accounts::Find(group, group ? name.substr(1) : name, &account, db) != store::Lookup::kFound) return false;
    *type = group ? ORVE_ACL_ID_GROUP : ORVE_ACL_ID_USER;
    *id = static_cast<int>(account.id);
    return true;
}

// Writes the fixture's access-control list on the folder's directory.
bool PutAcl(sqlite3* db, const ShareSpec& spec, const std::string& path, std::string* error) {
    // Starts as a zeroed list and clears itself when it goes out of scope, so that the early
    // returns below release the entries appended so far.
    struct Owned : ORVE_ACL {
        Owned() : ORVE_ACL{} {}
        ~Owned() { acl_store::Clear(this); }
    } acl;
    // Entries are appended in the fixture's order. Nothing is written until all of them resolve,
    // so an unknown name leaves the directory's list as it was; a list without entries is still
    // written, as an empty one.
    for (const auto& entry : spec.acl) {
        ORVE_ACL_ID_TYPE type;
        int id = 0;
        if (!AclEntryId(db, entry.name, &type, &id))
            return Fail(error, "the access-control list of " + spec.name + " names no account: " + entry.name);
        if (!acl_store::Append(&acl, type, id, entry.permission, static_cast<unsigned short>(entry.inherit),
                               entry.allow))
            return Fail(error, "out of memory");
    }
    if (!acl_store::Write(path, acl)) return Fail(error, "cannot write the access-control list of " + spec.name);
    return true;
}

// Creates the folder as the platform does: its directories, then its records.
bool CreateShare(sqlite3* db, const ShareSpec& spec, int iterations, std::string* error) {
    {
        // Checked before any directory is made, so a refused name leaves the existing folder
        // alone. It also catches a name given twice in one call, as the first folder's row is
        // already in the same transaction.
        Stmt exists(db, "SELECT name FROM shares WHERE name = ?1");
        exists.BindText(1, spec.name);
        if (exists.Step() == SQLITE_ROW) return Fail(error, "folder " + spec.name + " exists already");
    }
    // An encrypted folder keeps its data apart from the path users see: "docs" on "/volume1" has
    // the path "/volume1/docs" and the data path "/volume1/@docs@". For a plain folder both are
    // the same.
    std::string path = spec.volume + "/" + spec.name;
    std::string dataPath = spec.encrypted ? spec.volume + "/@" + spec.name + "@" : path;
    // The data directory is made in any case. The visible directory of an encrypted folder is made
    // only when it is mounted.
    if (!store::MakeDirs(RealPath(dataPath)) || (spec.encrypted && spec.mounted && !store::MakeDirs(RealPath(path))))
        return Fail(error, "cannot create the directory of " + spec.name);

    // Filled completely before it is stored, since PutSnapshots later reads the data path and the
    // settings from this same row.
    store::ShareRow row;
    row.name = spec.name;
    row.volume = spec.volume;
    row.path = path;
    row.dataPath = dataPath;
    row.desc = spec.desc;
    row.uuid = spec.uuid;
    // A uuid given by the fixture is kept. A generated one exists only in `row`, which is why the
    // auto-mount key below is saved under row.uuid and not spec.uuid.
    if (row.uuid.empty() && !store::NewUuid(&row.uuid)) return Fail(error, "cannot generate a uuid");
    row.privRw = Join(spec.privRw);
    row.privRo = Join(spec.privRo);
    row.privNa = Join(spec.privNa);
    row.readonly = spec.readonly;
    row.readonlyReason = spec.readonlyReason;
    row.readonlySubscriber = spec.readonlySubscriber;
    row.external = spec.external;
    row.browseable = spec.hidden ? 0 : 1;
    row.advPriv = AdvPrivOf(spec);
    row.status = StatusOf(spec);
    row.keyLength = spec.keyLength;
    row.aclMode = spec.aclMode;
    row.skipSmbPerm = spec.skipSmbPerm;
    row.needMigrate = spec.needMigrate;
    row.serviceShare = spec.serviceShare;
    row.synced = spec.synced;
    row.supportAcl = spec.supportAcl;
    row.nodatacow = spec.nodatacow;
    row.compress = spec.compress;
    row.subvolume = spec.subvolume;
    row.aclStatus = spec.aclStatus;
    row.snapActions = spec.snapActions;
    row.quotaMb = spec.quotaMb;
    row.quotaUsed = static_cast<unsigned long long>(spec.quotaUsed);
    // Derived for encrypted folders alone; the others pass a null pointer. The row receives the
    // verifier, not the password.
    folder_key::Verifier verifier;
    if (spec.encrypted && !DeriveVerifier(spec.password, iterations, &verifier))
        return Fail(error, "cannot derive the password verifier of " + spec.name);
    // The message from sqlite3_errmsg belongs to the latest call on the connection, so it has to
    // be read before anything else uses it.
    if (!store::InsertShare(db, row, spec.encrypted ? &verifier : nullptr))
        return Fail(error, "cannot store folder " + spec.name + ": " + sqlite3_errmsg(db));
    if (spec.encrypted && spec.autoMount && !auto_mount_keys::Save(row.uuid, spec.password))
        return Fail(error, "cannot keep the auto-mount key of " + spec.name);

    if (spec.hasAcl && !PutAcl(db, spec, path, error)) return false;
    if (!PutSnapshots(db, spec, row, error)) return false;
    for (const auto& entry : spec.snapconf)
        if (!PutSnapConf(db, spec.name, entry.first, entry.second))
            return Fail(error, "cannot store the snapshot configuration of " + spec.name);
    // Runs after the loop, so that the id of the task just stored is written later than a
    // "schedule_task_id" the fixture's own entries may hold.
    if (spec.hasSchedule && !PutSchedule(db, spec, error)) return false;
    if (spec.hasRetention && !PutRetention(db, spec.name, spec.retention))
        return Fail(error, "cannot store the retention policy of " + spec.name);
    return true;
}

bool PutMeta(sqlite3* db, const std::string& key, const std::string& value) {
    Stmt stmt(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    return stmt.BindText(1, key).BindText(2, value).Run();
}

bool PutConf(sqlite3* db, const std::string& key, const std::string& value) {
    Stmt stmt(db, "INSERT OR REPLACE INTO conf(key, value) VALUES(?1, ?2)");
    return stmt.BindText(1, key).BindText(2, value).Run();
}

bool PutSupport(sqlite3* db, const std::string& key, long long value) {
    Stmt stmt(db, "INSERT OR REPLACE INTO support(key, value) VALUES(?1, ?2)");
    return stmt.BindText(1, key).BindInt(2, value).Run();
}

// The path is normalised before it is stored, so spellings that normalise to the same path give
// the same value in the table.
bool PutMount(sqlite3* db, const std::string& path, const std::string& fs) {
    Stmt stmt(db, "INSERT OR REPLACE INTO mounts(path, fs) VALUES(?1, ?2)");
    return stmt.BindText(1, store::NormalizeSystemPath(path)).BindText(2, fs).Run();
}

// Stores the accounts first and their memberships after. Each name is kept as given, beside a key
// made from it by fixture::AccountKey. A false result does not tell which row failed; PutWorld
// supplies one message for all.
bool PutAccounts(sqlite3* db, const WorldSpec& world) {
    auto key = fixture::AccountKey;
    for (const auto& user : world.users) {
        Stmt stmt(db, "INSERT INTO users(name, uid, data, name_key) VALUES(?1, ?2, ?3, ?4)");
        stmt.BindText(1, user.name).BindInt(2, user.uid).BindText(3, JsonText::ToString(user.data));
        if (!stmt.BindText(4, key(user.name)).Run()) return false;
    }
    for (const auto& group : world.groups) {
        Stmt stmt(db, "INSERT INTO user_groups(name, gid, data, name_key, admin) VALUES(?1, ?2, ?3, ?4, ?5)");
        stmt.BindText(1, group.name).BindInt(2, group.gid).BindText(3, JsonText::ToString(group.data));
        if (!stmt.BindText(4, key(group.name)).BindInt(5, group.admin).Run()) return false;
    }
    // Unlike the plain inserts for users and groups, where a clash fails the world, a later
    // account here replaces an earlier one with the same key.
    for (const auto& account : world.accounts) {
        Stmt stmt(db,
                  "INSERT OR REPLACE INTO other_accounts(base, is_group, name, name_key, id, unit, admin) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        stmt.BindInt(1, account.base).BindInt(2, account.group).BindText(3, account.name);
        stmt.BindText(4, key(account.name)).BindInt(5, account.id).BindText(6, account.unit);
        if (!stmt.BindInt(7, account.admin).Run()) return false;
    }
    // Membership can be stated from both sides: if user "ann" lists "staff" and "staff" lists
    // "ann", the same pair comes twice, and OR IGNORE lets the second pass without an error.
    auto member = [db](const std::string& group, const std::string& user) {
        Stmt stmt(db, "INSERT OR IGNORE INTO memberships(group_name, user_name) VALUES(?1, ?2)");
        return stmt.BindText(1, group).BindText(2, user).Run();
    };
    for (const auto& user : world.users)
        for (const auto& group : user.groups)
            if (!member(group, user.name)) return false;
    for (const auto& group : world.groups)
        for (const auto& user : group.members)
            if (!member(group.name, user)) return false;
    for (const auto& account : world.accounts)
        for (const auto& user : account.members)
            if (!member(account.name, user)) return false;
    return true;
}

// The plain tables of the world. The first row that cannot be stored ends it with false, and
// PutWorld reports one message for all of them.
bool PutServicesAndRows(sqlite3* db, const WorldSpec& world) {
    for (const auto& service : world.services) {
        Stmt stmt(db, "INSERT INTO services(name, enabled, data) VALUES(?1, ?2, ?3)");
        if (!stmt.BindText(1, service.name)
                 .BindInt(2, service.enabled)
                 .BindText(3, JsonText::ToString(service.data))
                 .Run())
            return false;
    }
    for (const auto& mount : world.mounts)
        if (!PutMount(db, mount.path, mount.fs)) return false;
    for (const auto& row : world.feasibility) {
        Stmt stmt(db, "INSERT INTO feasibility(operation, mode, name, result, findings) VALUES(?1, ?2, ?3, ?4, ?5)");
        stmt.BindInt(1, row.operation).BindText(2, row.mode).BindText(3, row.name).BindInt(4, row.result);
        if (!stmt.BindText(5, JsonText::ToString(row.findings)).Run()) return false;
    }
    for (const auto& entry : world.conf)
        if (!PutConf(db, entry.first, entry.second)) return false;
    for (const auto& entry : world.support)
        if (!PutSupport(db, entry.first, entry.second)) return false;
    return true;
}

// Each volume gets a row and a directory. The file system kept in the row is what StoredVolumeFs
// later hands to AddShares when it reads new folders.
bool PutVolumes(sqlite3* db, const WorldSpec& world, std::string* error) {
    for (const auto& volume : world.volumes) {
        Stmt stmt(db,
                  "INSERT INTO volumes(path, fs, size_bytes, free_bytes, readonly, external, display_name, type, "
                  "write_bytes_per_sec) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        stmt.BindText(1, volume.path).BindText(2, volume.fs).BindInt(3, volume.size).BindInt(4, volume.free);
        stmt.BindInt(5, volume.readonly).BindText(6, volume.external).BindText(7, volume.displayName);
        stmt.BindInt(8, volume.type).BindInt(9, volume.writeBytesPerSec);
        if (!stmt.Run()) return Fail(error, "cannot store volume " + volume.path);
        if (!store::MakeDirs(RealPath(volume.path))) return Fail(error, "cannot create volume " + volume.path);
    }
    return true;
}

// The system files a world names: "/etc/orveinfo.conf", package markers, the
// configuration of remote (CIFS) mounts and the migration's rule file; and the
// directory "/tmp" that every device has.
bool WriteSystemFiles(const WorldSpec& world, std::string* error) {
    if (!store::MakeDirs(RealPath("/tmp"))) return Fail(error, "cannot create /tmp");
    // This file is written even without mounts, then holding just the "[general]" section; each
    // mount adds an empty section with its name.
    std::string mountConf = "[general]\n";
    for (const auto& mount : world.cifsMounts) mountConf += "[" + mount + "]\n";
    if (!store::WriteFileAtomic(RealPath(kMountConf), mountConf)) return Fail(error, "cannot write the mount configuration");
    // Without rules no file is written at all, rather than an empty one.
    if (!world.migrateRules.empty()) {
        std::string rules;
        for (const auto& rule : world.migrateRules) rules += rule + "\n";
        if (!store::WriteFileAtomic(RealPath(kMigrateRules), rules)) return Fail(error, "cannot write the migration rules");
    }
    // One line per entry in the form key="value", with the value copied as it stands, without
    // escaping.
    std::string orveinfo;
    for (const auto& entry : world.orveinfo) orveinfo += entry.first + "=\"" + entry.second + "\"\n";
    if (!store::WriteFileAtomic(RealPath(kOrveinfo), orveinfo)) return Fail(error, "cannot write /etc/orveinfo.conf");
    // The marker is an empty file whose presence means enabled. A disabled package gets none,
    // though the "packages" record in the database lists both kinds.
    for (const auto& package : world.packages) {
        if (!package.second) continue;
        if (!store::WriteFileAtomic(RealPath("/var/packages/" + package.first + "/enabled"), ""))
            return Fail(error, "cannot write the marker of package " + package.first);
    }
    return true;
}

// Fills the whole world on the caller's transaction and stops at the first failure. The order
// matters: folders come last because their access-control lists look up the accounts stored before
// them.
bool PutWorld(sqlite3* db, const WorldSpec& world, const char* origin, std::string* error) {
    // Created as an object so that a world without packages is stored as {} and not as null. An
    // enabled package "x" gives {"x":{"enabled":true}}.
    Json::Value packages(Json::objectValue);
    for (const auto& package : world.packages) packages[package.first]["enabled"] = package.second;
    // `origin` tells how the world came about: "fixture" from SeedWorld, "default" from
    // EnsureWorld.
    const std::pair<const char*, std::string> meta[] = {
        {"world", origin},
        {"device", JsonText::ToString(world.device)},
        {"domain", JsonText::ToString(world.domain)},
        {"directory", JsonText::ToString(world.directory)},
        {"copy", JsonText::ToString(world.copy)},
        {"packages", JsonText::ToString(packages)},
        {"extra", JsonText::ToString(world.extra)},
        {"kdf_iterations", std::to_string(world.kdfIterations)},
    };
    for (const auto& entry : meta)
        if (!PutMeta(db, entry.first, entry.second)) return Fail(error, std::string("cannot store ") + entry.first);
    if (!PutVolumes(db, world, error)) return false;
    if (!PutAccounts(db, world)) return Fail(error, "cannot store users and groups");
    if (!PutServicesAndRows(db, world)) return Fail(error, "cannot store configuration, services and tables");
    if (!WriteSystemFiles(world, error)) return false;
    for (const auto& share : world.shares)
        if (!CreateShare(db, share, world.kdfIterations, error)) return false;
    return true;
}

// True when the root holds a world, also when its records cannot be read (so
// that nothing is written over them).
bool RootHoldsWorld() {
    // Three cases: no connection counts as no world, a failed read counts as a world, and
    // otherwise `present` decides. SeedArea takes true as the order to undo nothing and move
    // nothing.
    sqlite3* db = store::RawDb();
    bool present = false;
    return db && (!store::HasWorld(db, &present) || present);
}

// Writes the world's records and files under RealPath (the seed area), in one
// transaction of a connection of its own.
bool WriteWorld(const WorldSpec& world, const char* origin, std::string* error) {
    // Called while the root is redirected to the seed area. The connection is made and closed
    // here, so that it is done with the file before Seed moves it.
    sqlite3* db = store::NewDb();
    if (!db) return Fail(error, "cannot create the world database");
    bool ok;
    {
        // The block makes the transaction end before the connection it uses is closed.
        store::Transaction transaction(db);
        // Each step runs only if the ones before it succeeded, so `error` keeps the text of the
        // first failure and a world that is not whole does not reach Commit.
        ok = (transaction.ok() || Fail(error, "cannot lock the world database")) &&
             PutWorld(db, world, origin, error) && (transaction.Commit() || Fail(error, "cannot commit the world"));
    }
    sqlite3_close_v2(db);
    return ok;
}

// Seeds the root: the world is written whole in a seed area, then moved into
// the root. False when the root holds a world already, or when the world cannot
// be written (nothing of it is then left anywhere).
bool Seed(const WorldSpec& world, const char* origin, std::string* error) {
    const std::string root = Root();
    const std::string held = "the root " + root + " already holds a world";
    sqlite3* db = store::RawDb();
    bool present = false;
    // Records that cannot be read are an error, not an empty root. Without a connection `present`
    // stays false and the seeding goes on.
    if (db && !store::HasWorld(db, &present)) return Fail(error, "cannot read the world database under " + root);
    // An early answer that spares writing a world for nothing. Another process may still seed the
    // root after this point, so MoveIntoRoot asks again with the lock held.
    if (present) {
        store::NoteWorldPresent();
        return Fail(error, held);
    }
    SeedArea area(root, RootHoldsWorld);
    if (!area.ok()) return Fail(error, "cannot make a directory to seed the root " + root + " in");
    {
        // The redirect covers the writing alone. The area is made before it and moved after it,
        // because both call RootHoldsWorld, which has to look at the root and not at the world
        // being written. On failure the area's destructor removes what was written.
        store::RootRedirect redirect(area.dir());
        if (!WriteWorld(world, origin, error)) return false;
    }
    const SeedArea::Move moved = area.MoveIntoRoot();
    CloseWorldConnection();  // one it had to a database that the move replaced
    if (moved == SeedArea::Move::kFailed) return Fail(error, "cannot move the world into the root " + root);
    // Holds for kDone and kWorldThere alike: either way the root now has a world, this one or
    // another process's.
    if (store::RawDb()) store::NoteWorldPresent();
    // kWorldThere means another process seeded the root in the meantime, and gives the same
    // message as the check at the start.
    return moved == SeedArea::Move::kDone || Fail(error, held);
}

// The file system of a stored volume.
bool StoredVolumeFs(sqlite3* db, const std::string& path, std::string* fs) {
    // Matches the path exactly as stored. A volume that is not there and a failed read both give
    // false.
    Stmt stmt(db, "SELECT fs FROM volumes WHERE path = ?1");
    stmt.BindText(1, path);
    if (stmt.Step() != SQLITE_ROW) return false;
    *fs = stmt.Text(0);
    return true;
}

}  // namespace

// The fixture is read in full before the root is looked at, so a malformed one is refused without
// a seed area being made.
bool SeedWorld(const Json::Value& fixture, std::string* error) {
    WorldSpec world;
    if (!fixture::ReadWorld(fixture, &world, error)) return false;
    return Seed(world, "fixture", error);
}

// Gives the root the default world if it has none. It returns nothing: a failed seeding is dropped
// here, and so is losing to another process, after which the root holds a world anyway.
void EnsureWorld() {
    if (store::RootRedirected()) return;  // a world being seeded never seeds another
    sqlite3* db = store::RawDb();
    bool present = false;
    // Records that cannot be read are left as they are, neither seeded over nor noted as present.
    if (db && !store::HasWorld(db, &present)) return;
    if (present) {
        // Clears the area of a process killed between completing its move and removing the area.
        // With a world in place no later seeding would make an area and do it.
        SeedArea::RemoveLeft(Root(), RootHoldsWorld);
        store::NoteWorldPresent();
        return;
    }
    WorldSpec world;
    std::string error;
    // An empty object stands for the default world: it goes through the same reader as a fixture,
    // with every setting left out.
    if (fixture::ReadWorld(Json::Value(Json::objectValue), &world, &error)) Seed(world, "default", &error);
}

// Adds folders to the world in place, all in one transaction. Unlike a seeding it works directly
// on the root, without a seed area.
bool AddShares(const Json::Value& shares, std::string* error) {
    if (!shares.isArray()) return Fail(error, "the folders must be an array");
    sqlite3* db = store::Db();
    if (!db) return Fail(error, "cannot open the world database");
    auto volumes = [db](const std::string& path, std::string* fs) { return StoredVolumeFs(db, path, fs); };
    std::vector<ShareSpec> specs(shares.size());
    // All folders are read before the transaction starts, so a malformed one is refused before
    // anything is created. The label names the culprit: the second folder is "shares[1]".
    for (Json::ArrayIndex i = 0; i < shares.size(); ++i)
        if (!fixture::ReadShare(shares[i], "shares[" + std::to_string(i) + "]", volumes, &specs[i], error))
            return false;
    store::Transaction transaction(db);
    if (!transaction.ok()) return Fail(error, "cannot lock the world database");
    // Read once, so that all folders of the call derive their verifiers with the same count.
    const int iterations = folder_key::WorldIterations();
    for (const auto& spec : specs)
        if (!CreateShare(db, spec, iterations, error)) return false;
    return transaction.Commit() || Fail(error, "cannot commit the folders");
}

// Goes through AddShares as an array of one, so errors in the folder are reported under
// "shares[0]".
bool AddShare(const Json::Value& share, std::string* error) {
    Json::Value one(Json::arrayValue);
    one.append(share);
    return AddShares(one, error);
}

// Like the two setters below, it returns nothing: without a database it does nothing, and a failed
// store goes unreported. Each is a single statement outside any transaction begun here.
void AddMount(const std::string& systemPath, const std::string& fs) {
    if (sqlite3* db = store::Db()) PutMount(db, systemPath, fs);
}

void SetConf(const std::string& key, const std::string& value) {
    if (sqlite3* db = store::Db()) PutConf(db, key, value);
}

void SetSupport(const std::string& key, int value) {
    if (sqlite3* db = store::Db()) PutSupport(db, key, value);
}

}  // namespace orve_standin
