#include "scheduled_snapshot_task.h"

#include <cerrno>
#include <cstdlib>

namespace ScheduledSnapshotTask {

namespace {

const char kCommandPrefix[] = "/usr/orve/bin/orvesnapschedtask.sh local share \"";
const char kNamePrefix[] = "Share [";
const char kNameSuffix[] = "] Snapshot";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The characters that the command line escapes with a backslash.
bool IsEscaped(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (IsControl(c)) return true;
    return false;
}

bool Fits(const std::string& text) { return text.size() < kTextSize; }

// The fixed text fields of a new task, set after the command line and the name.
const struct {
    int (*set)(PORVESCHEDTASK, const char*);
    const char* value;
} kTextFields[] = {
    {ORVESchedCTaskSetApp, "ORVE.QLT.Share.Snapshot"},
    {ORVESchedCTaskSetAppName, "#share:share#"},
    {ORVESchedCTaskSetAction, "#iscsilun:snapshot#"},
};

// The fixed flags and the owner, set last, in this order.
const struct {
    int (*set)(PORVESCHEDTASK, int);
    int value;
} kFlagFields[] = {
    {ORVESchedCTaskSetCanRunAppSameTime, 1}, {ORVESchedCTaskSetCanRunTaskSameTime, 1},
    {ORVESchedCTaskSetCanRunFromUI, 1},      {ORVESchedCTaskSetOwner, 0},
    {ORVESchedCTaskSetCanEditName, 0},       {ORVESchedCTaskSetCanEditOwner, 0},
    {ORVESchedCTaskSetCanEditFromUI, 0},
};

}  // namespace

bool FormatCommand(const std::string& shareName, std::string* out) {
    if (HasControl(shareName)) return false;
    std::string command = kCommandPrefix;
    for (char c : shareName) {
        if (IsEscaped(c)) command += '\\';
        command += c;
    }
    command += '"';
    if (!Fits(command)) return false;
    *out = command;
    return true;
}

bool HoldsSpecialCharacter(const std::string& shareName) {
    for (char c : shareName)
        if (IsEscaped(c) || IsControl(static_cast<unsigned char>(c))) return true;
    return false;
}

bool FormatName(const std::string& shareName, std::string* out) {
    if (HasControl(shareName)) return false;
    std::string name = kNamePrefix + shareName + kNameSuffix;
    if (!Fits(name)) return false;
    *out = name;
    return true;
}

int SetNameAndCommand(PORVESCHEDTASK task, const std::string& shareName) {
    std::string command, name;
    if (!FormatCommand(shareName, &command) || !FormatName(shareName, &name)) return -1;
    if (ORVESchedCTaskSetCommand(task, command.c_str()) < 0) return -1;
    return ORVESchedCTaskSetName(task, name.c_str()) < 0 ? -1 : 0;
}

int SetNewTaskFields(PORVESCHEDTASK task, const std::string& shareName) {
    if (ORVESchedCTaskSetID(task, -1) < 0 || SetNameAndCommand(task, shareName) < 0) return -1;
    for (const auto& field : kTextFields)
        if (field.set(task, field.value) < 0) return -1;
    for (const auto& field : kFlagFields)
        if (field.set(task, field.value) < 0) return -1;
    return 0;
}

bool ParseTaskId(const char* text, int64_t* id) {
    if (!text || !*text) return false;
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *id = value;
    return true;
}

}  // namespace ScheduledSnapshotTask
