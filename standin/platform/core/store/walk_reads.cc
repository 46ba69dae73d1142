#include "walk_reads.h"

#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "json_text.h"
#include "world_fixture.h"
#include "world_store.h"

namespace orve_standin {
namespace walk_reads {

namespace {

// More folders than a page of the list, so that a paged list never reads whole
// tables.
const int kFoldersBeforeCopy = 64;

// A folder name as the records compare it (COLLATE NOCASE: ASCII letters folded).
std::string Folded(const char* name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameFolder(const char* a, const std::string& b) { return Folded(a) == Folded(b.c_str()); }

struct StoredPolicy {
    bool readable = false;
    ORVERETENTION_POLICY policy{};
};

// This thread's copy, and how far the current walk has come before making one.
struct Copy {
    unsigned long long token = 0;  // the snapshot the copy (or the count) belongs to
    int asked = 0;                 // folders asked about under it
    std::string lastAsked;
    bool made = false;
    std::unordered_map<std::string, std::map<std::string, std::string>> snapconf;  // folded name -> key -> value
    std::unordered_map<std::string, StoredPolicy> retention;                      // type, NUL, folded name
};

thread_local Copy tCopy;

bool Load(Copy* copy) {
    sqlite3* db = store::Db();
    if (!db) return false;
    store::Stmt conf(db, "SELECT share, key, value FROM snapconf");
    int rc;
    while ((rc = conf.Step()) == SQLITE_ROW) copy->snapconf[Folded(conf.RawText(0))][conf.Text(1)] = conf.Text(2);
    if (rc != SQLITE_DONE) return false;
    store::Stmt policies(db, "SELECT type, name, policy FROM retention");
    while ((rc = policies.Step()) == SQLITE_ROW) {
        StoredPolicy& stored = copy->retention[policies.Text(0) + '\0' + Folded(policies.RawText(1))];
        stored.readable = ReadPolicy(policies.RawText(2), &stored.policy);
    }
    return rc == SQLITE_DONE;
}

// The copy for a call about folder `name`, or null.
const Copy* CopyFor(const char* name) {
    const unsigned long long token = store::SnapshotToken();
    const store::ShareRow* walking = store::WalkRow();
    if (token == 0 || !walking || !name || !SameFolder(name, walking->name)) return nullptr;
    Copy& copy = tCopy;
    if (copy.token != token) copy = Copy{token, 0, "", false, {}, {}};
    if (copy.made) return &copy;
    if (!SameFolder(name, copy.lastAsked)) {
        copy.lastAsked = name;
        ++copy.asked;
    }
    if (copy.asked <= kFoldersBeforeCopy) return nullptr;
    if (!Load(&copy)) {
        copy = Copy{token, 0, "", false, {}, {}};
        return nullptr;
    }
    copy.made = true;
    return &copy;
}

}  // namespace

Answer SnapConf(const char* name, const char* key, std::string* value) {
    const Copy* copy = CopyFor(name);
    if (!copy || !key) return Answer::kNoCopy;
    const auto folder = copy->snapconf.find(Folded(name));
    if (folder == copy->snapconf.end()) return Answer::kMissing;
    const auto found = folder->second.find(key);
    if (found == folder->second.end()) return Answer::kMissing;
    *value = found->second;
    return Answer::kFound;
}

Answer Retention(const char* type, const char* name, ORVERETENTION_POLICY* policy, bool* readable) {
    const Copy* copy = CopyFor(name);
    if (!copy || !type) return Answer::kNoCopy;
    const auto found = copy->retention.find(std::string(type) + '\0' + Folded(name));
    if (found == copy->retention.end()) return Answer::kMissing;
    *policy = found->second.policy;
    *readable = found->second.readable;
    return Answer::kFound;
}

bool ReadPolicy(const char* stored, ORVERETENTION_POLICY* policy) {
    memset(policy, 0, sizeof(*policy));
    Json::Value value;
    if (!stored || !JsonText::FromString(stored, value) || !value.isObject()) return false;
    for (size_t i = 0; i < fixture::kRetentionFieldCount; ++i) {
        const Json::Value& field = value[fixture::kRetentionFields[i].key];
        if (field.isBool()) policy->*fixture::kRetentionFields[i].field = field.asBool() ? 1 : 0;
        if (field.isInt()) policy->*fixture::kRetentionFields[i].field = field.asInt();
    }
    return true;
}

}  // namespace walk_reads
}  // namespace orve_standin
