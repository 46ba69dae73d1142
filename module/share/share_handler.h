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

#include <cstdint>
#include <string>

#include "orve_conf.h"
#include "orve_share.h"
#include "platform_holder.h"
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

    // Reads the parameters "name" and "shareinfo" of create, set and validate_set
    // and applies the reserved-name rule of the Vantlet family: `name` is the
    // request's "name" normalised, shareinfo "name" is replaced by its normalised
    // form. False when refused, errorCode then holding 403, 3120, 3305 (a name
    // that cannot be normalised) or 3313, or left as it was when the volume of
    // "vol_path" cannot be read.
    bool CheckShareParam(std::string& name, Json::Value& shareinfo);
    // The parameters of clone: the source (shareinfo "name_org", as given), the
    // new name (shareinfo "name", normalised in the object too) and the snapshot
    // ("" for the live folder). False with errorCode 403, or 3305 for a new name
    // that cannot be normalised.
    bool CheckCloneShareParam(std::string& source, std::string& newName, std::string& snapshot,
                              Json::Value& shareinfo);
    // Copies the options of shareinfo into a new folder's record and, when `args`
    // is not null, copy-on-write and compression into the creation options. Only
    // the records in memory change; the recycle bin's rights are set when the bin
    // is made. A value of another JSON type than its key takes counts as absent.
    // False when an option is refused or a setter fails (logged); stores no code.
    bool SetCreateShareParam(Json::Value& shareinfo, PORVESHARE record, _ORVESHAREARGS* args);
    // Sets the rights of the folder's "#recycle" directory, when there is one.
    bool SetRecycleBinACL(std::string sharePath, bool adminOnly);
    // True when the machine holds as many folders (of the kinds of mask 0xF01) as
    // "maxshares" allows; a failed count answers false.
    bool OverShareMax();
    // The directory of a new folder: volPath/name, or volPath/@sharebin/name on a
    // Vantlet device.
    void GetShareBinPath(std::string name, std::string volPath, std::string& path);

    // Applies, once a folder exists under its final name and on its final volume,
    // what only a Btrfs volume knows: snapshot browsing ("enable_snapshot_browsing")
    // and the quota ("share_quota", megabytes). On any other volume it removes the
    // folder's scheduled snapshot task when "HasSchedTask" is true ("SchedTaskID"),
    // which only the background move fills. Nothing is done in a container. False
    // (logged) when a step fails; a failed quota is only logged.
    static bool UpdateBtrfsShareAttribute(const Json::Value& shareinfo);
    // The shareinfo of a request as UpdateBtrfsShareAttribute takes it: for the
    // folder `name`, without the scheduled-task keys, which a request never sets.
    static Json::Value RequestedAttributes(const Json::Value& shareinfo, const std::string& name);
    // Pauses the media services that watch the folder ("photo", "video", "music",
    // any case) for the reason "share-update" and notes each in its resume flag,
    // also when its pause failed. False only for a null name.
    bool PauseService(const char* name);
    // Resumes the named media services for "share-update"; results are not read.
    static void ResumeService(bool indexd, bool mkthumbd, bool mkflvd);
    // Resumes what PauseService noted.
    void ResumeService() const;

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
    // The folder names of delete and validate_delete: request "name", a string or
    // an array of strings, as an array. False with errorCode 403 when the request
    // has no such "name" (an array holding anything but texts included).
    bool CheckDeleteShareParam(Json::Value& names);
    // The folder's cluster flag; false when it could not be read (errorCode 402
    // when the folder does not exist).
    bool CheckIsClusterShare(std::string& name, bool& isCluster);
    // Whether another file system is mounted inside the folder; an external
    // folder is not tested, an encrypted one is never reported. False when the
    // test could not be made (errorCode 402 when the folder does not exist).
    bool CheckShareHasMountPoint(std::string& name, bool& has);
    // The enabled services that the user may control and that use the folder:
    // true when there is one, `out` then {"share": name, "services": [display
    // names]}.
    static bool IsServiceUsingShare(const std::string& name, Json::Value& out);
    // False when the folder is "homes" (ASCII case ignored) while user homes are
    // on, after appending the name to warnings "warning_homes". Used by
    // delete, validate_delete and validate_set.
    bool CheckDeleteRename(std::string name, Json::Value& warnings);

    // Shared by validate_set and set, so that the preview and the change agree:
    // True when applying `shareinfo` to the folder `name` would rename it, give
    // it another path or change its encryption (see EncryptionConversion).
    bool DoesServiceNeedPause(const std::string& name, const Json::Value& shareinfo);
    // True when two volume paths name the same volume: "/volume1/" is "/volume1".
    static bool IsSameVolume(const std::string& a, const std::string& b);
    // The conversion that shareinfo "encryption" asks of a folder whose
    // encryption state is `state` (1 encrypted, 0 normal): "encryption",
    // "decryption", or "" for none. An absent or non-boolean "encryption" keeps
    // the folder as it is.
    static const char* EncryptionConversion(const Json::Value& shareinfo, int state);

    // ---- set ----
    // Applies the attribute keys of shareinfo to the folder shareinfo "name" and
    // stores them; may add "is_ftp_anonymous_chroot_conflict". False with
    // errorCode set when a setter or the store refuses.
    bool UpdateShareAttribute(Json::Value& shareinfo);
    // The auto-mount switch of an encrypted folder ("enc_auto_mount", with
    // "eam_passwd" to switch it on), changed in the record in memory. Never
    // converts a folder between normal and encrypted.
    bool UpdateEncShare(const Json::Value& shareinfo, PORVESHARE record);
    // Renames the folder `name` to shareinfo "name" (nothing to do when equal)
    // and rewrites its scheduled snapshot task under the new name.
    bool RenameShare(const std::string& name, const Json::Value& shareinfo);
    // The folder's scheduled snapshot task (if any) named and run for newName.
    bool SchedUpdateConf(std::string oldName, std::string newName);

    // ---- the background move and conversion of set ----
    // Starts the move (shareTransform "") or conversion ("encryption",
    // "decryption") of the folder shareName to the folders' directory sharePath
    // as a polling task "sharemove...", with the lock descriptor fdLock that set
    // took and the services this handler paused, both handed to the task, and
    // answers the request: the start's "data" with "bg_taskid" and "name" once
    // the task runs, else SetError with the task's code. When the task cannot
    // start, the lock is released and the services resumed here.
    void MoveShareStart(std::string shareName, std::string sharePath, std::string shareTransform, int fdLock,
                        Json::Value& shareInfo);
    // Writes the first MoveTaskProgressData and "progress" of gMoveTask.
    bool MoveShareInitBGTaskProgFile();
    // The task's child: checks the destination's room, moves or converts, applies
    // the Btrfs attributes, and on every ending reloads the file services,
    // resumes the paused services and releases the lock. `arg` is the
    // MoveChildParams object.
    static void ShareMoveChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg);
    // 0 when the destination has room for the folder (or the volumes do no space
    // accounting), -1 with `code` set when not or when measuring failed. With
    // countLongNames, a name of 144 bytes or more refuses with 5608.
    static int CheckVolumeCapacityEnoughForShare(std::string name, std::string destination, bool countLongNames,
                                                 uint64_t& size, int& code, Json::Value& detail);
    // The platform's move and conversion with the move's progress callback;
    // false with `code` mapped from the platform error.
    static bool MoveShare(std::string name, std::string path, _ORVESHAREARGS* args, int& code);
    static bool TransformShare(std::string name, std::string path, _ORVESHAREARGS* args, int& code);
    // The progress callback: adds `bytes` to the processed count and writes the
    // task's progress and the child's reply. Answers 0.
    static int WriteShareMovingFinishSize(unsigned long long bytes, unsigned long long copied);
    static int WriteShareCheckingStart();
    static int WriteShareCheckingEnd(uint64_t total);
    // The folder's "schedule_task_id" into buf; false when it has none or it
    // cannot be read.
    static bool SchedIDGet(const char* name, char* buf, int size);
    // The status of the move's task record `bgTaskId` merged into `out`; false
    // (errorCode set) when the record's data is missing or holds "errors".
    bool MoveShareBGTaskStatus(const std::string& bgTaskId, Json::Value& out);

    // The enumeration callback of list: filters, counts and pages one folder.
    // `state` is the list's enumeration state over its options.
    static int ListShareEnumCallback(PORVESHARE record, void* state);

private:
    // Appends to `names` the display names of the services in `list` that are
    // enabled and that the user may control; a service whose display name cannot
    // be read is listed by its id when `listUnnamed`, else left out.
    static void AppendControllableServices(PQARNSZLIST list, bool listUnnamed, Json::Value& names);
    // The validate_delete checks of one folder, in their order, until one writes
    // a warning; true when that warning blocks the deletion.
    bool ExamineDeletion(std::string name, Json::Value& warnings);
    // The rename of "netbackup" that validate_set refuses while the network
    // backup service runs.
    bool IsNetbackupInUse(const std::string& name);
    // The steps of create and clone, up to their answer; false with errorCode set
    // (and the feasibility findings in `report`).
    bool CreateNewShare(std::string& name, Json::Value& report);
    bool CloneNewShare(const std::string& source, const std::string& newName, const std::string& snapshot,
                       Json::Value& shareinfo, Json::Value& report);
    // The first steps of create and clone for the new folder `name`: the
    // exclusive lock (3328, logged), the name check (3319) and the limit on
    // folders (3309); false with errorCode set.
    bool AdmitNewShare(const std::string& name);
    // The platform's default record of the new folder `name` at its place on
    // the volume "vol_path" of `shareinfo` into *record; false after logging
    // `failureLog` when the platform gives none.
    bool DefaultRecord(const std::string& name, const Json::Value& shareinfo, const char* failureLog,
                       ShareRecord* record);
    // After a folder was created or cloned: its recycle bin when asked, its Btrfs
    // attributes and the reload of the file services; failures are only logged.
    void FinishNewShare(const std::string& name, const Json::Value& shareinfo);
    // Restore: whether the folder is encrypted and unlocked (its path a mount
    // point); and the errorCode, log line, reason text and detail of a refused
    // restore, from the platform's last error.
    static bool IsUnlockedEncryptedShare(PORVESHARE record);
    void MapRestoreFailure(const char* recordName, const std::string& name, const std::string& snapshot,
                           MallocText& reason, Json::Value& detail);

    OrveConf conf;
    ORVE::APIRequest* request;
    ORVE::APIResponse* response;
    bool needResumeIndexd = false;
    bool needResumeMkthumbd = false;
    bool needResumeMkflvd = false;
    int errorCode;
};

// Loads the folder `name` into `record`. When the platform gives none: for want
// of the folder, logs "%s:%d Error: Share[%s] is not exists." and stores 402 in
// *errorCode (unless null), else logs "%s:%d Error: share[%s] get failed." with
// the platform error; false then.
bool LoadShare(const std::string& name, ShareRecord& record, int* errorCode);
// The canonical (NFC) form of a folder name; the empty string (logged) when the
// name is not UTF-8 or its form is longer than 492 bytes.
std::string NormalizeShareName(const std::string& name);
// The advanced-privilege bits (AdvancePrivBits) of an "advanceperm" object: 0x1
// "disable_list", 0x2 "disable_modify", 0x4 "disable_download", each set when its
// key is the boolean true.
unsigned int AdvancePrivBits(const Json::Value& advanceperm);
// Copy-on-write ("enable_share_cow", negated, to ORVEShareArgsSetNodatacow) and
// compression ("enable_share_compress") of shareinfo into the platform's argument
// record `args` of a create or a move; a key that is not a boolean is left out.
void SetShareArgs(const Json::Value& shareinfo, _ORVESHAREARGS* args);
