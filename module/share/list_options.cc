// The list options of ORVE.Core.Share list and get: which kinds of folder to
// list, whether to hide folders with something mounted in them, and which extra
// keys each folder object carries.
#include <strings.h>

#include "json_read.h"
#include "list_flags.h"
#include "share_error_code.h"
#include "share_handler.h"

namespace {

// The words of "shareType" and the folder-kind bits each adds. Every bit lies
// inside 0xF0F, so "all" gives 0xF0F wherever it stands.
struct ShareTypeWord {
    const char* word;
    int bits;
};
const ShareTypeWord kShareTypeWords[] = {
    {"all", 0xF0F}, {"def", 0x307}, {"local", 0x1}, {"usb", 0x2},
    {"sata", 0x4},  {"enc", 0x100}, {"dec", 0x200}, {"cluster", 0xC00},
};

int ShareTypeBits(const Json::Value& word) {
    if (word.isString()) {
        const std::string text = word.asString();
        for (const auto& row : kShareTypeWords)
            if (text == row.word) return row.bits;
    }
    return kDefaultShareTypeMask;
}

const char* AdditionalFlag(const Json::Value& word) {
    if (!word.isString()) return nullptr;
    const std::string text = word.asString();
    for (const auto& row : kListFlagWords)
        if (text == row.word) return row.flag;
    return nullptr;
}

Json::Value ListOptionRules() {
    Json::Value rules;
    Json::Value& field = rules["field"];
    const struct {
        const char* name;
        int type;
    } params[] = {{"name", 9}, {"additional", 8}, {"check_mounted", 5}, {"check_mounted_exceptions", 8}};
    for (const auto& param : params) {
        field[param.name]["type"] = param.type;
        field[param.name]["necessary"] = false;
    }
    return rules;
}

}  // namespace

void ShareHandler::FillGetShareParam(Json::Value& options) {
    static const Json::Value rules = ListOptionRules();
    if (!ParameterChecker::check(request, rules)) {
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return;
    }

    int mask = kDefaultShareTypeMask;
    if (request->HasParam("shareType")) {
        Json::Value words = request->GetParam("shareType", Json::Value());
        if (words.isString()) {
            Json::Value single(Json::arrayValue);
            single.append(words);
            words = single;
        }
        mask = 0;
        if (words.isArray())
            for (const auto& word : words) mask |= ShareTypeBits(word);
    }
    options["shareType"] = mask;

    options["blCheckMounted"] = false;
    if (request->HasParam("check_mounted"))
        options["blCheckMounted"] = share_json::BoolOr(request->GetParam("check_mounted", Json::Value()), false);

    if (request->HasParam("check_mounted_exceptions"))
        options["rgszCheckMountedExceptions"] = request->GetParam("check_mounted_exceptions", Json::Value());

    if (request->HasParam("additional")) {
        options["blHaveAdditional"] = true;
        for (const auto& word : request->GetParam("additional", Json::Value())) {
            const char* flag = AdditionalFlag(word);
            if (!flag) continue;
            options[flag] = true;
            if (word.asString() == "encryption") options["haveSupportEnc"] = IsSupportEncryption();
        }
    }
}

bool ShareHandler::IsSupportEncryption() {
    return strcasecmp(conf.Def("support_share_encryption", "").c_str(), "yes") == 0;
}
