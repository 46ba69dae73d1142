// The copy packages: the destination and default folders of the USB and SD-card
// copy services, from the world's "copy" record ({"usb": {"dest", "default"},
// "sd": {...}}).
#include "orve_plugmirror.h"

#include "json_text.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;

namespace {

// The member `key` ("dest" or "default") of the copy service of `kind` into *out.
bool CopyFolder(int kind, const char* key, std::string* out) {
    static const struct {
        int kind;
        const char* name;
    } kKinds[] = {{PLUGMIRROR_KIND_USB, "usb"}, {PLUGMIRROR_KIND_SD, "sd"}};
    const char* service = nullptr;
    for (const auto& entry : kKinds)
        if (entry.kind == kind) service = entry.name;
    if (!service) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    std::string text;
    Lookup found = store::FindOne("SELECT value FROM meta WHERE key = ?1", "copy",
                                  [&text](const store::Stmt& stmt) { text = stmt.Text(0); });
    if (found == Lookup::kFailed) return false;
    Json::Value copy;
    if (found == Lookup::kFound && !JsonText::FromString(text, copy)) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    const Json::Value& value = copy.isObject() && copy[service].isObject() ? copy[service][key] : Json::Value();
    *out = value.isString() ? value.asString() : std::string();
    return true;
}

bool Answer(const std::string& name, char* buf, int size) {
    if (store::CopyOut(name, buf, size)) return true;
    ORVE_SET_ERROR(kErrBadArgument);
    return false;
}

}  // namespace

int PlugMirrorGetDestFolder(int kind, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    std::string dest;
    if (!CopyFolder(kind, "dest", &dest) || !Answer(dest, buf, size)) return -1;
    return 0;
}

int PlugMirrorCheckDefFolderExist(int kind, char* buf, int size, int flags) {
    ORVE_FAULT_POINT(-1);
    std::string folder;
    if (!CopyFolder(kind, "default", &folder) || !Answer(folder, buf, size)) return -1;
    if (folder.empty()) return 0;
    const store::ShareRow* row = nullptr;
    switch (store::ReadShare(folder, &row)) {
        case Lookup::kFound:
            return 1;
        case Lookup::kMissing:
            return 0;
        default:
            return -1;
    }
}
