// The world database: per-thread connections, cached statements, the schema and
// the folder records. The volume lookups are in volumes.cc, the path and file
// helpers in paths.cc.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "orve_standin.h"
#include "world_store.h"

namespace orve_standin {
namespace store {

namespace {

const char kWorldDb[] = "/var/orve-standin/world.db";

const char kSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS volumes(path TEXT PRIMARY KEY, fs TEXT NOT NULL, size_bytes INTEGER NOT NULL,
  free_bytes INTEGER NOT NULL, readonly INTEGER NOT NULL, external TEXT NOT NULL, display_name TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 0, write_bytes_per_sec INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS shares(name TEXT PRIMARY KEY COLLATE NOCASE, volume TEXT NOT NULL,
  path TEXT NOT NULL, data_path TEXT NOT NULL, descr TEXT NOT NULL, uuid TEXT NOT NULL,
  priv_rw TEXT NOT NULL, priv_ro TEXT NOT NULL, priv_na TEXT NOT NULL,
  readonly INTEGER NOT NULL, readonly_reason TEXT NOT NULL, readonly_subscriber TEXT NOT NULL,
  external TEXT NOT NULL, browseable INTEGER NOT NULL, adv_priv INTEGER NOT NULL, status INTEGER NOT NULL,
  key_length INTEGER NOT NULL, acl_mode INTEGER NOT NULL, skip_smb_perm INTEGER NOT NULL,
  need_migrate INTEGER NOT NULL, service_share INTEGER NOT NULL, synced INTEGER NOT NULL,
  support_acl INTEGER NOT NULL, nodatacow INTEGER NOT NULL, compress INTEGER NOT NULL,
  subvolume INTEGER NOT NULL, acl_status INTEGER NOT NULL, snap_actions INTEGER NOT NULL,
  quota_mb REAL NOT NULL, quota_used INTEGER NOT NULL,
  pw_salt TEXT, pw_verifier TEXT, pw_iterations INTEGER);
CREATE INDEX IF NOT EXISTS shares_by_path ON shares(path);
CREATE INDEX IF NOT EXISTS shares_by_data_path ON shares(data_path);
CREATE TABLE IF NOT EXISTS snapshots(share TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL,
  attrs TEXT NOT NULL, shareinfo TEXT, PRIMARY KEY(share, name));
CREATE TABLE IF NOT EXISTS snapshot_log(id INTEGER PRIMARY KEY AUTOINCREMENT, share TEXT NOT NULL,
  snapshot TEXT NOT NULL, user TEXT NOT NULL, action TEXT NOT NULL, success INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS share_busy(share TEXT PRIMARY KEY COLLATE NOCASE, work TEXT NOT NULL,
  pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS snapconf(share TEXT NOT NULL COLLATE NOCASE, key TEXT NOT NULL,
  value TEXT NOT NULL, PRIMARY KEY(share, key));
CREATE TABLE IF NOT EXISTS sched_tasks(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  command TEXT NOT NULL, app TEXT NOT NULL DEFAULT '', app_name TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '', owner INTEGER NOT NULL DEFAULT 0,
  can_run_app_same_time INTEGER NOT NULL DEFAULT 0, can_run_task_same_time INTEGER NOT NULL DEFAULT 0,
  can_run_from_ui INTEGER NOT NULL DEFAULT 0, can_edit_name INTEGER NOT NULL DEFAULT 0,
  can_edit_owner INTEGER NOT NULL DEFAULT 0, can_edit_from_ui INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL, schedule TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS retention(type TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  policy TEXT NOT NULL, PRIMARY KEY(type, name));
CREATE TABLE IF NOT EXISTS conf(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS support(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS services(name TEXT PRIMARY KEY, enabled INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY, uid INTEGER NOT NULL, data TEXT NOT NULL,
  name_key TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS user_groups(name TEXT PRIMARY KEY, gid INTEGER NOT NULL, data TEXT NOT NULL,
  name_key TEXT NOT NULL DEFAULT '', admin INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS memberships(group_name TEXT NOT NULL, user_name TEXT NOT NULL,
  PRIMARY KEY(group_name, user_name));
CREATE INDEX IF NOT EXISTS memberships_by_user ON memberships(user_name);
CREATE INDEX IF NOT EXISTS users_by_key ON users(name_key);
CREATE INDEX IF NOT EXISTS users_by_uid ON users(uid);
CREATE INDEX IF NOT EXISTS user_groups_by_key ON user_groups(name_key);
CREATE INDEX IF NOT EXISTS user_groups_by_gid ON user_groups(gid);
CREATE TABLE IF NOT EXISTS other_accounts(base INTEGER NOT NULL, is_group INTEGER NOT NULL, name TEXT NOT NULL,
  name_key TEXT NOT NULL, id INTEGER NOT NULL, unit TEXT NOT NULL, admin INTEGER NOT NULL,
  PRIMARY KEY(is_group, name_key, base));
CREATE INDEX IF NOT EXISTS other_accounts_by_id ON other_accounts(id);
CREATE INDEX IF NOT EXISTS other_accounts_by_name ON other_accounts(name);
CREATE TABLE IF NOT EXISTS mounts(path TEXT PRIMARY KEY, fs TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feasibility(id INTEGER PRIMARY KEY AUTOINCREMENT, operation INTEGER NOT NULL,
  mode TEXT NOT NULL, name TEXT NOT NULL, result INTEGER NOT NULL, findings TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feasibility_calls(id INTEGER PRIMARY KEY AUTOINCREMENT, operation INTEGER NOT NULL,
  mode INTEGER NOT NULL, args TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS service_pauses(service TEXT NOT NULL, reason TEXT NOT NULL, pid INTEGER NOT NULL,
  holder TEXT NOT NULL, PRIMARY KEY(service, reason, pid));
CREATE TABLE IF NOT EXISTS share_moves(name TEXT PRIMARY KEY COLLATE NOCASE, holder TEXT NOT NULL,
  phase TEXT NOT NULL, plan TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS share_work(name TEXT PRIMARY KEY COLLATE NOCASE, kind TEXT NOT NULL,
  holder TEXT NOT NULL, phase TEXT NOT NULL, plan TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS service_reloads(type INTEGER PRIMARY KEY, count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS index_adds(id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL,
  kind INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS event_log(id INTEGER PRIMARY KEY AUTOINCREMENT, log INTEGER NOT NULL,
  level INTEGER NOT NULL, event INTEGER NOT NULL, texts TEXT NOT NULL);
)SQL";

// This thread's connection and its idle prepared statements, filed by the
// address of their text. A connection inherited across fork belongs to the
// parent: the child forgets it without closing it and opens its own.
struct ThreadConnection {
    sqlite3* db = nullptr;
    pid_t pid = 0;
    unsigned long generation = 0;
    unsigned long long serial = 0;  // names this opening, for the walks that hold its snapshot
    bool worldPresent = false;
    std::unordered_map<const char*, std::vector<sqlite3_stmt*>> idle;
    int walks = 0;                  // walks between rows, holding the read snapshot
    unsigned long long token = 0;   // SnapshotToken while walks > 0
    const ShareRow* walkRow = nullptr;    // the row the outermost walk is at
    unsigned long long walkRowToken = 0;  // the token it was read under

    ~ThreadConnection() { Close(); }

    void Close() {
        if (db && pid == ProcessId()) {
            for (auto& entry : idle)
                for (sqlite3_stmt* stmt : entry.second) sqlite3_finalize(stmt);
            sqlite3_close_v2(db);
        }
        Forget();
    }

    // Drops the connection without closing it (it belongs to the parent process).
    void Forget() {
        idle.clear();
        db = nullptr;
        worldPresent = false;
        walks = 0;
        token = 0;
        walkRow = nullptr;
        walkRowToken = 0;
    }

    bool Current() const { return db && pid == ProcessId() && generation == RootGeneration(); }

    // An idle statement of `sql`, or null. A statement filed under the same
    // address with another text (a caller's text that did not live) is dropped.
    sqlite3_stmt* Take(const char* sql) {
        auto it = idle.find(sql);
        if (it == idle.end()) return nullptr;
        while (!it->second.empty()) {
            sqlite3_stmt* stmt = it->second.back();
            it->second.pop_back();
            if (strcmp(sqlite3_sql(stmt), sql) == 0) return stmt;
            sqlite3_finalize(stmt);
        }
        return nullptr;
    }

    void Give(const char* sql, sqlite3_stmt* stmt) { idle[sql].push_back(stmt); }
};

thread_local ThreadConnection tConnection;

void CloseThisConnection() {
    if (tConnection.walks == 0) tConnection.Close();
}

// Tokens and openings are numbered from one counter, so that no token repeats.
std::atomic<unsigned long long> gSerial{0};

unsigned long long NextSerial() { return gSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// A write by this connection during a walk: what was kept for the snapshot
// before it no longer holds.
void NoteWrite(sqlite3* db) {
    if (db == tConnection.db && tConnection.walks > 0) tConnection.token = NextSerial();
}

// An exclusive flock on a file, held while it lives.
class FileLock {
public:
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Opens the database and makes sure of its journal mode and schema; with
// `create`, a missing one is created, else null is answered for it. The first
// opening switches a new file to WAL, which SQLite refuses at once (no busy
// wait) while another process does the same: openings are serialised by a lock
// file beside the database.
sqlite3* Open(bool create) {
    std::string file = RealPath(kWorldDb);
    if (!create && access(file.c_str(), F_OK) != 0) return nullptr;
    MakeDirs(file.substr(0, file.rfind('/')));
    FileLock opening(file + ".lock");
    MakeDatabaseFilePrivate(file);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 15000);
    bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=NORMAL");
    if (ok) {
        Transaction schema(db);
        ok = schema.ok() && Exec(db, kSchema) && schema.Commit();
    }
    if (!ok) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

}  // namespace

sqlite3* RawDb() {
    if (RootRedirected()) return nullptr;
    if (tConnection.Current()) return tConnection.db;
    if (tConnection.pid != ProcessId()) tConnection.Forget();
    tConnection.Close();
    tConnection.db = Open(false);
    tConnection.pid = ProcessId();
    tConnection.generation = RootGeneration();
    tConnection.serial = NextSerial();
    return tConnection.db;
}

sqlite3* NewDb() { return Open(true); }

void NoteWorldPresent() { tConnection.worldPresent = true; }

sqlite3* Db() {
    sqlite3* db = RawDb();
    if (!db || !tConnection.worldPresent) {
        EnsureWorld();
        db = tConnection.worldPresent ? RawDb() : nullptr;
    }
    return db;
}

sqlite3* DbOrFail() {
    sqlite3* db = Db();
    if (!db) ORVE_SET_ERROR(kErrRecords);
    return db;
}

bool HasWorld(sqlite3* db, bool* present) {
    Stmt stmt(db, "SELECT 1 FROM meta WHERE key = 'world'");
    int rc = stmt.Step();
    *present = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Exec(sqlite3* db, const char* sql) {
    NoteWrite(db);
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

unsigned long long SnapshotToken() { return tConnection.Current() ? tConnection.token : 0; }

const ShareRow* WalkRow() {
    const unsigned long long token = SnapshotToken();
    return token != 0 && token == tConnection.walkRowToken ? tConnection.walkRow : nullptr;
}

// ---- statements ----

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db), sql_(sql), pid_(ProcessId()) {
    if (!db_ || !sql_) return;
    cached_ = db_ == tConnection.db;
    if (cached_ && (stmt_ = tConnection.Take(sql_))) return;
    if (sqlite3_prepare_v3(db_, sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Stmt::~Stmt() {
    if (!stmt_ || pid_ != ProcessId()) return;  // a statement of the parent process is left alone
    if (cached_ && db_ == tConnection.db) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        tConnection.Give(sql_, stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

Stmt& Stmt::BindText(int index, const std::string& value) {
    if (stmt_ &&
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        bindFailed_ = true;
    return *this;
}

Stmt& Stmt::BindOptionalText(int index, const char* value) {
    if (!value) {
        if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bindFailed_ = true;
        return *this;
    }
    return BindText(index, value);
}

Stmt& Stmt::BindInt(int index, long long value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Stmt& Stmt::BindReal(int index, double value) {
    if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

int Stmt::Step() {
    if (!stmt_ || bindFailed_) return SQLITE_ERROR;
    if (!sqlite3_stmt_readonly(stmt_)) NoteWrite(db_);
    return sqlite3_step(stmt_);
}

bool Stmt::Run() { return Step() == SQLITE_DONE; }

std::string Stmt::Text(int column) const {
    const char* text = RawBytes(column);
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
}

const char* Stmt::RawText(int column) const {
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
}

const char* Stmt::RawBytes(int column) const {
    return static_cast<const char*>(sqlite3_column_blob(stmt_, column));
}

int Stmt::Bytes(int column) const { return sqlite3_column_bytes(stmt_, column); }

long long Stmt::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
double Stmt::Real(int column) const { return sqlite3_column_double(stmt_, column); }

Transaction::Transaction(sqlite3* db) : db_(db), open_(db && Exec(db, "BEGIN IMMEDIATE")), pid_(ProcessId()) {}

Transaction::~Transaction() {
    if (open_ && pid_ == ProcessId()) Exec(db_, "ROLLBACK");
}

bool Transaction::Commit() {
    if (!open_) return false;
    open_ = false;
    if (Exec(db_, "COMMIT")) return true;
    Exec(db_, "ROLLBACK");
    return false;
}

// ---- folders ----

void ReadText(const Stmt& s, int column, std::string* out) {
    const char* text = s.RawBytes(column);
    out->assign(text ? text : "", text ? static_cast<size_t>(s.Bytes(column)) : 0);
}

External ExternalFromText(const std::string& text) {
    static const struct {
        const char* text;
        External kind;
    } kKinds[] = {{"usb", External::kUsb}, {"sata", External::kSata}, {"sd", External::kSd}};
    for (const auto& kind : kKinds)
        if (text == kind.text) return kind.kind;
    return External::kNone;
}

namespace {

// The columns of a folder row, in the order ReadShareRow reads them.
#define ORVE_SHARE_COLUMNS                                                                                         \
    "name, volume, path, data_path, descr, uuid, priv_rw, priv_ro, priv_na, readonly, readonly_reason, "           \
    "readonly_subscriber, external, browseable, adv_priv, status, key_length, acl_mode, skip_smb_perm, "           \
    "need_migrate, service_share, synced, support_acl, nodatacow, compress, subvolume, acl_status, snap_actions, " \
    "quota_mb, quota_used"

const char kShareByName[] = "SELECT " ORVE_SHARE_COLUMNS " FROM shares WHERE name = ?1";
const char kSharesInOrder[] = "SELECT " ORVE_SHARE_COLUMNS " FROM shares ORDER BY name";

#undef ORVE_SHARE_COLUMNS

void ReadShareRow(const Stmt& s, ShareRow* row) {
    // The text columns by position; column 9 is the read-only flag.
    static std::string ShareRow::*const kTexts[] = {
        &ShareRow::name,   &ShareRow::volume, &ShareRow::path,           &ShareRow::dataPath,
        &ShareRow::desc,   &ShareRow::uuid,   &ShareRow::privRw,         &ShareRow::privRo,
        &ShareRow::privNa, nullptr,           &ShareRow::readonlyReason, &ShareRow::readonlySubscriber,
        &ShareRow::external};
    for (int column = 0; column < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])); ++column)
        if (kTexts[column]) ReadText(s, column, &(row->*kTexts[column]));
    row->readonly = s.Int(9) != 0;
    row->browseable = static_cast<int>(s.Int(13));
    row->advPriv = static_cast<unsigned int>(s.Int(14));
    row->status = static_cast<unsigned int>(s.Int(15));
    row->keyLength = static_cast<int>(s.Int(16));
    row->aclMode = s.Int(17) != 0;
    row->skipSmbPerm = s.Int(18) != 0;
    row->needMigrate = s.Int(19) != 0;
    row->serviceShare = s.Int(20) != 0;
    row->synced = s.Int(21) != 0;
    row->supportAcl = s.Int(22) != 0;
    row->nodatacow = s.Int(23) != 0;
    row->compress = s.Int(24) != 0;
    row->subvolume = s.Int(25) != 0;
    row->aclStatus = static_cast<int>(s.Int(26));
    row->snapActions = static_cast<int>(s.Int(27));
    row->quotaMb = s.Real(28);
    row->quotaUsed = static_cast<unsigned long long>(s.Int(29));
}

// A folder row, or the word that there is none.
struct KeptShare {
    bool found = false;
    ShareRow row;
};

}  // namespace

Lookup ReadShare(const std::string& name, const ShareRow** row) {
    const ShareRow* walking = WalkRow();
    if (walking && walking->name == name) {
        *row = walking;
        return Lookup::kFound;
    }
    thread_local SnapshotMemo<std::string, KeptShare> tKept;
    const KeptShare* kept = tKept.Get(name, [&name](KeptShare* out) {
        Lookup found = FindOne(kShareByName, name, [out](const Stmt& stmt) { ReadShareRow(stmt, &out->row); });
        out->found = found == Lookup::kFound;
        return found != Lookup::kFailed;
    });
    if (!kept) return Lookup::kFailed;
    *row = &kept->row;
    return kept->found ? Lookup::kFound : Lookup::kMissing;
}

bool InsertShare(sqlite3* db, const ShareRow& row, const folder_key::Verifier* verifier) {
    Stmt insert(db,
                "INSERT INTO shares(name, volume, path, data_path, descr, uuid, priv_rw, priv_ro, priv_na, readonly, "
                "readonly_reason, readonly_subscriber, external, browseable, adv_priv, status, key_length, acl_mode, "
                "skip_smb_perm, need_migrate, service_share, synced, support_acl, nodatacow, compress, subvolume, "
                "acl_status, snap_actions, quota_mb, quota_used, pw_salt, pw_verifier, pw_iterations) VALUES(?1, ?2, "
                "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                "?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33)");
    insert.BindText(1, row.name).BindText(2, row.volume).BindText(3, row.path).BindText(4, row.dataPath);
    insert.BindText(5, row.desc).BindText(6, row.uuid).BindText(7, row.privRw).BindText(8, row.privRo);
    insert.BindText(9, row.privNa).BindInt(10, row.readonly).BindText(11, row.readonlyReason);
    insert.BindText(12, row.readonlySubscriber).BindText(13, row.external).BindInt(14, row.browseable);
    insert.BindInt(15, row.advPriv).BindInt(16, row.status).BindInt(17, row.keyLength);
    insert.BindInt(18, row.aclMode).BindInt(19, row.skipSmbPerm).BindInt(20, row.needMigrate);
    insert.BindInt(21, row.serviceShare).BindInt(22, row.synced).BindInt(23, row.supportAcl);
    insert.BindInt(24, row.nodatacow).BindInt(25, row.compress).BindInt(26, row.subvolume);
    insert.BindInt(27, row.aclStatus).BindInt(28, row.snapActions).BindReal(29, row.quotaMb);
    insert.BindInt(30, static_cast<long long>(row.quotaUsed));
    insert.BindOptionalText(31, verifier ? verifier->salt.c_str() : nullptr);
    insert.BindOptionalText(32, verifier ? verifier->value.c_str() : nullptr);
    if (verifier)
        insert.BindInt(33, verifier->iterations);
    else
        insert.BindOptionalText(33, nullptr);
    return insert.Run();
}

Lookup FindVerifier(const std::string& name, folder_key::Verifier* verifier) {
    return FindOne("SELECT pw_salt, pw_verifier, pw_iterations FROM shares WHERE name = ?1", name,
                   [verifier](const Stmt& stmt) {
                       verifier->salt = stmt.Text(0);
                       verifier->value = stmt.Text(1);
                       verifier->iterations = static_cast<int>(stmt.Int(2));
                   });
}

bool ChangeShareStatus(const std::string& name, unsigned int set, unsigned int clear) {
    sqlite3* db = Db();
    Stmt stmt(db, "UPDATE shares SET status = (status & ~?3) | ?2 WHERE name = ?1");
    if (!db || !stmt.BindText(1, name).BindInt(2, set).BindInt(3, clear).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    if (sqlite3_changes(db) > 0) return true;
    ORVE_SET_ERROR(kErrNoShare);
    return false;
}

Lookup FindShare(const std::string& name, ShareRow* row) {
    const ShareRow* kept = nullptr;
    Lookup found = ReadShare(name, &kept);
    if (found == Lookup::kFound) *row = *kept;
    return found;
}

ShareCursor::ShareCursor(sqlite3* db) : stmt_(db, kSharesInOrder) {}

ShareCursor::~ShareCursor() { Release(); }

Lookup ShareCursor::Next(ShareRow* row) {
    switch (stmt_.Step()) {
        case SQLITE_ROW:
            ReadShareRow(stmt_, row);
            Hold();
            if (outermost_) {
                tConnection.walkRow = row;
                tConnection.walkRowToken = tConnection.token;
            }
            return Lookup::kFound;
        case SQLITE_DONE:
            Release();
            return Lookup::kMissing;
        default:
            Release();
            ORVE_SET_ERROR(kErrRecords);
            return Lookup::kFailed;
    }
}

void ShareCursor::Hold() {
    if (serial_ != 0 || !tConnection.Current()) return;
    serial_ = tConnection.serial;
    outermost_ = tConnection.walks++ == 0;
    if (outermost_) tConnection.token = NextSerial();
}

void ShareCursor::Release() {
    const bool held = serial_ != 0 && serial_ == tConnection.serial && tConnection.Current();
    serial_ = 0;
    if (!held) return;
    if (outermost_) tConnection.walkRow = nullptr;
    outermost_ = false;
    if (--tConnection.walks == 0) tConnection.token = 0;
}

}  // namespace store
}  // namespace orve_standin

namespace orve_standin {
void CloseWorldConnection() { store::CloseThisConnection(); }

void MakeDatabaseFilePrivate(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const int side = ::open((file + suffix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (side < 0) continue;
        ::fchmod(side, 0600);
        ::close(side);
    }
}
}  // namespace orve_standin
