// The utility library: result sets, platform texts, files and their key values,
// the path mapping, processes and capability flags. Its string lists and hashes
// are in qarn_lists.cc, its Unicode calls in qarn_unicode.cc and the last-error
// record under them all in core/device/last_error.cc.
#include "qarn_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "multi_result.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

// ---- result set of a call on several items ----

PQARNCMRESULT QARNCMResultAlloc(void) {
    ORVE_FAULT_POINT(nullptr);
    auto* result = new (std::nothrow) QARNCMRESULT;
    if (!result) ORVE_SET_ERROR(kErrNoMemory);
    return result;
}

int QARNCMResultGetCoreErrorByIndex(PQARNCMRESULT result, int index, int* error) {
    ORVE_FAULT_POINT(-1);
    if (!result || !error || index < 0 || static_cast<size_t>(index) >= result->errors.size()) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *error = result->errors[static_cast<size_t>(index)];
    return 0;
}

void QARNCMResultFree(PQARNCMRESULT result) {
    ORVE_FAULT_POINT_RELEASE();
    delete result;
}

void QARNCStrPut(char* text) {
    ORVE_FAULT_POINT_RELEASE();
    free(text);
}

// ---- files ----

int QARNCFileExist(const char* systemPath) {
    ORVE_FAULT_POINT(-1);
    if (!systemPath) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    struct stat st;
    return stat(RealPath(systemPath).c_str(), &st) == 0 ? 1 : 0;
}

namespace {

// Hands `each` every line of the file at `systemPath`, its line end taken off,
// until `each` answers false; false (kErrBadArgument) when the file cannot be
// opened.
template <typename Each>
bool ForEachLine(const char* systemPath, Each each) {
    FILE* file = fopen(RealPath(systemPath).c_str(), "re");
    if (!file) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    char* line = nullptr;
    size_t capacity = 0;
    bool more = true;
    while (more && getline(&line, &capacity, file) > 0) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        more = each(text);
    }
    free(line);
    fclose(file);
    return true;
}

// The value of `key` in a file of `key="value"` lines (quotes optional): 1 found,
// 0 absent, -1 when the file cannot be read (error recorded).
int ReadKeyValue(const char* systemPath, const char* key, std::string* value) {
    if (!systemPath || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const size_t keyLength = strlen(key);
    int found = 0;
    const bool read = ForEachLine(systemPath, [&](const std::string& text) {
        if (text.compare(0, keyLength, key) != 0 || text.size() <= keyLength || text[keyLength] != '=') return true;
        std::string raw = text.substr(keyLength + 1);
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
        *value = raw;
        found = 1;
        return false;
    });
    return read ? found : -1;
}

}  // namespace

int QARNCFileGetKeyValue(const char* systemPath, const char* key, char* buf, int size, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    std::string value;
    const int found = ReadKeyValue(systemPath, key, &value);
    if (found < 0) return -1;
    snprintf(buf, static_cast<size_t>(size), "%s", value.c_str());
    return static_cast<int>(strlen(buf));
}

int QARNCFileCheckKeyValue(const char* systemPath, const char* key, const char* value, int flags) {
    ORVE_FAULT_POINT(-1);
    std::string stored;
    const int found = ReadKeyValue(systemPath, key, &stored);
    if (found < 0) return -1;
    return found && value && stored == value ? 1 : 0;
}

int QARNCFileEnumSection(const char* systemPath, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!systemPath || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    const bool read = ForEachLine(systemPath, [&](const std::string& text) {
        if (text.size() < 2 || text.front() != '[' || text.back() != ']') return true;
        added = QARNCSzListPush(list, text.substr(1, text.size() - 2).c_str()) < 0 ? -1 : added + 1;
        return added >= 0;
    });
    return read ? added : -1;
}

std::string QARNCSystemPathGet(const char* systemPath) { return RealPath(systemPath ? systemPath : "/"); }

// ---- processes ----

int QARNCProcAlive(pid_t pid) {
    ORVE_FAULT_POINT(0);
    return ProcessRunning(pid) ? 1 : 0;
}

// ---- capability flags ----

int QARNCSupportGet(const char* key) {
    ORVE_FAULT_POINT(0);
    if (!key) return 0;
    // Kept for a walk's snapshot: a listing asks it of every folder.
    thread_local store::SnapshotMemo<std::string, int> tFlag;
    const int* value = tFlag.Get(key, [key](int* out) {
        sqlite3* db = store::DbOrFail();
        if (!db) return false;
        store::Stmt stmt(db, "SELECT value FROM support WHERE key = ?1");
        stmt.BindText(1, key);
        *out = stmt.Step() == SQLITE_ROW ? static_cast<int>(stmt.Int(0)) : 0;
        return true;
    });
    return value ? *value : 0;
}
