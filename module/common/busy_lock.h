// The exclusive lock of the shared-folder and encryption handlers: refused while
// an encryption job holds "/tmp/enc.share.lock", else the base's exclusive lock.
#pragma once

#include <functional>

#include "webapi.h"

// When the encryption lock file exists, records the form error "common" /
// "error_apply_occupied" on `handler` and answers false without trying the lock;
// otherwise answers baseExLock().
bool ExLockUnlessEncryptionBusy(ServerFormHandler& handler, const std::function<bool()>& baseExLock);
