#include "feasibility.h"

#include "orve_feasibility.h"
#include "platform_holder.h"

namespace {

const int kFindingListCapacity = 512;

// The texts each operation takes after the folder name.
struct FeasibilityOperation {
    int type;
    int texts;
};

const FeasibilityOperation kOperations[] = {
    {FEASIBILITY_DELETE, 0},    {FEASIBILITY_RENAME, 1}, {FEASIBILITY_MOVE, 2},          {FEASIBILITY_TRANSFORM, 1},
    {FEASIBILITY_CREATE, 1},    {FEASIBILITY_CLONE, 2},  {FEASIBILITY_SNAPSHOT_DROP, 0},
};

const FeasibilityOperation* FindOperation(int type) {
    for (const auto& operation : kOperations)
        if (operation.type == type) return &operation;
    return nullptr;
}

}  // namespace

int RunFeasibilityCheck(Json::Value& report, int type, bool hard, const char* name, const char* arg2,
                        const char* arg3) {
    SzList findings(QARNCSzListAlloc(kFindingListCapacity));
    if (!findings) return -1;
    const FeasibilityOperation* operation = FindOperation(type);
    if (!operation || !name || (operation->texts >= 1 && !arg2) || (operation->texts >= 2 && !arg3)) return -1;

    const int mode = hard ? ORVE_FEASIBILITY_MODE_HARD : ORVE_FEASIBILITY_MODE_SOFT;
    int result;
    switch (operation->texts) {
        case 0:
            result = ORVEFeasibilityCheck(type, mode, findings.addr(), name, nullptr);
            break;
        case 1:
            result = ORVEFeasibilityCheck(type, mode, findings.addr(), name, arg2, nullptr);
            break;
        default:
            result = ORVEFeasibilityCheck(type, mode, findings.addr(), name, arg2, arg3, nullptr);
            break;
    }
    if (result > 0) {
        Json::Value& messages = report[hard ? "hard" : "soft"][name];
        if (!messages.isArray()) messages = Json::Value(Json::arrayValue);
        for (int i = 0; i < findings->nItem; ++i)
            if (const char* message = QARNCSzListGet(findings.get(), i)) messages.append(message);
    }
    return result;
}

int CheckFeasibility(Json::Value& report, int type, const char* name, const char* arg2, const char* arg3) {
    const int hard = RunFeasibilityCheck(report, type, true, name, arg2, arg3);
    if (hard < 0) return -1;
    const int soft = RunFeasibilityCheck(report, type, false, name, arg2, arg3);
    if (soft == -1) return -1;
    return hard > 0 || soft > 0 ? 1 : 0;
}
