// Retention policies of snapshots from the world's "retention" records.
#include "orve_retention.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "json_text.h"
#include "orve_standin.h"
#include "walk_reads.h"
#include "world_fixture.h"
#include "world_store.h"

using namespace orve_standin;
using fixture::kRetentionFieldCount;
using fixture::kRetentionFields;

int ORVERETENTIONGetPolicyInfo(const char* type, const char* name, ORVERETENTION_POLICY* policy, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!type || !name || !policy) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    bool readable = true;
    switch (walk_reads::Retention(type, name, policy, &readable)) {
        case walk_reads::Answer::kFound:
            break;
        case walk_reads::Answer::kMissing:
            memset(policy, 0, sizeof(*policy));
            return 0;
        case walk_reads::Answer::kNoCopy: {
            sqlite3* db = store::DbOrFail();
            if (!db) return -1;
            store::Stmt stmt(db, "SELECT policy FROM retention WHERE type = ?1 AND name = ?2");
            stmt.BindText(1, type).BindText(2, name);
            const int rc = stmt.Step();
            memset(policy, 0, sizeof(*policy));
            if (rc == SQLITE_DONE) return 0;
            readable = rc == SQLITE_ROW && walk_reads::ReadPolicy(stmt.RawText(0), policy);
            break;
        }
    }
    if (!readable) {
        memset(policy, 0, sizeof(*policy));
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return 0;
}

int ORVERETENTIONPolicyToJsonStr(const char* type, const char* name, const ORVERETENTION_POLICY* policy, char** text) {
    ORVE_FAULT_POINT(-1);
    if (!policy || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // Written directly, keys in the order the JSON writer sorts them: the keys are
    // fixed names and the values numbers or booleans.
    static const std::vector<const fixture::RetentionField*> kSorted = [] {
        std::vector<const fixture::RetentionField*> fields;
        for (size_t i = 0; i < kRetentionFieldCount; ++i) fields.push_back(&kRetentionFields[i]);
        std::sort(fields.begin(), fields.end(), [](const fixture::RetentionField* a, const fixture::RetentionField* b) {
            return strcmp(a->key, b->key) < 0;
        });
        return fields;
    }();
    std::string json = "{";
    for (const fixture::RetentionField* field : kSorted) {
        const int value = policy->*field->field;
        json += json.size() > 1 ? ",\"" : "\"";
        json += field->key;
        json += "\":";
        json += field->boolean ? (value != 0 ? "true" : "false") : std::to_string(value);
    }
    json += "}";
    if (!(*text = strdup(json.c_str()))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}
