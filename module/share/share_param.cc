// The folder description of create, clone, set and validate_set: the parameter
// checks, the normalised names and the options of a new folder.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "json_read.h"
#include "orve_device.h"
#include "orve_recycle.h"
#include "orve_share_enc.h"
#include "orve_volume.h"
#include "param_rules.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

using share_json::BoolOr;
using share_json::IsText;
using share_json::Member;

// 492 bytes of name and the terminator.
const int kNameBuf = 493;
const int kEnumListCapacity = 512;
// The kinds counted against "maxshares": every location but USB and eSATA disks,
// every encryption and cluster state.
const int kCountedShareKinds = 0xF01;
const char kRecycleDir[] = "#recycle";

const ParamRule kShareParams[] = {{"name", 4, true}, {"shareinfo", 7, true}};
const ParamRule kCloneParams[] = {{"shareinfo", 7, true}, {"snapshot", 4, false}};

// The normalised form of a name into *out; false when a name could not be
// normalised (its form would be carried on as the empty string).
bool NormalizeInto(const std::string& name, std::string* out) {
    *out = NormalizeShareName(name);
    return !out->empty() || name.empty();
}

// The boolean options of a new folder's record, in the order they are applied.
struct BooleanOption {
    const char* key;
    int (*set)(PORVESHARE, int);
    bool negate;
    const char* failure;
};

const BooleanOption kBooleanOptions[] = {
    {"hidden", QARNShareBrowseableSet, true, "%s:%d failed to set browseable"},
    {"hide_unreadable", QARNShareHideUnreadableSet, false, "%s:%d failed to set hide unreadable"},
    {"enable_recycle_bin", QARNShareRecycleStatusSet, false, "%s:%d failed to set enable_recycle_bin"},
    {"recycle_bin_admin_only", QARNShareRecycleAdminOnlyStatusSet, false, "%s:%d failed to set recycle bin dmin only"},
};

}  // namespace

unsigned int AdvancePrivBits(const Json::Value& advanceperm) {
    static const struct {
        const char* key;
        unsigned int bit;
    } kBits[] = {{"disable_list", 0x1}, {"disable_modify", 0x2}, {"disable_download", 0x4}};
    unsigned int bits = 0;
    for (const auto& entry : kBits)
        if (BoolOr(Member(advanceperm, entry.key), false)) bits |= entry.bit;
    return bits;
}

std::string NormalizeShareName(const std::string& name) {
    char buf[kNameBuf];
    memset(buf, 0, sizeof(buf));
    if (QARNCUnicodeUTF8StrNormalize(name.c_str(), buf, sizeof(buf)) < 0) {
        SHARE_LOGE("%s:%d Failed to normalize %s [0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        return std::string();
    }
    return buf;
}

bool ShareHandler::CheckShareParam(std::string& name, Json::Value& shareinfo) {
    static const Json::Value rules = ParamRules(kShareParams);
    const Json::Value requestName = request->GetParam("name", Json::Value());
    if (!ParameterChecker::check(request, rules) || !IsText(requestName)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    if (!NormalizeInto(requestName.asString(), &name)) {
        errorCode = SHARE_ERR_BAD_NAME;
        return false;
    }
    shareinfo = request->GetParam("shareinfo", Json::Value(Json::objectValue));

    const Json::Value& infoName = Member(shareinfo, "name");
    if (!IsText(infoName)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        SHARE_LOGE("%s:%d Missing 'name' in shareInfo object.");
        return false;
    }
    std::string normalized;
    if (!NormalizeInto(infoName.asString(), &normalized)) {
        errorCode = SHARE_ERR_BAD_NAME;
        return false;
    }
    shareinfo["name"] = normalized;

    const Json::Value& volPath = Member(shareinfo, "vol_path");
    if (!IsText(volPath)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        SHARE_LOGE("%s:%d Missing 'vol_path' in shareInfo object.");
        return false;
    }
    ORVEMOUNTVOLINFO volume;
    memset(&volume, 0, sizeof(volume));
    if (ORVEMountVolInfoGet(volPath.asCString(), &volume) < 0) {
        SHARE_LOGE("%s:%d Failed to get Dst Volume Info. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }

    // The Vantlet family keeps "homes" and "web" for itself, except on volumes of
    // kind 2: neither the folder nor its new name may be either.
    if (QARNCIsVantlet() && volume.fsKind != ORVE_VOLKIND_EXT4) {
        if (strcasecmp(name.c_str(), "homes") == 0 || strcasecmp(normalized.c_str(), "homes") == 0) {
            errorCode = SHARE_ERR_NAME_HOMES_RESERVED;
            return false;
        }
        if (strcasecmp(name.c_str(), "web") == 0 || strcasecmp(normalized.c_str(), "web") == 0) {
            errorCode = SHARE_ERR_VOLUME;
            return false;
        }
    }
    return true;
}

bool ShareHandler::CheckCloneShareParam(std::string& source, std::string& newName, std::string& snapshot,
                                        Json::Value& shareinfo) {
    static const Json::Value rules = ParamRules(kCloneParams);
    if (!ParameterChecker::check(request, rules)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    shareinfo = request->GetParam("shareinfo", Json::Value(Json::objectValue));
    if (request->HasParam("snapshot")) {
        const Json::Value requested = request->GetParam("snapshot", Json::Value());
        if (!IsText(requested)) {
            errorCode = SHARE_ERR_BAD_PARAMETER;
            return false;
        }
        snapshot = requested.asString();
    }
    const Json::Value& name = Member(shareinfo, "name");
    const Json::Value& nameOrg = Member(shareinfo, "name_org");
    if (!IsText(name) || !IsText(nameOrg)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        SHARE_LOGE("%s:%d Loss data in shareInfo[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (!NormalizeInto(name.asString(), &newName)) {
        errorCode = SHARE_ERR_BAD_NAME;
        return false;
    }
    shareinfo["name"] = newName;
    source = nameOrg.asString();
    return true;
}

bool ShareHandler::SetCreateShareParam(Json::Value& shareinfo, PORVESHARE record, _ORVESHAREARGS* args) {
    const Json::Value& desc = Member(shareinfo, "desc");
    if (IsText(desc) && QARNShareDescriptionSet(record, desc.asCString()) < 0) {
        SHARE_LOGE("%s:%d failed to set share desc");
        return false;
    }
    for (const auto& option : kBooleanOptions) {
        const Json::Value& value = Member(shareinfo, option.key);
        if (!value.isBool()) continue;
        if (option.set(record, value.asBool() != option.negate) < 0) {
            SHARE_LOGE(option.failure);
            return false;
        }
    }
    const Json::Value& advanceperm = Member(shareinfo, "advanceperm");
    if (advanceperm.isObject()) {
        const unsigned int bits = AdvancePrivBits(advanceperm);
        if (QARNShareAdvancePrivSet(record, bits) < 0) {
            SHARE_LOGE("%s:%d Error: Invalid advance privalage: [%d].\n", static_cast<int>(bits));
            return false;
        }
    }

    const Json::Value& encryption = Member(shareinfo, "encryption");
    if (encryption.isBool()) {
        const bool encrypted = encryption.asBool();
        const Json::Value& password = Member(shareinfo, "enc_passwd");
        if (encrypted && !IsText(password)) {
            SHARE_LOGE("%s:%d failed to set encryption share, loss parameter");
            return false;
        }
        // A plain folder without a password has nothing to check.
        if (IsText(password) && ORVEShareEncIsValidPassword(password.asCString()) == 0) {
            SHARE_LOGE("%s:%d invalid password");
            return false;
        }
        const bool autoMount = BoolOr(Member(shareinfo, "enc_auto_mount"), false);
        if (autoMount && !encrypted) {
            SHARE_LOGE("%s:%d can't set auto mount on normal share");
            return false;
        }
        if (QARNShareIsEncryptionSet(record, encrypted) < 0) {
            SHARE_LOGE("%s:%d failed to set encryption");
            return false;
        }
        if (QARNShareIsAutoDecryptSet(record, autoMount) < 0) {
            SHARE_LOGE("%s:%d failed to set autodecrypt");
            return false;
        }
    }
    if (args) SetShareArgs(shareinfo, args);
    return true;
}

void SetShareArgs(const Json::Value& shareinfo, _ORVESHAREARGS* args) {
    const Json::Value& cow = Member(shareinfo, "enable_share_cow");
    if (cow.isBool()) ORVEShareArgsSetNodatacow(args, !cow.asBool());
    const Json::Value& compress = Member(shareinfo, "enable_share_compress");
    if (compress.isBool()) ORVEShareArgsSetCompression(args, compress.asBool());
}

bool ShareHandler::SetRecycleBinACL(std::string sharePath, bool adminOnly) {
    const std::string dir = sharePath + "/" + kRecycleDir;
    struct stat st;
    // lstat: a "#recycle" that is a link is no bin, and its target is not touched.
    if (lstat(QARNCSystemPathGet(dir.c_str()).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    if (ORVERecycleACLChmodBin(dir.c_str(), adminOnly) < 0) {
        SHARE_LOGE("%s:%d failed to set recycle bin[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

bool ShareHandler::OverShareMax() {
    const long limit = strtol(conf.Def("maxshares", "16").c_str(), nullptr, 10);
    SzList names(QARNCSzListAlloc(kEnumListCapacity));
    if (!names) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed [%X]", QARNCErrGet());
        return false;
    }
    const int count = ORVEShareEnum(names.addr(), kCountedShareKinds);
    return count >= limit;
}

void ShareHandler::GetShareBinPath(std::string name, std::string volPath, std::string& path) {
    path = QARNCIsVantlet() ? volPath + "/" + "@sharebin" + "/" + name : volPath + "/" + name;
}
