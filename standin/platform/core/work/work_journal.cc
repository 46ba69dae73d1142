// The journal rows of clones and restores and the settling of interrupted ones.
#include "work_journal.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "json_text.h"
#include "orve_standin.h"
#include "process_holder.h"
#include "world_store.h"

namespace orve_standin {
namespace work_journal {

const char kClone[] = "clone";
const char kRestore[] = "restore";

namespace {

typedef void (*Settle)(const std::string& name, const std::string& phase, const Json::Value& plan);

struct KindSettle {
    const char* kind;
    Settle settle;
};

// Each journalled kind needs a row here: RecoverInterrupted finds the settling function by
// comparing the text of the kind.
const KindSettle kSettles[] = {
    {kClone, SettleClone},
    {kRestore, SettleRestore},
};

}  // namespace

bool Begin(const std::string& name, const char* kind, const char* phase, const Json::Value& plan) {
    sqlite3* db = store::Db();
    const std::string me = holder::Mine();
    if (!db || me.empty()) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    store::Stmt stmt(db, "INSERT OR IGNORE INTO share_work(name, kind, holder, phase, plan) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!stmt.BindText(1, name).BindText(2, kind).BindText(3, me).BindText(4, phase)
             .BindText(5, JsonText::ToString(plan))
             .Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    // An existing row for the name makes the insert change nothing, which is read as busy. That
    // holds for the row of an ended process too, until it has been settled.
    if (sqlite3_changes(db) != 1) {
        ORVE_SET_ERROR(kErrBusy);
        return false;
    }
    // The row is already written at this point, so a process killed here leaves something to
    // settle.
    Reached(kind, phase);
    return true;
}

bool Update(const std::string& name, const char* phase, const Json::Value& plan) {
    store::Stmt stmt(store::Db(), "UPDATE share_work SET phase = ?2, plan = ?3 WHERE name = ?1");
    return stmt.BindText(1, name).BindText(2, phase).BindText(3, JsonText::ToString(plan)).Run();
}

void End(const std::string& name) {
    store::Stmt stmt(store::Db(), "DELETE FROM share_work WHERE name = ?1");
    stmt.BindText(1, name).Run();
}

bool Running(const std::string& name) {
    std::string id;
    store::FindOne("SELECT holder FROM share_work WHERE name = ?1", name,
                   [&id](const store::Stmt& stmt) { id = stmt.Text(0); });
    return !id.empty() && holder::Alive(id);
}

void SettleAbandoned(sqlite3* db, const char* select, const char* claim,
                     const std::function<void(const Abandoned&)>& settle) {
    struct Row {
        std::string name, holder, phase, plan, kind;
    };
    // The rows are copied out first, so that no select is open on the journal while settle changes
    // or deletes its rows.
    std::vector<Row> rows;
    {
        store::Stmt stmt(db, select);
        while (stmt.Step() == SQLITE_ROW)
            rows.push_back(Row{stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3), stmt.Text(4)});
    }
    for (const Row& row : rows) {
        if (holder::Alive(row.holder)) continue;
        const std::string me = holder::Mine();
        // The claim changes the row only while the ended holder is still in it. When two processes
        // get here with the same row, the second changes none and moves on. If the claimer ends
        // midway, its own holder is dead in turn and a later call takes the row up again.
        store::Stmt claimed(db, claim);
        if (me.empty() || !claimed.BindText(1, row.name).BindText(2, row.holder).BindText(3, me).Run() ||
            sqlite3_changes(db) != 1)
            continue;
        Abandoned abandoned{row.name, row.kind, row.phase, Json::Value()};
        JsonText::FromString(row.plan, abandoned.plan);
        settle(abandoned);
    }
}

void RecoverInterrupted() {
    sqlite3* db = store::Db();
    if (!db) return;
    SettleAbandoned(db, "SELECT name, holder, phase, plan, kind FROM share_work",
                    "UPDATE share_work SET holder = ?3 WHERE name = ?1 AND holder = ?2", [](const Abandoned& row) {
                        for (const KindSettle& entry : kSettles)
                            if (row.kind == entry.kind) entry.settle(row.name, row.phase, row.plan);
                        // The row goes only after the settling, so a process that ends between the
                        // two has the same row settled once more; the settling functions must bear
                        // being repeated.
                        End(row.name);
                    });
}

std::string PlanText(const Json::Value& plan, const char* key) {
    const Json::Value& value = plan[key];
    return value.isString() ? value.asString() : std::string();
}

// A negative number, a text or a missing member all give 0.
unsigned long long PlanNumber(const Json::Value& plan, const char* key) {
    const Json::Value& value = plan[key];
    return value.isUInt64() ? value.asUInt64() : 0ULL;
}

void Reached(const char* kind, const char* point) {
    const char* at = getenv("ORVE_KILL_AT");
    if (!at) return;
    // With "clone:copied" in the variable and kind "clone", length is 5, at[5] is the colon and
    // the rest is compared with the point. The prefix test comes first, so at[length] never lies
    // beyond the text's end.
    const size_t length = strlen(kind);
    if (strncmp(at, kind, length) == 0 && at[length] == ':' && strcmp(at + length + 1, point) == 0) raise(SIGKILL);
}

}  // namespace work_journal
}  // namespace orve_standin
