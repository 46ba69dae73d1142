// The snapshot library: a folder's snapshots from the world's "snapshots" records,
// listed through a selector chain, and the folder's snapshot configuration. The
// operations on snapshots are in orve_snapshot_ops.cc.
#include "orve_snapshot.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "json_text.h"
#include "orve_standin.h"
#include "qarn_lists.h"
#include "share_record.h"
#include "snapshot_records.h"
#include "walk_reads.h"
#include "world_store.h"

using namespace orve_standin;
using share_record::RowOf;
using store::ShareRow;

// The second half of each pair is handed back to its selector untouched. The chain does not own
// it, so it must outlive every listing that uses the chain.
struct _tag_ORVESNAP_CHAIN {
    std::vector<std::pair<PFN_ORVESNAP_SELECTOR, void*>> selectors;  // in the order added
};

namespace {

// Owns one attribute hash; the hash may move while it grows.
class AttrHash {
public:
    // The allocation can fail, so users check get() for null before filling the hash.
    AttrHash() : hash_(QARNCSzHashAlloc(16)) {}
    ~AttrHash() { QARNCSzHashFree(hash_); }
    // A copy would free the same hash twice.
    AttrHash(const AttrHash&) = delete;
    AttrHash& operator=(const AttrHash&) = delete;
    PQARNSZHASH get() const { return hash_; }
    // For calls that may replace the hash while adding to it; going through this address keeps
    // hash_ current, so the destructor frees the right one.
    PQARNSZHASH* address() { return &hash_; }

private:
    PQARNSZHASH hash_;
};

// The attribute hash of one snapshot: every stored attribute as text.
bool FillAttributes(const std::string& json, PQARNSZHASH* hash) {
    Json::Value attrs;
    if (!JsonText::FromString(json, attrs) || !attrs.isObject()) return false;
    for (const auto& key : attrs.getMemberNames()) {
        const Json::Value& value = attrs[key];
        // Values are not converted: {"lock":"true"} is accepted, while {"lock":true} fails the
        // whole snapshot.
        if (!value.isString() || QARNCSzHashSetValue(hash, key.c_str(), value.asCString()) < 0) return false;
    }
    return true;
}

// Recognizes the built-in selectors by function address, so a caller's wrapper around one of them
// counts as a foreign selector.
bool IsLibrarySelector(PFN_ORVESNAP_SELECTOR selector) {
    return selector == ORVEShareSnapAttrSelector || selector == ORVEShareSnapCommonSelector ||
           selector == ORVEShareSnapTimeSelector;
}

// Whether the chain accepts the snapshot: the library's own selectors (common,
// attribute, time) first, then the others in chain order, stopping at the
// first refusal.
bool ChainAccepts(PORVESNAP_CHAIN chain, const char* name, PQARNSZHASH attrs) {
    if (!chain) return true;
    for (const auto& selector : chain->selectors)
        if (IsLibrarySelector(selector.first) && !selector.first(name, attrs, selector.second)) return false;
    for (const auto& selector : chain->selectors)
        if (!IsLibrarySelector(selector.first) && !selector.first(name, attrs, selector.second)) return false;
    return true;
}

}  // namespace

// The first call creates the chain, so a caller starts with a null pointer and passes the same
// address for every selector. The chain is then released with ORVEShareSnapEnumFree.
int ORVEShareSnapSelectorAdd(PORVESNAP_CHAIN* chain, PFN_ORVESNAP_SELECTOR selector, void* arg) {
    ORVE_FAULT_POINT(-1);
    if (!chain || !selector) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!*chain) *chain = new (std::nothrow) _tag_ORVESNAP_CHAIN;
    if (!*chain) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    (*chain)->selectors.emplace_back(selector, arg);
    return 0;
}

// Deleting a null chain does nothing. The selectors' arguments are left alone, as they belong to
// whoever added them.
void ORVEShareSnapEnumFree(PORVESNAP_CHAIN chain) {
    ORVE_FAULT_POINT_RELEASE();
    delete chain;
}

// The argument is an expression such as "lock==true" or "lock!=true", compared exactly, with
// spaces counting as part of the key or value. Returns 1 to accept and 0 to refuse; an expression
// without an operator also refuses, with an error recorded.
int ORVEShareSnapAttrSelector(const char* name, PQARNSZHASH attrs, void* arg) {
    ORVE_FAULT_POINT(0);
    if (!arg) {
        ORVE_SET_ERROR(kErrBadArgument);
        return 0;
    }
    std::string expression = static_cast<const char*>(arg);
    static const struct {
        const char* op;
        bool equal;
    } kOperators[] = {{"==", true}, {"!=", false}};
    // "==" is looked for in the whole expression before "!=", so "a!=b==c" is split at "==" into
    // the key "a!=b" and the value "c".
    for (const auto& op : kOperators) {
        size_t at = expression.find(op.op);
        if (at == std::string::npos) continue;
        // Both operators are two characters long, hence the fixed step of 2; an operator of
        // another length would need its own.
        std::string key = expression.substr(0, at), expected = expression.substr(at + 2);
        const char* value = attrs ? QARNCSzHashGetValue(attrs, key.c_str()) : nullptr;
        // A missing attribute compares as empty text: without a "lock" attribute, "lock!=true"
        // accepts the snapshot, "lock==true" refuses it and "lock==" accepts it.
        return (expected == (value ? value : "")) == op.equal ? 1 : 0;
    }
    ORVE_SET_ERROR(kErrBadArgument);
    return 0;
}

// Appends the accepted names in name order to a list the caller has already allocated, and returns
// how many were added. The list is passed by address because a push may move it. After a failure,
// names pushed before it remain in the list.
int ORVEShareSnapList(PORVESHARE share, PQARNSZLIST* list, PORVESNAP_CHAIN chain) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    store::Stmt stmt(store::Db(), "SELECT name, attrs FROM snapshots WHERE share = ?1 ORDER BY name");
    stmt.BindText(1, row->name);
    int accepted = 0, rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        std::string name = stmt.Text(0);
        // A new hash for each row, so attributes of one snapshot cannot leak into the test of the
        // next.
        AttrHash attrs;
        if (!attrs.get()) return -1;
        if (!FillAttributes(stmt.Text(1), attrs.address())) {
            ORVE_SET_ERROR(kErrSnapshot);
            return -1;
        }
        if (!ChainAccepts(chain, name.c_str(), attrs.get())) continue;
        if (QARNCSzListPush(list, name.c_str()) < 0) return -1;
        ++accepted;
    }
    // The loop also ends on a read error; only SQLITE_DONE shows that every row was seen.
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrSnapshot);
        return -1;
    }
    return accepted;
}

// Returns the length of the name, or 0 with an empty buffer when the folder has no visible
// snapshot.
int ORVEShareSnapGetLatest(PORVESHARE share, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    // The one taken last: by the moment its name stands for, names of another
    // form before every timed one, the greater name among equals.
    store::Stmt stmt(store::Db(),
                     "SELECT name FROM snapshots WHERE share = ?1 AND coalesce(json_extract(attrs, '$.hide'), '') "
                     "!= 'true'");
    // The coalesce in the query matters: without it a snapshot lacking "hide" would compare as
    // NULL and be left out, though only "true" is meant to hide one.
    stmt.BindText(1, row->name);
    std::string name;
    bool found = false, timed = false;
    long long latest = 0;
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        const std::string candidate = stmt.Text(0);
        long long when = 0;
        const bool hasTime = snapshot_records::NameTime(candidate.c_str(), &when);
        // The first candidate is taken as it is. After that a timed name beats an untimed one and
        // a later time beats an earlier one; with both untimed, or both at the same time, the
        // greater name wins. Holding untimed "zeta", a timed "a" replaces it, and an untimed "zz"
        // read afterwards does not win the place back.
        const bool later = !found || (hasTime && (!timed || when > latest)) ||
                           (hasTime == timed && (!hasTime || when == latest) && candidate > name);
        if (!later) continue;
        found = true;
        timed = hasTime;
        latest = when;
        name = candidate;
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrSnapshot);
        return -1;
    }
    if (!found) {
        buf[0] = '\0';
        return 0;
    }
    if (!store::CopyOut(name, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return static_cast<int>(name.size());
}

// Hidden snapshots are counted too, so a folder whose only snapshot is hidden has a count of 1
// while ORVEShareSnapGetLatest finds none.
int ORVEShareSnapGetSnapCount(PORVESHARE share, int* count, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!count) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow scratch;
    const ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    store::Stmt stmt(store::Db(), "SELECT count(*) FROM snapshots WHERE share = ?1");
    stmt.BindText(1, row->name);
    // count(*) yields a row even for a folder without snapshots, so anything else is a failed read
    // and not a zero.
    if (stmt.Step() != SQLITE_ROW) {
        ORVE_SET_ERROR(kErrSnapshot);
        return -1;
    }
    *count = static_cast<int>(stmt.Int(0));
    return 0;
}

int ORVEShareSnapBlackList(PORVESHARE share, int* actions) {
    ORVE_FAULT_POINT(-1);
    return share_record::ReadAttribute(share, actions, [](const ShareRow& row) { return row.snapActions; });
}

namespace {

// A configuration value into the caller's buffer, cut to fit; 1 (a value).
int CopyConfValue(const char* value, size_t bytes, char* buf, int size) {
    const size_t length = std::min(bytes, static_cast<size_t>(size) - 1);
    memcpy(buf, value, length);
    buf[length] = '\0';
    return 1;
}

}  // namespace

// Returns 1 with a value, 0 when the folder lacks the key and -1 on an error. The buffer is
// written only when 1 is returned, and a value too long for it is cut without an error.
int ORVEShareSnapConfGet(const char* name, const char* key, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!name || !key || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // The folder being walked, from the walk's copy of the configuration.
    std::string copied;
    // An answer from the copy is final, including that the key is missing; only kNoCopy goes on to
    // the database.
    switch (walk_reads::SnapConf(name, key, &copied)) {
        case walk_reads::Answer::kFound:
            return CopyConfValue(copied.data(), copied.size(), buf, size);
        case walk_reads::Answer::kMissing:
            return 0;
        case walk_reads::Answer::kNoCopy:
            break;
    }
    sqlite3* db = store::DbOrFail();
    if (!db) return -1;
    // The folder and its value in one look-up: no row, no folder; a NULL value, no key.
    store::Stmt stmt(db,
                     "SELECT c.value FROM shares s LEFT JOIN snapconf c ON c.share = s.name AND c.key = ?2 "
                     "WHERE s.name = ?1");
    stmt.BindText(1, name).BindText(2, key);
    int rc = stmt.Step();
    // The left join gives a row for any existing folder, so finishing without one means that the
    // folder itself was not found.
    if (rc == SQLITE_DONE) {
        ORVE_SET_ERROR(kErrNoShare);
        return -1;
    }
    if (rc != SQLITE_ROW) {
        ORVE_SET_ERROR(kErrSnapshot);
        return -1;
    }
    // An empty stored value is not NULL and still returns 1. The text belongs to the statement, so
    // it is copied out before the statement goes away.
    const char* value = stmt.RawText(0);
    if (!value) return 0;
    return CopyConfValue(value, static_cast<size_t>(stmt.Bytes(0)), buf, size);
}

namespace {

// The stored name of folder `name` (any case), or false with the error recorded:
// 0x0D00 for null, 0x1400 no such folder, 0x1000 unreadable records.
bool ConfFolder(const char* name, std::string* stored) {
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    // Callers use the stored spelling for their own queries, so settings written under different
    // spellings of a name end up with the same folder.
    store::Lookup found = store::FindOne("SELECT name FROM shares WHERE name = ?1", name,
                                         [stored](const store::Stmt& stmt) { *stored = stmt.Text(0); });
    if (found == store::Lookup::kMissing) ORVE_SET_ERROR(kErrNoShare);
    return found == store::Lookup::kFound;
}

// Replacing relies on the table treating share and key together as unique; otherwise a second row
// would be added. No error is recorded here, so the callers do that.
bool PutConf(const std::string& share, const char* key, const char* value) {
    store::Stmt stmt(store::Db(), "INSERT OR REPLACE INTO snapconf(share, key, value) VALUES(?1, ?2, ?3)");
    return stmt.BindText(1, share).BindText(2, key).BindText(3, value).Run();
}

}  // namespace

// An empty value is stored as a value and does not remove the key; ORVEShareSnapConfRemove does
// that.
int ORVEShareSnapConfSet(const char* name, const char* key, const char* value) {
    ORVE_FAULT_POINT(-1);
    std::string share;
    if (!key || !value) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!ConfFolder(name, &share)) return -1;
    if (!PutConf(share, key, value)) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

// Removing a key that is not set succeeds, since a DELETE that matches no row is no error.
int ORVEShareSnapConfRemove(const char* name, const char* key) {
    ORVE_FAULT_POINT(-1);
    std::string share;
    if (!key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!ConfFolder(name, &share)) return -1;
    store::Stmt stmt(store::Db(), "DELETE FROM snapconf WHERE share = ?1 AND key = ?2");
    if (!stmt.BindText(1, share).BindText(2, key).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

// Returns 1 when there was at least one setting and 0 when there was none, not their number. The
// caller allocates the hash, and its address is passed on because it may move as it grows.
int ORVEShareSnapConfList(const char* name, PQARNSZHASH* hash) {
    ORVE_FAULT_POINT(-1);
    std::string share;
    if (!hash || !*hash) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!ConfFolder(name, &share)) return -1;
    store::Stmt stmt(store::Db(), "SELECT key, value FROM snapconf WHERE share = ?1 ORDER BY key");
    stmt.BindText(1, share);
    int keys = 0, rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        if (SzHashSet(hash, stmt.RawText(0), stmt.RawText(1)) < 0) return -1;
        ++keys;
    }
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return keys > 0 ? 1 : 0;
}

// Merges the hash into the stored settings: keys it does not name keep their values. All pairs
// share one transaction, so an early return leaves without committing any of them.
int ORVEShareSnapConfUpdate(const char* name, int flags, PQARNSZHASH hash) {
    ORVE_FAULT_POINT(-1);
    std::string share;
    if (!hash) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (!ConfFolder(name, &share)) return -1;
    store::Transaction transaction(store::Db());
    if (!transaction.ok()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    for (int i = 0; i < hash->nSlot; ++i) {
        const QARNSZHASH_SLOT& slot = hash->pSlots[i];
        // Slots without a key are unused and skipped; a key with a null value is stored with empty
        // text.
        if (slot.szKey && !PutConf(share, slot.szKey, slot.szValue ? slot.szValue : "")) {
            ORVE_SET_ERROR(kErrRecords);
            return -1;
        }
    }
    if (!transaction.Commit()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}
