// ShareSnapshotHandler: the handler of ORVE.Core.Share.Snapshot: a folder's
// snapshots, their schedule and the folder's snapshot settings. One object serves
// one request; no handler lock.
#pragma once

#include <cstdint>
#include <string>

#include "orve_share.h"
#include "platform_holder.h"
#include "webapi.h"

class ShareSnapshotHandler : public ServerFormHandler {
public:
    ShareSnapshotHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareSnapshotHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;

    // API methods.
    void SnapshotCreate();
    void SnapshotList();
    void SnapshotDelete();
    void SnapshotEdit();
    void ScheduleSnapshotSet();
    void ScheduleSnapshotGet();
    void CheckRestoreShareConfig();
    void SnapshotShareConfSet();
    void SnapshotShareConfGet();

    // Sets errorCode from the platform's last error: 0x0400 and 0x6400 3330,
    // 0x1500 and 0x6E00 3329, 0x2400 3341, 0x2900 3118, 0xD900 3331, 0xE400 3342;
    // any other number leaves it as it is.
    void SnapErrorCodeSet();
    // Builds the listing's selector chain (the collecting selector first, then
    // the library's common, attribute and time selectors the context asks for)
    // and lists the folder's snapshots into the context. 0, or -1 with errorCode
    // set when the listing itself failed.
    int SnapSelectorProcess(_tag_ORVESHARE* record, Json::Value& context);
    // The snapshot attributes of a request's "snapinfo": "desc" (a text) and
    // "lock" (a boolean, as "true"/"false"); anything else is ignored.
    static void SnapFillSetParam(Json::Value& snapinfo, QARNSZHASH** attrs);
    // The keys of "additional" that one list entry gets from the attributes.
    static void SnapFillGetParam(Json::Value& additional, Json::Value& entry, QARNSZHASH* attrs);

private:
    // How the folder lookup of a method treats a failure.
    enum class Lookup {
        kStandard,  // 0x0400 answers 3328, 0x1400 402
        kVariant,   // no 3328 case; a null record fails too
    };
    // Runs the parameter rules; the parameters named in `texts` (ended by null)
    // must be texts without a NUL byte when present. False: the request is refused.
    bool CheckParams(const Json::Value& rules, const char* const* texts);
    // Loads the folder `name` into *record; false with errorCode set and the
    // failure logged.
    bool LookUpShare(const std::string& name, ShareRecord* record, Lookup kind = Lookup::kStandard);

    // Answers SetError(errorCode, null); with a code, stores it in errorCode first.
    void AnswerError();
    void AnswerError(int code);
    // The folder's stored "schedule_task_id": 1 with *id set, 0 when there is
    // none (or it is no id), -1 on failure with errorCode set (402: no folder).
    int StoredTaskId(const std::string& name, int64_t* id);

    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    int errorCode;
};
