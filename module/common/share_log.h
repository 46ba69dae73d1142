// System-log lines of the module. Every format starts with "%s:%d" (source file
// and line); a line after a failed platform call ends with "[0x%04X %s:%d]",
// filled by ORVE_PLATFORM_ERR from the platform's last-error record.
#pragma once

#include <syslog.h>

#include "qarn_util.h"

inline const char* ShareErrFile() {
    const char* file = QARNCErrorGetFile();
    return file ? file : "";
}

#define ORVE_PLATFORM_ERR QARNCErrGet(), ShareErrFile(), QARNCErrorGetLine()

// The source name a line starts with: the file's own, unless a handler area that
// spans several files names itself (by redefining SHARE_LOG_SOURCE after its
// includes).
#ifndef SHARE_LOG_SOURCE
#define SHARE_LOG_SOURCE __FILE_NAME__
#endif

#define SHARE_LOG(priority, format, ...) syslog(priority, format, SHARE_LOG_SOURCE, __LINE__, ##__VA_ARGS__)
#define SHARE_LOGE(format, ...) SHARE_LOG(LOG_ERR, format, ##__VA_ARGS__)
