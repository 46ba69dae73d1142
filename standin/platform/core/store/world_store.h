// The stand-in platform's own access to the simulated device: the world's SQLite
// records, the platform error numbers and the file helpers shared by the platform
// sources. Internal to liborve-platform; nothing outside standin/platform includes it.
//
// Every thread has its own connection to the current root's world database,
// kept with its prepared statements; a new root (SetRoot) or a new process (fork)
// opens a fresh one, so a handle is never shared across roots, threads or
// processes. Nothing read is kept between calls: every statement runs in its own
// read transaction and sees what any process committed before it.
#pragma once

#include <json/json.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <string>

#include "folder_key.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "utf8_text.h"

namespace orve_standin {

// Platform error numbers the stand-in records.
enum PlatformError : int {
    kErrNoMemory = 0x0100,
    kErrFileIo = 0x0A00,  // a file cannot be created, read or written
    kErrBadArgument = 0x0D00,
    kErrLocked = 0x0400,
    kErrWrite = 0x0B00,    // a write failed: no space, read-only volume
    kErrRecords = 0x1000,  // the world's records cannot be read or written
    kErrBadName = 0x1200,
    kErrShareExists = 0x1300,
    kErrNoShare = 0x1400,
    kErrWrongPassword = 0x1B00,
    kErrSnapshot = 0x2900,
    kErrNoKey = 0x3D00,  // no key kept for the folder, or one that does not unseal
    kErrBusy = 0x6400,
    kErrMountTable = 0x6A00,
    kErrBadKey = 0xA800,        // a key that does not open the folder, a file that is no key file
    kErrPathExists = 0xE700,
    kErrNotEncrypted = 0xE800,
    kErrBadPath = 0xBE00,
    kErrAclNotSupported = 0xD700,
    kErrNotSupported = 0xD900,           // not on this volume's file system
    kErrEncryptionUnsupported = 0xE800,  // encryption not supported here
    kErrNoAccount = 0x1E00,   // no such user or group
    kErrDomainBuilding = 0xE500,
    kErrAce = 0xEF00,         // an access-control entry cannot be set
    kErrNoVolume = 0x8300,
    kErrVolumeReadOnly = 0x8400,
    kErrMountPoint = 0x9A00,    // a file system is mounted inside the folder
};

// Records `error` at the caller's place in the last-error record.
#define ORVE_SET_ERROR(error) QARNCErrSetEx((error), __FILE__, __LINE__)

namespace store {

// This thread's connection to the world of the current root, the world created
// (default world) when the root holds none. Null when the database cannot be
// opened.
sqlite3* Db();
// Db(), with kErrRecords recorded when it is null.
sqlite3* DbOrFail();
// The same connection without creating a world (for seeding); null while the
// root holds no world database, and on a thread whose root is redirected.
sqlite3* RawDb();
// A new connection (not the thread's) to the world database under RealPath,
// created with its schema when missing: the seeding's, closed by the caller.
sqlite3* NewDb();
// Marks this thread's connection as one whose root holds a world.
void NoteWorldPresent();

// True when the root's database holds a world.
bool HasWorld(sqlite3* db, bool* present);

// While it lives, RealPath on this thread maps system paths under `dir` in
// place of the root (a world being seeded there), and the thread has no
// connection to the root's records.
class RootRedirect {
public:
    explicit RootRedirect(const std::string& dir);
    ~RootRedirect();
    RootRedirect(const RootRedirect&) = delete;
    RootRedirect& operator=(const RootRedirect&) = delete;
};
bool RootRedirected();

// One prepared statement, taken from the connection's cache and returned to it,
// reset and with its bindings cleared, when done. The cache knows a statement by
// the address of its text: `sql` is a literal (static storage). Parameters are
// bound, never spliced into the text.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Stmt& BindText(int index, const std::string& value);
    Stmt& BindOptionalText(int index, const char* value);  // null binds NULL
    Stmt& BindInt(int index, long long value);
    Stmt& BindReal(int index, double value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Steps once and expects SQLITE_DONE.
    bool Run();

    std::string Text(int column) const;
    const char* RawText(int column) const;   // NUL-terminated; valid until the next Step
    const char* RawBytes(int column) const;  // the same without the terminator (no copy made)
    int Bytes(int column) const;             // their length
    long long Int(int column) const;
    double Real(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    const char* sql_;
    bool cached_ = false;
    pid_t pid_;
    bool bindFailed_ = false;
};

// An IMMEDIATE transaction: the world's write lock from here to Commit; rolled
// back unless committed. Statements and transactions are used only by the
// process that made them: in a forked child their destructors do nothing.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return open_; }
    bool Commit();

private:
    sqlite3* db_;
    bool open_;
    pid_t pid_;
};

bool Exec(sqlite3* db, const char* sql);

// Assigns the text of `column` to *out in place, so that a row read again and
// again reuses its storage.
void ReadText(const Stmt& s, int column, std::string* out);

// ---- folder records ----

// External kind of a folder or volume.
enum class External { kNone, kUsb, kSata, kSd };
External ExternalFromText(const std::string& text);

// One folder's stored record.
struct ShareRow {
    std::string name, volume, path, dataPath, desc, uuid;
    std::string privRw, privRo, privNa;
    std::string readonlyReason, readonlySubscriber, external;
    bool readonly = false;
    int browseable = 1;
    unsigned int advPriv = 0;
    unsigned int status = 0;
    int keyLength = 32;
    bool aclMode = false, skipSmbPerm = false, needMigrate = false, serviceShare = false, synced = false;
    bool supportAcl = false, nodatacow = false, compress = false, subvolume = false;
    int aclStatus = 1;
    int snapActions = 511;
    double quotaMb = 0;
    unsigned long long quotaUsed = 0;
};

enum class Lookup { kFound, kMissing, kFailed };

// Stores a new folder row with its password verifier (null: none); false on
// failure, a name that is taken (any case) included.
bool InsertShare(sqlite3* db, const ShareRow& row, const folder_key::Verifier* verifier);
// The password verifier stored with the folder `name` (empty texts for a folder
// without one). kFailed records kErrRecords.
Lookup FindVerifier(const std::string& name, folder_key::Verifier* verifier);
// Sets and clears bits of the stored folder's status word; false with kErrNoShare
// or kErrRecords recorded.
bool ChangeShareStatus(const std::string& name, unsigned int set, unsigned int clear);

// Runs `sql` (a literal) with its parameter ?1 bound to `key` and hands its first
// row to `read`. kFailed records kErrRecords.
template <typename Read>
Lookup FindOne(const char* sql, const std::string& key, Read read) {
    sqlite3* db = DbOrFail();
    if (!db) return Lookup::kFailed;
    Stmt stmt(db, sql);
    stmt.BindText(1, key);
    switch (stmt.Step()) {
        case SQLITE_ROW:
            read(static_cast<const Stmt&>(stmt));
            return Lookup::kFound;
        case SQLITE_DONE:
            return Lookup::kMissing;
        default:
            ORVE_SET_ERROR(kErrRecords);
            return Lookup::kFailed;
    }
}

// True when the platform's name check refuses `name` as a folder name (null,
// empty, "." or "..", or a control character, '"', '\\', '$', '`' or '/', or a
// name of the platform's own directories: "@sharesnap", "@sharemove",
// "@sharebin", "@<name>@", or one holding ".@restore." or ".@replaced.").
bool ShareNameRefused(const char* name);

// Loads the folder `name` (case-insensitive). kFailed records kErrRecords.
Lookup FindShare(const std::string& name, ShareRow* row);
// The same without a copy: *row is valid until the next ReadShare on this thread.
// Kept for a walk's snapshot, so that the calls a walk makes for one folder read
// its row once.
Lookup ReadShare(const std::string& name, const ShareRow** row);

// The stored folders in case-insensitive name order, one row at a time. Between
// two rows the walk holds the connection's read snapshot (see SnapshotToken).
class ShareCursor {
public:
    explicit ShareCursor(sqlite3* db);
    ~ShareCursor();
    ShareCursor(const ShareCursor&) = delete;
    ShareCursor& operator=(const ShareCursor&) = delete;
    // kFound with *row filled (its texts' storage reused), kMissing past the last
    // folder, kFailed (kErrRecords recorded) on failure.
    Lookup Next(ShareRow* row);

private:
    void Hold();
    void Release();
    Stmt stmt_;
    unsigned long long serial_ = 0;  // the opening whose snapshot this walk holds; 0: none
    bool outermost_ = false;         // not run inside another walk: its row is WalkRow()
};

// ---- the snapshot of a walk ----
// While a walk over the folders is between rows, its statement keeps this
// thread's connection in one SQLite read transaction: every other query of the
// connection reads the world as it was when the walk began, whatever other
// processes commit meanwhile. SnapshotToken names that snapshot: non-zero only
// during a walk, new for every walk and after every write by this connection.
// A value read under a token may be kept and used again while the token holds,
// which is exactly what a query would answer again; under token 0 nothing is kept.
unsigned long long SnapshotToken();
// The row the outermost walk of this thread is at, read under the current token;
// null outside walks. The calls a walk's callback makes for that folder read it
// here instead of querying it again.
const ShareRow* WalkRow();

// The last value read for a key, kept while the snapshot it was read in holds.
// One per call site and thread (thread_local); the value is only ever a copy of
// what the world says.
template <typename Key, typename Value>
class SnapshotMemo {
public:
    // The value for `key`: the kept one, else what load(&value) reads (false:
    // failure, nothing kept, null answered). Valid until the next Get.
    template <typename Load>
    const Value* Get(const Key& key, Load load) {
        const unsigned long long token = SnapshotToken();
        if (token != 0 && token == token_ && key == key_) return &value_;
        token_ = 0;
        if (!load(&value_)) return nullptr;
        key_ = key;
        token_ = token;
        return &value_;
    }
    // Drops the kept value (what it was read from has changed).
    void Forget() { token_ = 0; }

private:
    unsigned long long token_ = 0;
    Key key_{};
    Value value_{};
};

// One volume's stored record.
struct VolumeRow {
    std::string path, fs, external, displayName;
    unsigned long long size = 0, free = 0;
    bool readonly = false;
    unsigned int type = 0;                   // the volume's type word (64: no space accounting)
    unsigned long long writeBytesPerSec = 0;  // a slow disk: data is written at most this fast (0: no limit)
};
// True when items on a volume of file system `fs` can carry access-control
// lists (btrfs and ext4).
bool CarriesAcls(const std::string& fs);
// True when the folder lives on a Btrfs volume; false with kErrNotSupported
// recorded (folder quotas, snapshot browsing and Btrfs attributes need one).
bool OnBtrfsVolume(const ShareRow& row);
// The volume that holds `systemPath` (the longest volume path that is the path or
// one of its parents).
Lookup FindVolumeHolding(const std::string& systemPath, VolumeRow* row);

// ---- snapshots ----

// The real copy of a folder's snapshot: "<volume>/@sharesnap/<folder>/<snapshot>".
std::string SnapshotCopyPath(const ShareRow& share, const std::string& snapshot);
// *exists set when the folder holds that snapshot; false (kErrRecords) on failure.
bool SnapshotExists(const std::string& share, const std::string& snapshot, bool* exists);

// ---- paths and files ----

// "/a//b/./c/" -> "/a/b/c"; ".." never climbs above "/"; always absolute.
std::string NormalizeSystemPath(const std::string& path);
// True when `parent` is `path` or one of its ancestors (both normalised).
bool PathWithin(const std::string& path, const std::string& parent);
bool PathWithin(const std::string& path, const char* parent, size_t length);
// True when `name` may be one component of a path: not empty, no "/", no "..",
// no NUL.
bool IsSafeName(const std::string& name);
// Creates a real directory and its parents.
bool MakeDirs(const std::string& realPath);
// Writes a real file atomically, its parents created.
bool WriteFileAtomic(const std::string& realPath, const std::string& content);

// Lower-case hexadecimal of `size` bytes.
std::string Hex(const unsigned char* bytes, size_t size);
// A new random 36-character UUID; false on failure.
bool NewUuid(std::string* out);

// Copies `text` into buf (NUL-terminated); false when it does not fit.
bool CopyOut(const std::string& text, char* buf, int size);

}  // namespace store
}  // namespace orve_standin
