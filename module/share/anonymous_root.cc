#include <strings.h>

#include "share_handler.h"
#include "share_log.h"

namespace {

const char kOrveinfo[] = "/etc/orveinfo.conf";

// Reads one key of "/etc/orveinfo.conf"; false (logged) when the read fails.
bool ReadOrveinfo(const char* key, char* buf, int size) {
    if (QARNCFileGetKeyValue(kOrveinfo, key, buf, size, 0) == -1) {
        SHARE_LOGE("%s:%d QARNCFileGetKeyValue failed!![0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

}  // namespace

bool ShareHandler::CheckShareIsAnonymousRoot(const char* name) {
    char login[4] = "";
    char chroot[4] = "";
    char root[493] = "";
    if (!ReadOrveinfo("ftpanonymouslogin", login, sizeof(login))) return false;
    if (!ReadOrveinfo("ftpanonymouschroot", chroot, sizeof(chroot))) return false;
    if (strcasecmp(login, "no") == 0 || strcasecmp(chroot, "no") == 0) return false;
    if (!ReadOrveinfo("ftpanonymousroot", root, sizeof(root))) return false;
    return name && strcasecmp(root, name) == 0;
}
