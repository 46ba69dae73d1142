// Service control: the services that use a folder, their flags and display names,
// pausing and resuming them for a reason, and reloading services of a type.
//
// Functions answer 0 (or yes 1 / no 0) on success and a negative number on
// failure, with the reason in the last-error record.
#pragma once

#include "qarn_util.h"

// The ids of the services that use folder `name`, appended to *list in id order.
// `mode` 2 is the only mode: services by folder. 0 on success, negative on failure.
int ORVEServiceResourceReverseTraversal(const char* name, int mode, PQARNSZLIST* list);
// 1 when the user may stop and start the service, 0 when not (also an unknown one).
int ORVEServiceIsUserControllable(const char* service);
// 1 when the service is enabled, 0 when not (also an unknown one).
int QARNServiceIsEnabled(const char* service);
// The service's display name into buf (NUL-terminated): its length, negative when
// the service is unknown or the name does not fit.
int QARNServicecfgDisplayNameGet(const char* service, char* buf, int size);

// Pauses the service for `reason` until it is resumed for the same reason. A pause
// lapses when the process that paused it has ended. 0, negative on failure.
int QARNServicePauseByReason(const char* service, const char* reason);
// Resumes what was paused for `reason`, by any process; 0 also when nothing was.
int QARNServiceResumeByReason(const char* service, const char* reason);

// Reloads the services of a type (8: file services, after permissions change);
// 0, negative on failure.
int ORVEServiceTypeReload(int type);
