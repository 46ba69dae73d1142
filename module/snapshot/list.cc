// ORVE.Core.Share.Snapshot list (versions 1 and 2): a folder's snapshots through
// the library's selector chain, filtered by description and, in version 1, by
// name form, one page at a time with the total that matched.
#include <string.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <utility>

#include "json_read.h"
#include "orve_snapshot.h"
#include "param_rules.h"
#include "share_error_code.h"
#include "share_log.h"
#include "share_snapshot_handler.h"

namespace {

const int kListSize = 1024;
const int kCommonTextSize = 1024;
// Snapshot names of this form are left out of version 1's listing.
const char kVersion1HiddenForm[] = "GMT%z-%Y.%m.%d-%H.%M.%S";

const ParamRule kListParams[] = {{"name", 4, true},    {"substr", 4, false},     {"offset", 1, false},
                                 {"limit", 1, false},  {"additional", 8, false}, {"filter", 7, false},
                                 {"common", 13, false}};

// What the parameter rules leave unchecked: integers of 64 bits, texts inside
// "additional", inside the arrays of "filter" and inside "common".
bool ValuesHaveTheirTypes(const ORVE::APIRequest& request) {
    for (const char* integer : {"offset", "limit"})
        if (request.HasParam(integer) && !request.GetParam(integer, Json::Value()).isInt64()) return false;
    if (request.HasParam("substr") && !share_json::IsText(request.GetParam("substr", Json::Value()))) return false;
    if (!share_json::AllTexts(request.GetParam("additional", Json::Value(Json::arrayValue)))) return false;
    const Json::Value filter = request.GetParam("filter", Json::Value());
    for (const char* key : {"attr", "time"}) {
        const Json::Value& texts = share_json::Member(filter, key);
        if (texts.isArray() && !share_json::AllTexts(texts)) return false;
    }
    for (const auto& element : request.GetParam("common", Json::Value(Json::arrayValue)))
        for (const char* key : {"time", "ruuid"}) {
            const Json::Value& text = share_json::Member(element, key);
            if (!text.isNull() && !share_json::IsText(text)) return false;
        }
    return true;
}

const Json::Value& Field(const Json::Value& context, const char* key) { return share_json::Member(context, key); }

// The collecting selector: counts each snapshot that passes the description
// and name tests and puts those of the requested page into the context.
int AppendSnapshotListEntry(const char* name, PQARNSZHASH attrs, void* arg) {
    Json::Value& context = *static_cast<Json::Value*>(arg);
    const Json::Value& substr = Field(context, "substr");
    if (substr.isString()) {
        const char* desc = attrs ? QARNCSzHashGetValue(attrs, "desc") : nullptr;
        if (!strcasestr(desc ? desc : "", substr.asCString())) return 1;
    }
    if (Field(context, "version").asInt() == 1) {
        struct tm parts {};
        if (strptime(name, kVersion1HiddenForm, &parts)) return 1;
    }
    const int64_t total = Field(context, "total").asInt64();
    const int64_t offset = Field(context, "offset").asInt64();
    const int64_t limit = Field(context, "limit").asInt64();
    if (total >= offset && (limit == -1 || total - offset < limit)) {
        Json::Value entry(Json::objectValue);
        entry[Json::StaticString("time")] = name;
        if (context.isMember("additional") && context["additional"].isArray())
            ShareSnapshotHandler::SnapFillGetParam(context["additional"], entry, attrs);
        context["snapshots"].append(std::move(entry));
    }
    context["total"] = static_cast<Json::Int64>(total + 1);
    return 1;
}

// The texts of the common selector, "<time>=<ruuid>" of each element that has both.
bool FillCommonList(const Json::Value& common, SzList* list) {
    for (const auto& element : common) {
        const Json::Value& time = share_json::Member(element, "time");
        const Json::Value& ruuid = share_json::Member(element, "ruuid");
        if (!time.isString() || !ruuid.isString()) continue;
        char text[kCommonTextSize] = {0};
        snprintf(text, sizeof(text), "%s=%s", time.asCString(), ruuid.asCString());
        if (QARNCSzListPush(list->addr(), text) < 0) return false;
    }
    return QARNCSzListSortItems(list->get(), 1) >= 0;
}

}  // namespace

void ShareSnapshotHandler::SnapFillGetParam(Json::Value& additional, Json::Value& entry, QARNSZHASH* attrs) {
    static const struct {
        const char* key;
        bool boolean;
        bool absent;  // the boolean of an absent attribute
    } kKeys[] = {{"desc", false, false},
                 {"lock", true, true},
                 {"ruuid", false, false},
                 {"snap_size", false, false},
                 {"schedule_snapshot", true, false}};
    for (const auto& item : additional) {
        if (!share_json::IsText(item)) continue;
        const char* wanted = item.asCString();
        for (const auto& key : kKeys) {
            if (strcmp(key.key, wanted) != 0) continue;
            const char* value = attrs ? QARNCSzHashGetValue(attrs, key.key) : nullptr;
            // The table's literal names: the entry holds them uncopied.
            const Json::StaticString name(key.key);
            if (key.boolean)
                entry[name] = value ? strcmp(value, "false") != 0 : key.absent;
            else
                entry[name] = value ? value : "";
        }
    }
}

int ShareSnapshotHandler::SnapSelectorProcess(_tag_ORVESHARE* record, Json::Value& context) {
    SzList listed(QARNCSzListAlloc(kListSize));
    if (!listed) {
        SHARE_LOGE("%s:%d QARNCSzListAlloc failed.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return -1;
    }
    SnapChain chain;
    SzList common;
    if (ORVEShareSnapSelectorAdd(chain.addr(), AppendSnapshotListEntry, &context) < 0) return -1;
    if (context.isMember("common")) {
        common.reset(QARNCSzListAlloc(kListSize));
        if (!common || !FillCommonList(context["common"], &common) ||
            ORVEShareSnapSelectorAdd(chain.addr(), ORVEShareSnapCommonSelector, common.get()) < 0)
            return -1;
    }
    if (context.isMember("filter")) {
        static const struct {
            const char* key;
            PFN_ORVESNAP_SELECTOR selector;
        } kFilters[] = {{"attr", ORVEShareSnapAttrSelector}, {"time", ORVEShareSnapTimeSelector}};
        for (const auto& filter : kFilters) {
            const Json::Value& texts = share_json::Member(context["filter"], filter.key);
            if (!texts.isArray()) continue;
            // The chain keeps the texts by reference: they live in the context.
            for (const auto& text : texts)
                if (ORVEShareSnapSelectorAdd(chain.addr(), filter.selector, const_cast<char*>(text.asCString())) < 0)
                    return -1;
        }
    }
    if (ORVEShareSnapList(record, listed.addr(), chain.get()) < 0) {
        SnapErrorCodeSet();
        SHARE_LOGE("%s:%d Failed to list snapshots of share[%s][0x%04X %s:%d]", record->szName, ORVE_PLATFORM_ERR);
        return -1;
    }
    return 0;
}

void ShareSnapshotHandler::SnapshotList() {
    static const Json::Value rules = ParamRules(kListParams);
    static const char* const kTexts[] = {"name", nullptr};
    if (!CheckParams(rules, kTexts) || !ValuesHaveTheirTypes(*request)) return AnswerError(SHARE_ERR_BAD_PARAMETER);

    const std::string name = request->GetParam("name", Json::Value()).asString();
    const int64_t offset = share_json::Int64Or(request->GetParam("offset", 0), 0);
    const int64_t limit = share_json::Int64Or(request->GetParam("limit", -1), -1);
    Json::Value context(Json::objectValue);
    context["offset"] = static_cast<Json::Int64>(offset < 0 ? 0 : offset);
    context["limit"] = static_cast<Json::Int64>(limit < -1 ? -1 : limit);
    for (const char* key : {"additional", "filter", "common"})
        if (request->HasParam(key)) context[key] = request->GetParam(key, Json::Value());
    context["substr"] = share_json::StringOr(request->GetParam("substr", ""), "");
    context["total"] = 0;
    context["snapshots"] = Json::Value(Json::arrayValue);
    context["version"] = request->GetAPIVersion();

    ShareRecord record;
    if (!LookUpShare(name, &record)) return AnswerError();
    if (SnapSelectorProcess(record.get(), context) < 0) {
        SHARE_LOGE("%s:%d failed to add selector\n");
        return AnswerError();
    }
    Json::Value reply(Json::objectValue);
    reply["snapshots"] = std::move(context["snapshots"]);
    reply["total"] = context["total"];
    response->SetSuccess(std::move(reply));
}
