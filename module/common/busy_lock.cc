/*
 * Takes the base lock as a callback, so a handler's override can pass its base-class version
 * instead of itself.
 */
#include "busy_lock.h"

#include "qarn_util.h"

bool ExLockUnlessEncryptionBusy(ServerFormHandler& handler, const std::function<bool()>& baseExLock) {
    if (QARNCFileExist("/tmp/enc.share.lock")) {
        handler.SetFormErrInfo("common", "error_apply_occupied", 0);
        return false;
    }
    return baseExLock();
}
