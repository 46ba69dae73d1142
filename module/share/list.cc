// ORVE.Core.Share list and get.
#include <strings.h>

#include <cstring>
#include <string>
#include <utility>

#include "json_read.h"
#include "json_text.h"
#include "list_flags.h"
#include "orve_acl.h"
#include "orve_volume.h"
#include "platform_error.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_json.h"
#include "share_log.h"

namespace {

const int kUpperBuf = 493;
const int kEnumListCapacity = 512;
const int kMountListCapacity = 1024;
const int kErrNoMemory = 0x0100;
const int kErrMountTable = 0x6A00;

bool IsException(const Json::Value& exceptions, const char* place) {
    if (!exceptions.isArray()) return false;
    for (const auto& exception : exceptions)
        if (exception.isString() && exception.asString() == place) return true;
    return false;
}

// Whether a file system is mounted at `path` or inside it, other than at the
// places (relative to `path`) listed in `exceptions`. 0 with *found set, or -1
// with the reason in the last-error record.
int ShareHasMountPoint(const char* path, const Json::Value& exceptions, bool* found) {
    *found = false;
    if (!path) {
        QARNCErrSetEx(kErrBadArgument, __FILE_NAME__, __LINE__);
        return -1;
    }
    SzList mounts(QARNCSzListAlloc(kMountListCapacity));
    if (!mounts) {
        QARNCErrSetEx(kErrNoMemory, __FILE_NAME__, __LINE__);
        return -1;
    }
    if (FSPathEnum(0, mounts.addr()) < 0) {
        QARNCErrSetEx(kErrMountTable, __FILE_NAME__, __LINE__);
        return -1;
    }
    std::string prefix = path;
    if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const size_t length = prefix.size();
    for (int i = 0; i < mounts->nItem; ++i) {
        const char* mounted = QARNCSzListGet(mounts.get(), i);
        if (!mounted) {
            SHARE_LOGE("%s:%d Invaild Argument (%s)=[%d]\n", "__null != szTargetPath", 0);
            QARNCErrSetEx(kErrBadArgument, __FILE_NAME__, __LINE__);
            continue;
        }
        if (length == 0) {
            SHARE_LOGE("%s:%d Invaild Argument (%s)=[%d]\n", "0 < cbPrefixPath", 0);
            QARNCErrSetEx(kErrBadArgument, __FILE_NAME__, __LINE__);
            continue;
        }
        if (strncmp(mounted, prefix.c_str(), length) != 0) continue;
        const char* place;
        if (mounted[length] == '\0')
            place = "";
        else if (mounted[length] == '/')
            place = mounted + length + 1;
        else
            continue;
        if (IsException(exceptions, place)) continue;
        *found = true;
        break;
    }
    return 0;
}

// The name filter: the substring occurs in the name, ignoring letter case. A
// text that cannot be upper-cased leaves the folder out.
bool MatchesSubstring(const char* name, const std::string& substr) {
    char upperName[kUpperBuf] = {0};
    char upperSubstr[kUpperBuf] = {0};
    if (QARNCUnicodeUTF8StrUpper(name, upperName, sizeof(upperName)) < 0) {
        SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper(%s) failed [0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
        return false;
    }
    if (QARNCUnicodeUTF8StrUpper(substr.c_str(), upperSubstr, sizeof(upperSubstr)) < 0) {
        SHARE_LOGE("%s:%d QARNCUnicodeUTF8StrUpper(%s) failed [0x%04X %s:%d]", substr.c_str(), ORVE_PLATFORM_ERR);
        return false;
    }
    return strstr(upperName, upperSubstr) != nullptr;
}

// One list enumeration: the list options, and what the callback reads of them for
// every folder, resolved once before the walk (nothing changes the options while
// it runs). The paging count lives here during the walk and is written back to
// the options' "total" after it.
struct ListEnumState {
    explicit ListEnumState(Json::Value& options);
    FolderJsonScope scope;  // what every folder object reads alike
    Json::Value* shares;
    int mask;
    bool checkMounted;
    std::string substr;
    int64_t offset;
    int64_t limit;
    int64_t total;
    Json::Value mountExceptions;  // array: "rgszCheckMountedExceptions", or empty
};

ListEnumState::ListEnumState(Json::Value& options) : scope(&options), shares(&options["shares"]) {
    const Json::Value& typeMask = share_json::Member(options, "shareType");
    mask = typeMask.isInt() ? typeMask.asInt() : kDefaultShareTypeMask;
    checkMounted = share_json::Flag(options, "blCheckMounted");
    substr = share_json::StringOr(share_json::Member(options, "substr"), "");
    offset = share_json::Int64Or(share_json::Member(options, "offset"), 0);
    limit = share_json::Int64Or(share_json::Member(options, "limit"), -1);
    total = share_json::Int64Or(share_json::Member(options, "total"), 0);
    const Json::Value& exceptions = share_json::Member(options, "rgszCheckMountedExceptions");
    mountExceptions = exceptions.isNull() ? Json::Value(Json::arrayValue) : exceptions;
}

// The mount test of "check_mounted": external and encrypted folders pass; a
// folder with something mounted in it, or whose test fails, is left out.
bool PassesMountTest(PORVESHARE record, const Json::Value& exceptions) {
    if (ShareHandler::CheckIsExternalShare(record->szName ? record->szName : "") != 0) return true;
    if (record->fStatus & ORVESHARE_STATUS_ENCRYPTED) return true;
    bool found = false;
    if (ShareHasMountPoint(record->szPath, exceptions, &found) < 0) {
        SHARE_LOGE("%s:%d Fail to check ShareHasMountPoint(%s, %s)[0x%04X %s:%d]", record->szPath ? record->szPath : "",
                   JsonText::ToString(exceptions).c_str(), ORVE_PLATFORM_ERR);
        return false;
    }
    return !found;
}

Json::Value GetRules() {
    Json::Value rules;
    rules["field"]["name"]["type"] = 4;
    rules["field"]["name"]["necessary"] = true;
    return rules;
}

}  // namespace

void ShareHandler::ListShare() {
    Json::Value options(Json::objectValue);
    FillGetShareParam(options);

    int64_t offset = share_json::Int64Or(request->GetParam("offset", 0), 0);
    int64_t limit = share_json::Int64Or(request->GetParam("limit", -1), -1);
    options["offset"] = static_cast<Json::Int64>(offset < 0 ? 0 : offset);
    options["limit"] = static_cast<Json::Int64>(limit < -1 ? -1 : limit);
    if (request->HasParam("substr"))
        options["substr"] = share_json::StringOr(request->GetParam("substr", ""), "");
    options["total"] = 0;
    options["shares"] = Json::Value(Json::arrayValue);

    SzList names(QARNCSzListAlloc(kEnumListCapacity));
    if (!names) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed, orveerr=0x%04X\n", QARNCErrGet());
        response->SetError(errorCode, Json::Value());
        return;
    }
    ListEnumState state(options);
    ORVESHARE_ENUM_FILTER filter = {ListShareEnumCallback, &state};
    const int enumerated = QARNShareEnum(names.addr(), &filter);
    options["total"] = static_cast<Json::Int64>(state.total);
    if (enumerated < 0) {
        SHARE_LOGE("%s:%d failed to enum share[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        response->SetError(errorCode, Json::Value());
        return;
    }
    Json::Value reply;
    reply["shares"] = std::move(options["shares"]);
    reply["total"] = options["total"];
    response->SetSuccess(std::move(reply));
}

int ShareHandler::ListShareEnumCallback(PORVESHARE record, void* arg) {
    if (!record || !arg) return 1;
    ListEnumState& state = *static_cast<ListEnumState*>(arg);

    if (!state.substr.empty() && !MatchesSubstring(record->szName ? record->szName : "", state.substr)) return 1;
    if (ORVEShareDBEnumTypeMatched(record, state.mask) != 0) return 1;
    if (state.checkMounted && !PassesMountTest(record, state.mountExceptions)) return 1;

    // Paging, in 64 bits: the folder's 0-based position among those that passed.
    const int64_t index = state.total++;
    if (state.offset <= index && (state.limit == -1 || index - state.offset < state.limit)) {
        Json::Value share;
        WriteShareJson(record, state.scope, share);
        state.shares->append(std::move(share));
    }
    return 1;
}

void ShareHandler::GetShare() {
    static const Json::Value rules = GetRules();
    // A name holding a NUL byte is no string: refused like one of another type.
    if (!ParameterChecker::check(request, rules) || !share_json::IsText(request->GetParam("name", ""))) {
        SHARE_LOGE("%s:%d bad parameter: name");
        response->SetError(errorCode = SHARE_ERR_BAD_PARAMETER, Json::Value());
        return;
    }
    if (!ShLock()) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ShLock failed.");
        response->SetError(errorCode, Json::Value());
        return;
    }
    const std::string name = request->GetParam("name", "").asString();
    Json::Value options(Json::objectValue);
    FillGetShareParam(options);

    ShareRecord record;
    if (!LoadShare(name, record, &errorCode)) {
        response->SetError(errorCode, Json::Value());
        return;
    }

    Json::Value reply;
    ShareStrctToJson(record.get(), &options, reply);
    if (reply.isNull()) {
        // An encrypted folder whose data directory cannot be found has no object.
        SHARE_LOGE("%s:%d failed to build share[%s]", name.c_str());
        response->SetError(errorCode, Json::Value());
        return;
    }

    int aclStatus = 1;
    if (strcasecmp(name.c_str(), "photo") == 0 && QARNCFileExist("/var/packages/Lumivault/enabled") == 1 &&
        ORVEACLIsApply(record->szPath) == 1 && QARNShareACLStatusGet(record.get(), &aclStatus) == 0 && aclStatus == 0)
        reply["mask_permission_tab"] = true;
    response->SetSuccess(std::move(reply));
}
