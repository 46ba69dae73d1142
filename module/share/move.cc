// The background move and conversion of a shared folder that set starts: the
// start, the child that does the work, its room check and its progress reports.
#include <ftw.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "json_read.h"
#include "move_task.h"
#include "orve_service.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "platform_error.h"
#include "platform_holder.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

ORVE::APIResponse* gMoveResponse = nullptr;
uint64_t gMoveTotalSize = 0;
uint64_t gMoveProcessedSize = 0;
uint64_t gMoveLastProcessedSize = 0;
struct timespec gMoveLastWriteTime = {0, 0};

namespace {

const int kPathBuf = 4096;
const int kSchedIdBuf = 64;
const int kDataWaitSeconds = 300;
const int kPidWaitSeconds = 600;
const int kTreeWalkDescriptors = 64;
const size_t kLongestName = 143;
const unsigned int kUnmeasuredVolume = 64;
const int kServiceTypeFile = 8;
const int kPollingNotRunning = 508;
const int kPollingUnknownTask = 404;
const int kErrLongName = 0x9A00;

// The tree walk's sums; zeroed before each walk.
thread_local uint64_t tLongNames = 0;
thread_local uint64_t tTreeBytes = 0;

// Platform errors of a move or conversion: the code, the log line and whether it
// names the folder (else the destination path).
struct MoveError {
    int platform;
    int code;
    const char* log;
    bool namesFolder;
};
const MoveError kMoveErrors[] = {
    {0x1400, SHARE_ERR_NOT_EXIST, "%s:%d Error: share [%s] is not exists.", true},
    {0x8300, SHARE_ERR_VOLUME, "%s:%d Error: volume [%s] not found.", false},
    {0x8400, SHARE_ERR_VOLUME_READONLY, "%s:%d Error: volume [%s] not found.", false},
    {0x9A00, SHARE_ERR_MOVE_MOUNT_POINT, "%s:%d Error: share [%s] has mount point on it.", true},
    {0xD700, SHARE_ERR_ACL_NOT_SUPPORTED, "%s:%d Error: ACL is not support for this volume or share name %s.", true},
    {0xD900, SHARE_ERR_BAD_LOCATION, "%s:%d Error: can't create share on this location %s", false},
    {0xE700, SHARE_ERR_MOVE_PATH_EXISTS, "%s:%d Error: new path already exist %s", false},
    {0xE800, SHARE_ERR_NOT_MOUNTED, "%s:%d Error: share [%s] is not mounted.", true},
};

typedef int (*MoveCall)(const char*, const char*, PFN_ORVESHARE_PROGRESS, void*, _ORVESHAREARGS*);

// One move or conversion through the platform, its failure mapped.
bool RunPlatformMove(MoveCall call, const std::string& name, const std::string& path, _ORVESHAREARGS* args,
                     int& code) {
    if (call(name.c_str(), path.c_str(), &ShareHandler::WriteShareMovingFinishSize, nullptr, args) >= 0) return true;
    const int error = QARNCErrGet();
    for (const MoveError& entry : kMoveErrors) {
        if (entry.platform != error) continue;
        code = entry.code;
        SHARE_LOGE(entry.log, (entry.namesFolder ? name : path).c_str());
        return false;
    }
    SHARE_LOGE("%s:%d Error: [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
    return false;
}

int CountTreeEntry(const char* path, const struct stat64* st, int kind, struct FTW* walk) {
    if (kind == FTW_F) tTreeBytes += static_cast<uint64_t>(st->st_size);
    if (strlen(path + walk->base) > kLongestName) ++tLongNames;
    return 0;
}

// The size of the folder at `path` by a walk that counts over-long names; false
// with the last error set when the walk fails or finds such a name.
bool WalkFolderSize(const char* path, uint64_t& size) {
    tLongNames = 0;
    tTreeBytes = 0;
    if (!path) {
        QARNCErrSetEx(kErrBadArgument, __FILE__, __LINE__);
        return false;
    }
    if (nftw64(QARNCSystemPathGet(path).c_str(), CountTreeEntry, kTreeWalkDescriptors, FTW_PHYS | FTW_MOUNT) != 0) {
        SHARE_LOGE("%s:%d ftw error when calculating directory size of %s", path);
        return false;
    }
    size = tTreeBytes;
    if (tLongNames != 0) {
        QARNCErrSetEx(kErrLongName, __FILE__, __LINE__);
        return false;
    }
    return true;
}

// The folder's size, as the conversion needs it; false when it cannot be measured.
bool MeasureFolder(PORVESHARE record, bool countLongNames, uint64_t& size) {
    unsigned long long bytes = 0;
    if (record->fStatus & ORVESHARE_STATUS_ENCRYPTED) {
        char dataPath[kPathBuf] = "";
        if (QARNShareEncryptPathGet(record->szPath, dataPath, sizeof(dataPath)) < 0) return false;
        if (QARNGetDirSize(dataPath, &bytes) != 0) return false;
    } else if (!countLongNames) {
        if (QARNGetDirSize(record->szPath, &bytes) != 0) return false;
    } else {
        return WalkFolderSize(record->szPath, size);
    }
    size = bytes;
    return true;
}

// The move's task record gets the child's failure: "errors" in its data, and
// the record finished, so that move_status reports it.
void RecordMoveError(int code) {
    // The start writes the first data after the child began: the errors go on top of it.
    if (!gMoveTask || !gMoveTask->waitForDataReady("data", kDataWaitSeconds)) return;
    Json::Value data = gMoveTask->getProperty("data");
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    data["errors"]["code"] = code;
    gMoveTask->beginUpdate();
    gMoveTask->setProperty("data", data);
    if (!gMoveTask->endUpdate()) SHARE_LOGE("%s:%d Failed to write progress.");
    gMoveTask->finish();
}

// What the child owes at its end, whatever the outcome, also when an exception
// passes: the file services reload, the paused services resume, the lock goes.
class ChildEnding {
public:
    explicit ChildEnding(const Json::Value& params) : params_(params) {}
    ~ChildEnding() { Release(); }
    ChildEnding(const ChildEnding&) = delete;
    ChildEnding& operator=(const ChildEnding&) = delete;

    void Release() {
        if (released_) return;
        released_ = true;
        ORVEServiceTypeReload(kServiceTypeFile);
        ShareHandler::ResumeService(Flag("needResumeIndexd"), Flag("needResumeMkthumbd"), Flag("needResumeMkflvd"));
        ServerFormHandler::UnlockFile(static_cast<int>(share_json::Int64Or(share_json::Member(params_, "fdLock"), -1)));
    }

private:
    bool Flag(const char* key) const { return share_json::Flag(params_, key); }
    const Json::Value& params_;
    bool released_ = false;
};

// Steps of the child up to its answer; false with `code` set on failure.
bool RunMoveChild(Json::Value& params, Json::Value& result, int& code) {
    const pid_t pid = getpid();
    const std::string shareName = share_json::StringOr(share_json::Member(params, "shareName"), "");
    const std::string sharePath = share_json::StringOr(share_json::Member(params, "sharePath"), "");
    if (shareName.empty() || sharePath.empty() || !gMoveTask) return false;

    if (!params["shareInfo"].isObject()) params["shareInfo"] = Json::Value(Json::objectValue);
    Json::Value& shareInfo = params["shareInfo"];
    char schedId[kSchedIdBuf] = "";
    shareInfo["HasSchedTask"] = ShareHandler::SchedIDGet(shareName.c_str(), schedId, sizeof(schedId));
    shareInfo["SchedTaskID"] = schedId;

    ShareArgs args(ORVEShareArgsAlloc());
    if (!args) return false;
    SetShareArgs(shareInfo, args.get());

    const std::string transform = share_json::StringOr(share_json::Member(params, "shareTransform"), "");
    const bool conversion = !transform.empty();
    const bool toEncryption = transform == "encryption";

    ShareHandler::WriteShareCheckingStart();
    uint64_t size = 0;
    Json::Value detail;
    if (ShareHandler::CheckVolumeCapacityEnoughForShare(shareName, sharePath, toEncryption, size, code, detail) < 0)
        return false;
    ShareHandler::WriteShareCheckingEnd(size);

    gMoveTask->waitForDataReady("data", kDataWaitSeconds);
    gMoveTask->beginUpdate();
    gMoveTask->setProperty("pid", static_cast<Json::Int64>(pid));
    if (!gMoveTask->endUpdate()) {
        SHARE_LOGE("%s:%d Failed to write progress[pid].");
        return false;
    }

    if (conversion) {
        const Json::Value& password = share_json::Member(shareInfo, "enc_passwd");
        if (!share_json::IsText(password)) {
            SHARE_LOGE("%s:%d failed to get encryption password");
            return false;
        }
        if (ORVEShareArgsSetEncryptPassword(args.get(), password.asCString()) < 0) {
            SHARE_LOGE("%s:%d failed to set encryption password");
            return false;
        }
        if (!ShareHandler::TransformShare(shareName, sharePath, args.get(), code)) {
            SHARE_LOGE("%s:%d failed to transform share to %s", sharePath.c_str());
            return false;
        }
    } else if (!ShareHandler::MoveShare(shareName, sharePath, args.get(), code)) {
        SHARE_LOGE("%s:%d failed to move share to %s", sharePath.c_str());
        return false;
    }

    gMoveTask->reload();
    result = gMoveTask->getProperty("data");
    if (!result.isObject()) result = Json::Value(Json::objectValue);
    result["percent"] = 100;
    result["status"] = "success";
    gMoveTask->finish();
    if (!ShareHandler::UpdateBtrfsShareAttribute(shareInfo)) SHARE_LOGE("%s:%d Failed to update btrfs share attribute");
    return true;
}

// True when the polling task ended; `code` is then the child's code (3300 when it
// gave none, or ended without finishing).
bool ChildEnded(ORVE::APIPolling& polling, const std::string& pollingTaskId, int& code) {
    Json::Value status;
    if (polling.Status(pollingTaskId, status)) {
        if (!share_json::Flag(status, "finish")) return false;
        if (share_json::Flag(status, "success")) return false;  // done: its record tells
    } else if (polling.GetError() != kPollingNotRunning && polling.GetError() != kPollingUnknownTask) {
        return false;
    }
    const int64_t childCode = share_json::Int64Or(share_json::Member(share_json::Member(status, "error"), "code"), 0);
    code = childCode > 0 ? static_cast<int>(childCode) : SHARE_ERR_DEFAULT;
    return true;
}

// Waits until the child wrote its process id, or ended first: false with the
// child's code when it ended with an error.
bool AwaitChildPid(ORVE::APIPolling& polling, const std::string& pollingTaskId, int& code) {
    for (int second = 0; second < kPidWaitSeconds; ++second) {
        const bool started = gMoveTask->waitForDataReady("pid", 1);
        if (ChildEnded(polling, pollingTaskId, code)) return false;
        if (started) return true;
    }
    return true;  // still checking: the task goes on, its status tells the rest
}

}  // namespace

void ShareHandler::MoveShareStart(std::string shareName, std::string sharePath, std::string shareTransform, int fdLock,
                                  Json::Value& shareInfo) {
    ORVE::APIPolling polling;
    VKR::TaskMgr manager(request->GetLoginUserName());
    polling.SetRequest(request);
    polling.SetGroupAttr("admin");
    polling.SetRemoveAttr(false);
    polling.SetPrefixAttr(kMoveTaskPrefix);

    Json::Value params(Json::objectValue);
    params["shareName"] = shareName;
    params["sharePath"] = sharePath;
    params["shareTransform"] = shareTransform;
    params["needResumeIndexd"] = needResumeIndexd;
    params["needResumeMkthumbd"] = needResumeMkthumbd;
    params["needResumeMkflvd"] = needResumeMkflvd;
    params["fdLock"] = fdLock;
    params["shareInfo"] = shareInfo;

    gMoveResponse = response;
    delete gMoveTask;
    gMoveTask = new VKR::Task(request->GetLoginUserName(), manager.getUniqueTaskId(kMoveTaskPrefix));
    if (!polling.Start(response, &ShareHandler::ShareMoveChildFunc, &params)) {
        gMoveTask->remove();
        ServerFormHandler::UnlockFile(fdLock);
        ResumeService();
        response->SetError(errorCode);
        return;
    }
    // The child holds the lock now; this process's copy of the descriptor goes.
    ::close(fdLock);
    if (!MoveShareInitBGTaskProgFile()) return;
    const std::string pollingTaskId =
        share_json::StringOr(share_json::Member(share_json::Member(response->GetBody(), "data"), "task_id"), "");
    int code = SHARE_ERR_DEFAULT;
    if (!AwaitChildPid(polling, pollingTaskId, code)) {
        errorCode = code;
        response->SetError(errorCode);
        return;
    }
    Json::Value data = share_json::Member(response->GetBody(), "data");
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    data["bg_taskid"] = gMoveTask->getTaskId();
    data["name"] = shareName;
    response->SetSuccess(data);
}

bool ShareHandler::MoveShareInitBGTaskProgFile() {
    const std::string taskId = gMoveTask->getTaskId();
    const std::string api = request->GetAPIClass();
    const int version = request->GetAPIVersion();

    Json::Value entry(Json::objectValue);
    entry["id"] = taskId;
    entry["title"].append("{0}: {1}");
    entry["title"].append("moving shared folder");
    entry["title"].append(share_json::StringOr(request->GetParam("name", ""), ""));
    entry["query"]["api"] = api;
    entry["query"]["method"] = "move_status";
    entry["query"]["version"] = version;
    entry["query"]["params"]["bg_taskid"] = taskId;
    entry["cancel"]["api"] = api;
    entry["cancel"]["method"] = "stop_move";
    entry["cancel"]["version"] = version;
    entry["cancel"]["params"]["bg_taskid"] = taskId;
    entry["cancel"]["params"]["task_id"] =
        share_json::StringOr(share_json::Member(share_json::Member(response->GetBody(), "data"), "task_id"), "");

    Json::Value data(Json::objectValue);
    data["api"] = api;
    data["method"] = request->GetAPIMethod();
    data["version"] = version;
    data["taskid"] = taskId;
    data["status"] = "NOT_STARTED";
    data["finished"] = false;
    data[taskId] = entry;

    gMoveTask->beginUpdate();
    gMoveTask->setProperty("progress", 0);
    gMoveTask->setProperty("data", data);
    if (!gMoveTask->endUpdate()) {
        SHARE_LOGE("%s:%d Failed to write progress.");
        return false;
    }
    return true;
}

void ShareHandler::ShareMoveChildFunc(ORVE::APIRequest* request, ORVE::APIResponse* response, void* arg) {
    gMoveResponse = response;
    Json::Value& params = *static_cast<Json::Value*>(arg);
    ChildEnding ending(params);
    Json::Value result;
    int code = SHARE_ERR_DEFAULT;
    const bool moved = RunMoveChild(params, result, code);
    if (!moved) RecordMoveError(code);
    ending.Release();
    if (moved)
        response->SetSuccess(result);
    else
        response->SetError(code);
}

int ShareHandler::CheckVolumeCapacityEnoughForShare(std::string name, std::string destination, bool countLongNames,
                                                     uint64_t& size, int& code, Json::Value& detail) {
    if (name.empty() || destination.empty()) return -1;
    size = 0;
    ShareRecord record;
    if (ORVEShareGet(name.c_str(), record.addr()) < 0 || !record) {
        if (QARNCErrGet() == kErrNoSuchShare) {
            code = SHARE_ERR_NOT_EXIST;
            SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
        } else {
            SHARE_LOGE("%s:%d Error: share[%s] get failed.", name.c_str());
        }
        return -1;
    }
    ORVEVOLUME source = {};
    ORVEVOLUME target = {};
    for (auto [path, volume] : {std::pair<const char*, ORVEVOLUME*>{record->szPath, &source},
                                std::pair<const char*, ORVEVOLUME*>{destination.c_str(), &target}}) {
        if (VolumePathParseEx(path, volume) < 0) {
            SHARE_LOGE("%s:%d failed to get volume info of %s[0x%04X %s:%d]", path ? path : "", ORVE_PLATFORM_ERR);
            return -1;
        }
    }
    if (source.nType == kUnmeasuredVolume || target.nType == kUnmeasuredVolume) return 0;

    QARNCErrSetEx(0, __FILE__, __LINE__);  // a stale number must not read as this walk's
    if (!MeasureFolder(record.get(), countLongNames, size)) {
        if (QARNCErrGet() == kErrLongName) code = SHARE_ERR_LONG_NAME;
        return -1;
    }
    struct statfs64 fs;
    if (statfs64(QARNCSystemPathGet(destination.c_str()).c_str(), &fs) != 0) {
        SHARE_LOGE("%s:%d Failed to statfs %s, errno=%m", destination.c_str());
        return -1;
    }
    if (static_cast<uint64_t>(fs.f_bsize) * static_cast<uint64_t>(fs.f_bavail) < size) {
        code = SHARE_ERR_NO_SPACE;
        return -1;
    }
    return 0;
}

bool ShareHandler::MoveShare(std::string name, std::string path, _ORVESHAREARGS* args, int& code) {
    return RunPlatformMove(ORVEShareMove, name, path, args, code);
}

bool ShareHandler::TransformShare(std::string name, std::string path, _ORVESHAREARGS* args, int& code) {
    return RunPlatformMove(ORVEShareTransform, name, path, args, code);
}

int ShareHandler::WriteShareMovingFinishSize(unsigned long long bytes, unsigned long long copied) {
    gMoveProcessedSize += bytes;
    const uint64_t previousProcessed = gMoveLastProcessedSize;
    gMoveLastProcessedSize = gMoveProcessedSize;
    if (!gMoveTask) return 0;
    gMoveTask->reload();
    Json::Value data = gMoveTask->getProperty("data");
    if (!data.isObject()) data = Json::Value(Json::objectValue);

    float progress = -1.0f;
    if (gMoveTotalSize == 0) {
        data["total"] = 0.0;
    } else {
        progress = static_cast<float>(static_cast<double>(gMoveProcessedSize) / static_cast<double>(gMoveTotalSize));
        if (progress > 1.0f) progress = 1.0f;
        data["total"] = static_cast<double>(gMoveTotalSize);
    }
    data["progress"] = static_cast<double>(progress);

    const struct timespec previous = gMoveLastWriteTime;
    const bool clockRead = clock_gettime(CLOCK_REALTIME, &gMoveLastWriteTime) == 0;
    data["processed_size"] = static_cast<double>(gMoveProcessedSize);
    data["found_file_size"] = static_cast<Json::UInt64>(gMoveTotalSize);

    // The first report has no earlier one to measure from: its rate is 0.
    Json::Value rate = 0;
    if (clockRead && previous.tv_sec != 0 && gMoveLastWriteTime.tv_sec != 0 &&
        gMoveLastWriteTime.tv_sec >= previous.tv_sec) {
        const double elapsed = static_cast<double>(gMoveLastWriteTime.tv_sec - previous.tv_sec) +
                               static_cast<double>(gMoveLastWriteTime.tv_nsec - previous.tv_nsec) * 1e-9;
        if (elapsed > 0.0) rate = static_cast<double>(gMoveProcessedSize - previousProcessed) / elapsed;
    }
    data["transfer_rate"] = rate;

    if (gMoveTask->isFinished() || gMoveProcessedSize == gMoveTotalSize) {
        data["status"] = "SUCCESS";
        data["finished"] = true;
    } else {
        data["status"] = gMoveProcessedSize != 0 ? "PROCESSING" : "NOT_STARTED";
    }

    gMoveTask->beginUpdate();
    gMoveTask->setProperty("progress", static_cast<double>(progress));
    gMoveTask->setProperty("data", data);
    if (!gMoveTask->endUpdate()) SHARE_LOGE("%s:%d Failed to write progress.");

    Json::Value reply = data;
    reply["percent"] = static_cast<int>(progress * 100.0);
    reply["status"] = "progressing";
    if (gMoveResponse) gMoveResponse->SetSuccess(reply);
    return 0;
}

int ShareHandler::WriteShareCheckingStart() {
    Json::Value reply(Json::objectValue);
    reply["percent"] = 0;
    reply["status"] = "checking";
    if (gMoveResponse) gMoveResponse->SetSuccess(reply);
    return 0;
}

int ShareHandler::WriteShareCheckingEnd(uint64_t total) {
    gMoveTotalSize = total;
    return 0;
}

bool ShareHandler::SchedIDGet(const char* name, char* buf, int size) {
    const int stored = ORVEShareSnapConfGet(name, "schedule_task_id", buf, size);
    if (stored == -1) {
        SHARE_LOGE("%s:%d Failed to get share(%s) schedule task id", name ? name : "");
        return false;
    }
    return stored != 0;
}
