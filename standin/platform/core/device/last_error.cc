// The last-error record: the platform error number, source file and line of the
// last failure on this thread. Every platform call that fails sets it (through
// ORVE_SET_ERROR or its fault point); the module reads it through the calls of
// qarn_util.h answered here.
#include <cstdio>

#include "qarn_util.h"

namespace {

struct LastError {
    int number = 0;
    char file[256] = "";
    int line = 0;
};

thread_local LastError tLastError;

}  // namespace

int QARNCErrGet(void) { return tLastError.number; }
const char* QARNCErrorGetFile(void) { return tLastError.file; }
int QARNCErrorGetLine(void) { return tLastError.line; }

void QARNCErrSetEx(int error, const char* file, int line) {
    tLastError.number = error;
    snprintf(tLastError.file, sizeof(tLastError.file), "%s", file ? file : "");
    tLastError.line = line;
}
