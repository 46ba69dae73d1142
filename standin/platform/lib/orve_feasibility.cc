// The feasibility check, scripted by the world's "feasibility" records: the first
// record of the operation, mode ("hard" 1, "soft" 2) and folder name (any case)
// gives the result and the findings, also of a negative result (which fails with
// 0x0D00); without one nothing objects. The list holds the findings of the latest
// call only. Every call is recorded with its arguments.
#include "orve_feasibility.h"

#include <cstdarg>
#include <cstdlib>

#include "json_text.h"
#include "orve_standin.h"
#include "qarn_lists.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// Further text arguments a call may carry before its terminating null.
const int kMaxArguments = 8;

const char* ModeWord(int mode) {
    switch (mode) {
        case ORVE_FEASIBILITY_MODE_HARD:
            return "hard";
        case ORVE_FEASIBILITY_MODE_SOFT:
            return "soft";
        default:
            return nullptr;
    }
}

}  // namespace

int ORVEFeasibilityCheck(int type, int mode, PQARNSZLIST* list, const char* name, ...) {
    ORVE_FAULT_POINT(-1);
    const char* word = ModeWord(mode);
    if (!word || !list || !*list || !name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // Each call's list holds that call's findings only: a caller may pass one list
    // to the hard and then the soft check.
    ClearSzList(*list);
    Json::Value args(Json::arrayValue);
    args.append(name);
    va_list more;
    va_start(more, name);
    for (int i = 0; i < kMaxArguments; ++i) {
        const char* arg = va_arg(more, const char*);
        if (!arg) break;
        args.append(arg);
    }
    va_end(more);

    sqlite3* db = store::Db();
    store::Stmt record(db, "INSERT INTO feasibility_calls(operation, mode, args) VALUES(?1, ?2, ?3)");
    if (!db || !record.BindInt(1, type).BindInt(2, mode).BindText(3, JsonText::ToString(args)).Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    store::Stmt stmt(db,
                     "SELECT result, findings FROM feasibility WHERE operation = ?1 AND mode = ?2 "
                     "AND name = ?3 COLLATE NOCASE ORDER BY id LIMIT 1");
    stmt.BindInt(1, type).BindText(2, word).BindText(3, name);
    const int rc = stmt.Step();
    if (rc == SQLITE_DONE) return 0;
    Json::Value findings;
    if (rc != SQLITE_ROW || !JsonText::FromString(stmt.Text(1), findings)) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    const int result = static_cast<int>(stmt.Int(0));
    for (const auto& finding : findings)
        if (QARNCSzListPush(list, finding.asCString()) < 0) return -1;
    if (result < 0) ORVE_SET_ERROR(kErrBadArgument);
    return result;
}

namespace orve_standin {

Json::Value FeasibilityCalls() {
    Json::Value calls(Json::arrayValue);
    sqlite3* db = store::Db();
    if (!db) return calls;
    store::Stmt stmt(db, "SELECT operation, mode, args FROM feasibility_calls ORDER BY id");
    while (stmt.Step() == SQLITE_ROW) {
        Json::Value call;
        call["operation"] = static_cast<Json::Int64>(stmt.Int(0));
        call["mode"] = static_cast<Json::Int64>(stmt.Int(1));
        JsonText::FromString(stmt.Text(2), call["args"]);
        calls.append(call);
    }
    return calls;
}

}  // namespace orve_standin
