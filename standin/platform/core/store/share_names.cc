// The platform's check of a folder name (store::ShareNameRefused).
#include <strings.h>

#include <cstring>

#include "world_store.h"

namespace orve_standin {

namespace {

bool IsRefusedCharacter(unsigned char c) { return c < 0x20 || c == 0x7F || strchr("\"\\$`/", c) != nullptr; }

// Names of the platform's own directories beside the folders of a volume: the
// snapshot store, the move's staging, the folder bin, and the work copies of a
// restore ("<folder>.@restore.<pid>", "<folder>.@replaced.<pid>").
const char* const kPlatformDirs[] = {"@sharesnap", "@sharemove", "@sharebin"};
const char* const kPlatformWorkParts[] = {".@restore.", ".@replaced."};

bool IsPlatformName(const char* name) {
    for (const char* dir : kPlatformDirs)
        if (strcasecmp(name, dir) == 0) return true;
    for (const char* part : kPlatformWorkParts)
        if (strcasestr(name, part)) return true;
    // "@<folder>@": the locked data of an encrypted folder.
    const size_t length = strlen(name);
    return length >= 2 && name[0] == '@' && name[length - 1] == '@';
}

}  // namespace

namespace store {

bool ShareNameRefused(const char* name) {
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || IsPlatformName(name)) return true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (IsRefusedCharacter(*p)) return true;
    return false;
}

}  // namespace store
}  // namespace orve_standin
