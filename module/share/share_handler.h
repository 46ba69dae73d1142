// ShareHandler: the handler of ORVE.Core.Share. One object serves one request:
// an entry function constructs it with the request and the response, calls one
// API method and destroys it. The handler owns neither the request nor the
// response.
//
// Lock conventions: create, clone and delete take the exclusive lock through
// ExLock (refused while "/tmp/enc.share.lock" exists); get takes the shared lock;
// set locks "/tmp/sharelock" directly and hands the lock to the background move;
// the other methods take no lock. A lock not obtained answers 3328.
#pragma once

#include <json/json.h>

#include <string>

#include "orve_conf.h"
#include "orve_share.h"
#include "webapi.h"

class ShareHandler : public ServerFormHandler {
public:
    ShareHandler(ORVE::APIRequest* request, ORVE::APIResponse* response);
    ~ShareHandler() override;

    void HandleLoadAction() override;
    void HandleApplyAction() override;
    // The base's exclusive lock, refused (form error "common" /
    // "error_apply_occupied") while "/tmp/enc.share.lock" exists.
    bool ExLock() override;

    // API methods.
    void CreateShare();
    void UpdateShare();
    void PreActionUpdateShare();
    void ListShare();
    void GetShare();
    void DeleteShare();
    void PreActionDeteleteShare();
    void MoveShareStatus();
    void MoveShareStop();
    void RestoreShare();
    void CloneShare();

    // The list options (ShareListOptions) of list and get, from the request. A
    // failed parameter check stores 403 in errorCode and writes nothing.
    void FillGetShareParam(Json::Value& options);
    bool IsSupportEncryption();

    // The folder object of list and get: a few keys always, the rest as the
    // options ask. A null record, or an encrypted folder without a data path,
    // leaves `share` untouched.
    static void ShareStrctToJson(PORVESHARE record, Json::Value* options, Json::Value& share);
    // "snapshot_info" "snapshots" and "last_restore" of a folder.
    static void FillSnapshotList(PORVESHARE record, Json::Value& info);
    // "snapshot_info" "schedule" and "retention" of a folder.
    static void FillSnapshotSchedule(PORVESHARE record, Json::Value& info);
    // True when a background move of the folder runs; taskId is then
    // "@administrators/<id>".
    static bool IsShareMoving(const char* name, std::string& taskId);
    // 0 internal, 1 USB, 2 eSATA, 3 SD card.
    static int CheckIsExternalShare(std::string name);
    // True when anonymous FTP login and its chroot are on and "ftpanonymousroot" of
    // "/etc/orveinfo.conf" names this folder (ASCII case ignored). A failed read
    // answers false. Used by validate_delete, set and the permission set.
    static bool CheckShareIsAnonymousRoot(const char* name);
    // The enumeration callback of list: filters, counts and pages one folder.
    // `state` is the list's enumeration state over its options.
    static int ListShareEnumCallback(PORVESHARE record, void* state);

private:
    OrveConf conf;
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    bool needResumeIndexd = false;
    bool needResumeMkthumbd = false;
    bool needResumeMkflvd = false;
    int errorCode;
};
