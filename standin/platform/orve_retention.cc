// Retention policies of snapshots from the world's "retention" records.
#include "orve_retention.h"

#include <cstring>

#include "json_text.h"
#include "orve_standin.h"
#include "world_fixture.h"
#include "world_store.h"

using namespace orve_standin;
using fixture::kRetentionFieldCount;
using fixture::kRetentionFields;

// Fills *policy from the JSON object stored for `type` and `name`. A pair with no record is a
// success: the result is 0 and every field is zero. Text that does not parse, or is not a JSON
// object, gives -1 with kErrRecords.
int ORVERETENTIONGetPolicyInfo(const char* type, const char* name, ORVERETENTION_POLICY* policy, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!type || !name || !policy) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::Db();
    if (!db) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    store::Stmt stmt(db, "SELECT policy FROM retention WHERE type = ?1 AND name = ?2");
    stmt.BindText(1, type).BindText(2, name);
    int rc = stmt.Step();
    // Cleared before `rc` is judged, so that the no-record answer, and each key absent from the
    // object, reads as 0.
    memset(policy, 0, sizeof(*policy));
    if (rc == SQLITE_DONE) return 0;
    Json::Value stored;
    if (rc != SQLITE_ROW || !JsonText::FromString(stmt.Text(0), stored) || !stored.isObject()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    for (size_t i = 0; i < kRetentionFieldCount; ++i) {
        const Json::Value& value = stored[kRetentionFields[i].key];
        // true becomes 1 and the number 7 stays 7; a value of another type, such as a text, leaves
        // the field at 0.
        if (value.isBool()) policy->*kRetentionFields[i].field = value.asBool() ? 1 : 0;
        if (value.isInt()) policy->*kRetentionFields[i].field = value.asInt();
    }
    return 0;
}

int ORVERETENTIONPolicyToJsonStr(const char* type, const char* name, const ORVERETENTION_POLICY* policy, char** text) {
    ORVE_FAULT_POINT(-1);
    if (!policy || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    Json::Value json(Json::objectValue);
    for (size_t i = 0; i < kRetentionFieldCount; ++i) {
        int value = policy->*kRetentionFields[i].field;
        // Any non-zero value of a boolean field is written as true, under the same key that
        // ORVERETENTIONGetPolicyInfo reads.
        if (kRetentionFields[i].boolean)
            json[kRetentionFields[i].key] = value != 0;
        else
            json[kRetentionFields[i].key] = value;
    }
    // The caller owns the text and releases it with free().
    if (!(*text = strdup(JsonText::ToString(json).c_str()))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}
