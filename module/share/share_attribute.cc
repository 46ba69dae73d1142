// What follows a change of a folder: its Btrfs attributes once it stands under
// its final name and on its final volume, and the pause of the media services
// that watch it while it changes.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "json_read.h"
#include "orve_device.h"
#include "orve_sched.h"
#include "orve_service.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

using share_json::BoolOr;
using share_json::Member;
using share_json::StringOr;

const int kVolPathBuf = 4096;
const char kPauseReason[] = "share-update";

// The media services, in the order they are paused and resumed, with the log
// line of a failed pause.
struct MediaService {
    const char* service;
    const char* failure;
};

const MediaService kMediaServices[] = {
    {"orveindexd", "%s:%d Failed to stop services orveindex[0x%04X %s:%d]"},
    {"orvemkthumbd", "%s:%d Failed to stop services orvemkthumbd[0x%04X %s:%d]"},
    {"orvemkflvd", "%s:%d Failed to stop services orvemkflvd[0x%04X %s:%d]"},
};

// The media folders (any case) and how many of the services, from the first,
// watch each.
const struct {
    const char* name;
    int services;
} kMediaFolders[] = {{"photo", 3}, {"video", 1}, {"music", 1}};

}  // namespace

bool ShareHandler::UpdateBtrfsShareAttribute(const Json::Value& shareinfo) {
    if (ORVEIsDockerVKR()) return true;
    const std::string name = StringOr(Member(shareinfo, "name"), "");
    ShareRecord record;
    if (!LoadShare(name, record, nullptr)) return false;
    const char* path = record->szPath ? record->szPath : "";
    char volPath[kVolPathBuf];
    memset(volPath, 0, sizeof(volPath));
    int fsType = -1;
    if (ORVEShareVolPathGet(path, volPath, sizeof(volPath)) < 0 || (fsType = ORVEGetFSType(volPath, 0)) < 0) {
        SHARE_LOGE("%s:%d Failed to get share [%s] fstype ", path);
        return false;
    }

    if (fsType == ORVE_FSTYPE_BTRFS) {
        const Json::Value& browsing = Member(shareinfo, "enable_snapshot_browsing");
        if (browsing.isBool() && browsing.asBool() && ORVEShareSnapBind(record.get()) < 0) {
            SHARE_LOGE("%s:%d Failed to bind mount share(%s) snapshot directory", name.c_str());
            return false;
        }
        if (browsing.isBool() && !browsing.asBool() && ORVEShareSnapUnbind(record.get()) < 0) {
            SHARE_LOGE("%s:%d Failed to unbind share(%s) snapshot directory", name.c_str());
            return false;
        }
        const Json::Value& quota = Member(shareinfo, "share_quota");
        if (quota.isUInt64() && ORVEQuotaShareQuotaSet(record.get(), quota.asUInt64()) < 0)
            SHARE_LOGE("%s:%d failed to set share[%s] quota", record->szName ? record->szName : "");
        return true;
    }

    if (BoolOr(Member(shareinfo, "HasSchedTask"), false)) {
        const std::string taskId = StringOr(Member(shareinfo, "SchedTaskID"), "");
        if (ORVESchedTaskRemove(strtoll(taskId.c_str(), nullptr, 10)) < 0) {
            SHARE_LOGE("%s:%d Failed to delete task(id:%s) in TaskScheduler", taskId.c_str());
            return false;
        }
        // The folder no longer names the task it had.
        if (ORVEShareSnapConfRemove(name.c_str(), "schedule_task_id") < 0)
            SHARE_LOGE("%s:%d Failed to remove share(%s) schedule task id", name.c_str());
    }
    return true;
}

Json::Value ShareHandler::RequestedAttributes(const Json::Value& shareinfo, const std::string& name) {
    Json::Value attributes = shareinfo.isObject() ? shareinfo : Json::Value(Json::objectValue);
    attributes.removeMember("HasSchedTask");
    attributes.removeMember("SchedTaskID");
    attributes["name"] = name;
    return attributes;
}

bool ShareHandler::PauseService(const char* name) {
    if (!name) return false;
    bool ShareHandler::*const flags[] = {&ShareHandler::needResumeIndexd, &ShareHandler::needResumeMkthumbd,
                                          &ShareHandler::needResumeMkflvd};
    for (const auto& folder : kMediaFolders) {
        if (strcasecmp(name, folder.name) != 0) continue;
        for (int i = 0; i < folder.services; ++i) {
            if (QARNServicePauseByReason(kMediaServices[i].service, kPauseReason) < 0)
                SHARE_LOGE(kMediaServices[i].failure, ORVE_PLATFORM_ERR);
            this->*flags[i] = true;
        }
    }
    return true;
}

void ShareHandler::ResumeService(bool indexd, bool mkthumbd, bool mkflvd) {
    const bool resume[] = {indexd, mkthumbd, mkflvd};
    for (int i = 0; i < 3; ++i)
        if (resume[i]) QARNServiceResumeByReason(kMediaServices[i].service, kPauseReason);
}

void ShareHandler::ResumeService() const { ResumeService(needResumeIndexd, needResumeMkthumbd, needResumeMkflvd); }
