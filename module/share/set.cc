// ORVE.Core.Share set: a folder's attributes, its name, its encryption
// auto-mount, and the hand-over to the background move or conversion.
#include <string>

#include "json_read.h"
#include "orve_device.h"
#include "orve_recycle.h"
#include "orve_service.h"
#include "orve_share_enc.h"
#include "orve_snapshot.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "scheduled_snapshot_task.h"
#include "share_error_code.h"
#include "share_handler.h"
#include "share_log.h"

namespace {

using share_json::BoolOr;
using share_json::IsText;
using share_json::Member;
using share_json::StringOr;

const char kLockPath[] = "/tmp/sharelock";
const int kSchedIdBuf = 1024;
const int kBinPathBuf = 4095;
const int kServiceTypeFile = 8;
const int kRightNoAccess = 4;

// The platform errors of a rename: the code and the log line, which names the
// current name or the new one.
struct RenameError {
    int platform;
    int code;
    const char* log;
    bool namesOld;
};
const RenameError kRenameErrors[] = {
    {0x1400, SHARE_ERR_NOT_EXIST, "%s:%d Error: share [%s] is not exists.", true},
    {0x1200, SHARE_ERR_BAD_NAME, "%s:%d Error: share [%s] is invalid share name.", false},
    {0x1300, SHARE_ERR_NAME_EXISTS, "%s:%d Error: share [%s] already exists.", false},
    {0x0400, SHARE_ERR_BUSY, "%s:%d Error: %s snapshot is busy.", false},
    {0xE800, SHARE_ERR_ENC_NOT_SUPPORTED, "%s:%d Error: %s Encrtyption is not support.", false},
    {0x9A00, SHARE_ERR_RENAME_MOUNT_POINT, "%s:%d Error: share [%s] has mount point on it.", true},
};

// The platform errors of storing the record, each naming the folder's path or name.
struct UpdateError {
    int platform;
    int code;
    const char* log;
    bool namesPath;
};
const UpdateError kUpdateErrors[] = {
    {0xBE00, SHARE_ERR_BAD_PATH, "%s:%d Error: Share path %s is invalid.", true},
    {0xD700, SHARE_ERR_ACL_NOT_SUPPORTED, "%s:%d Error: ACL is not support for this volume or share name %s.", false},
    {0xE800, SHARE_ERR_ENC_NOT_SUPPORTED, "%s:%d Error: %s Encrtyption is not support.", false},
    {0x1200, SHARE_ERR_BAD_NAME, "%s:%d Error: Share name %s is invalid.", false},
};

}  // namespace

void ShareHandler::UpdateShare() {
    bool success = false;
    int fdLock = -1;
    std::string name;
    Json::Value shareinfo;
    ShareRecord record;
    std::string workingName;

    // Every ending but the hand-over to the background task: the lock goes, the
    // services resume, and the answer is given.
    auto finish = [&]() {
        ServerFormHandler::UnlockFile(fdLock);
        record.reset();
        ResumeService();
        if (!success) {
            response->SetError(errorCode);
            return;
        }
        Json::Value reply(Json::objectValue);
        reply["name"] = workingName;
        if (!UpdateBtrfsShareAttribute(shareinfo)) SHARE_LOGE("%s:%d Failed to update btrfs share attribute");
        ORVEServiceTypeReload(kServiceTypeFile);
        if (shareinfo.isMember("is_ftp_anonymous_chroot_conflict")) reply["is_ftp_anonymous_chroot_conflict"] = true;
        response->SetSuccess(reply);
    };

    if (!CheckShareParam(name, shareinfo)) return finish();
    // The scheduled-task keys are the move's own, and the FTP conflict flag is
    // set's own finding: neither is taken from the request.
    shareinfo = RequestedAttributes(shareinfo, StringOr(Member(shareinfo, "name"), ""));
    shareinfo.removeMember("is_ftp_anonymous_chroot_conflict");
    const std::string volPath = StringOr(Member(shareinfo, "vol_path"), "");
    ORVEMOUNTVOLINFO destination = {};
    if (ORVEMountVolInfoGet(volPath.c_str(), &destination) < 0) {
        SHARE_LOGE("%s:%d Failed to get Dst Volume Info. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return finish();
    }
    if (!ServerFormHandler::LockFile(kLockPath, true, &fdLock)) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ExLock '%s' failed.", kLockPath);
        fdLock = -1;
        return finish();
    }
    if (!LoadShare(name, record, &errorCode)) return finish();

    int encrypted = 0;
    QARNShareIsEncryptionGet(record.get(), &encrypted);
    if (QARNCIsVantlet() && encrypted && destination.fsKind != ORVE_VOLKIND_EXT3 &&
        destination.fsKind != ORVE_VOLKIND_EXT4) {
        SHARE_LOGE("%s:%d Don't support encryption share on non EXT file system.");
        errorCode = SHARE_ERR_VOLUME;
        return finish();
    }
    ORVEMOUNTVOLINFO present = {};
    if (ORVEMountVolInfoGet(record->szPath, &present) < 0 || present.status == 0) {
        SHARE_LOGE("%s:%d can't found volume path %s[0x%04X %s:%d]", record->szPath, ORVE_PLATFORM_ERR);
        errorCode = SHARE_ERR_VOLUME;
        return finish();
    }
    if (present.writable == 0) {
        SHARE_LOGE("%s:%d volume readonly %s[0x%04X %s:%d]", record->szPath, ORVE_PLATFORM_ERR);
        errorCode = SHARE_ERR_VOLUME_READONLY;
        return finish();
    }
    if (!PauseService(name.c_str())) return finish();

    if (!RenameShare(name, shareinfo)) {
        SHARE_LOGE("%s:%d failed to rename [%s -> %s][0x%04X %s:%d]", name.c_str(),
                   StringOr(Member(shareinfo, "name"), "").c_str(), ORVE_PLATFORM_ERR);
        return finish();
    }
    workingName = StringOr(Member(shareinfo, "name"), "");
    if (!UpdateShareAttribute(shareinfo)) {
        SHARE_LOGE("%s:%d failed to update share %s[0x%04X %s:%d]", workingName.c_str(), ORVE_PLATFORM_ERR);
        return finish();
    }

    ORVEVOLUME volume = {};
    if (VolumePathParseEx(record->szPath, &volume) < 0) {
        SHARE_LOGE("%s:%d failed to get volume info of %s[0x%04X %s:%d]", record->szPath, ORVE_PLATFORM_ERR);
        return finish();
    }
    const bool otherVolume = !IsSameVolume(volPath, volume.szVolPath);
    // The renamed folder's state, read from its record under the new name.
    ShareRecord renamed;
    int state = 0;
    if (ORVEShareGet(workingName.c_str(), renamed.addr()) < 0 || QARNShareIsEncryptionGet(renamed.get(), &state) < 0) {
        SHARE_LOGE("%s:%d failed to get share status of %s [0x%04X %s:%d]", workingName.c_str(), ORVE_PLATFORM_ERR);
        return finish();
    }
    const std::string conversion = EncryptionConversion(shareinfo, state);
    if (conversion.empty() && !otherVolume) {
        success = true;
        return finish();
    }
    char binPath[kBinPathBuf] = "";
    if (ORVEShareBinPathGet(volPath.c_str(), binPath, sizeof(binPath)) < 0) {
        SHARE_LOGE("%s:%d Fail to get share bin path from path [%s]", volPath.c_str());
        return finish();
    }
    record.reset();
    MoveShareStart(workingName, binPath, conversion, fdLock, shareinfo);
}

bool ShareHandler::UpdateShareAttribute(Json::Value& shareinfo) {
    const std::string name = StringOr(Member(shareinfo, "name"), "");
    ShareRecord record;
    if (!LoadShare(name, record, &errorCode)) return false;
    PORVESHARE share = record.get();

    // Each present key, in this order, through its setter.
    if (shareinfo.isMember("enc_auto_mount") && !UpdateEncShare(shareinfo, share)) {
        SHARE_LOGE("%s:%d failed to update encryption share status");
        return false;
    }
    auto failed = [this](const char* log) {
        SHARE_LOGE(log);
        errorCode = SHARE_ERR_DEFAULT;
        return false;
    };
    const Json::Value& desc = Member(shareinfo, "desc");
    if (IsText(desc) && QARNShareDescriptionSet(share, desc.asCString()) < 0)
        return failed("%s:%d failed to update description");
    const Json::Value& hidden = Member(shareinfo, "hidden");
    if (hidden.isBool() && QARNShareBrowseableSet(share, !hidden.asBool()) < 0)
        return failed("%s:%d failed to set browseable");
    const Json::Value& hideUnreadable = Member(shareinfo, "hide_unreadable");
    if (hideUnreadable.isBool() && QARNShareHideUnreadableSet(share, hideUnreadable.asBool()) < 0)
        return failed("%s:%d failed to set hide unreadable");
    const Json::Value& recycle = Member(shareinfo, "enable_recycle_bin");
    if (recycle.isBool() && QARNShareRecycleStatusSet(share, recycle.asBool()) < 0)
        return failed("%s:%d failed to set enable recycle bin");
    const Json::Value& adminOnly = Member(shareinfo, "recycle_bin_admin_only");
    if (adminOnly.isBool()) {
        if (QARNShareRecycleAdminOnlyStatusSet(share, adminOnly.asBool()) < 0)
            return failed("%s:%d failed to set recycle bin dmin only");
        if (!SetRecycleBinACL(share->szPath ? share->szPath : "", adminOnly.asBool())) {
            errorCode = SHARE_ERR_DEFAULT;
            return false;
        }
    }
    bool unite = false;
    const Json::Value& unitePermission = Member(shareinfo, "unite_permission");
    int windowsShare = 0;
    if (unitePermission.isBool() && QARNShareIsWinShareGet(share, &windowsShare) == 0 && windowsShare != 0) {
        unite = unitePermission.asBool();
        if (QARNShareIsSkipSmbPermSet(share, !unite) < 0) return failed("%s:%d failed to set skip unite");
    }
    if (shareinfo.isMember("advanceperm")) {
        const unsigned int bits = AdvancePrivBits(shareinfo["advanceperm"]);
        if (QARNShareAdvancePrivSet(share, bits) < 0) {
            SHARE_LOGE("%s:%d Error: Invalid advance privalage: [%d].\n", bits);
            errorCode = SHARE_ERR_DEFAULT;
            return false;
        }
    }

    if (ORVEShareUpdate(share) < 0) {
        const int error = QARNCErrGet();
        for (const UpdateError& entry : kUpdateErrors) {
            if (entry.platform != error) continue;
            errorCode = entry.code;
            SHARE_LOGE(entry.log, entry.namesPath ? (share->szPath ? share->szPath : "") : name.c_str());
            return false;
        }
        SHARE_LOGE("%s:%d Error: share update failed.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    if (BoolOr(recycle, false) &&
        ORVERecycleMkdirBinShare(name.c_str(), 1, BoolOr(adminOnly, false), 0, 0) < 0)
        SHARE_LOGE("%s:%d mkdir recycle bin failed, share=%s", name.c_str());
    if (unite && CheckShareIsAnonymousRoot(name.c_str()) && QARNShareUserRightGet("ftp", share) == kRightNoAccess)
        shareinfo["is_ftp_anonymous_chroot_conflict"] = true;
    return true;
}

bool ShareHandler::UpdateEncShare(const Json::Value& shareinfo, PORVESHARE record) {
    if (!record) {
        errorCode = SHARE_ERR_DEFAULT;
        return false;
    }
    const Json::Value& encryption = Member(shareinfo, "encryption");
    if (!encryption.isBool()) {
        SHARE_LOGE("%s:%d Missing parameter: shareinfo.encryption");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    const Json::Value& autoMount = Member(shareinfo, "enc_auto_mount");
    if (!autoMount.isBool()) {
        SHARE_LOGE("%s:%d Missing parameter: shareinfo.enc_auto_mount");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    int state = 0;
    int mountedAtBoot = 0;
    QARNShareIsEncryptionGet(record, &state);
    QARNShareIsAutoDecryptGet(record, &mountedAtBoot);

    if (state == 0) {
        if (!encryption.asBool()) return true;
        SHARE_LOGE("%s:%d can't change normal to encryption share");
        return false;
    }
    if (!encryption.asBool()) {
        SHARE_LOGE("%s:%d can't change encryption share to normal share");
        return false;
    }
    if ((mountedAtBoot != 0) == autoMount.asBool()) return true;
    if (!autoMount.asBool()) {
        QARNShareIsAutoDecryptSet(record, 0);
        ORVEShareEncKeyFileUnlink(record);
        return true;
    }
    const Json::Value& password = Member(shareinfo, "eam_passwd");
    if (!IsText(password)) {
        SHARE_LOGE("%s:%d Missing parameter: shareinfo.eam_passwd");
        errorCode = SHARE_ERR_BAD_PARAMETER;
        return false;
    }
    if (ORVEShareEncKeyVerify(record, password.asCString()) < 0) {
        SHARE_LOGE("%s:%d Failed to verify password of '%s' [0x%04X %s:%d]", record->szName ? record->szName : "",
                   ORVE_PLATFORM_ERR);
        errorCode = SHARE_ERR_WRONG_PASSWORD;
        return false;
    }
    QARNShareIsAutoDecryptSet(record, 1);
    if (ORVEShareEncKeySave(record, password.asCString()) < 0) {
        SHARE_LOGE("%s:%d Failed to save key of '%s' [0x%04X %s:%d]", record->szName ? record->szName : "",
                   ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

bool ShareHandler::RenameShare(const std::string& name, const Json::Value& shareinfo) {
    const Json::Value& newNameValue = Member(shareinfo, "name");
    if (!IsText(newNameValue)) {
        SHARE_LOGE("%s:%d Can't find new share name");
        return false;
    }
    const std::string newName = newNameValue.asString();
    if (newName == name) return true;
    if (ShareNameCheck(newName.c_str()) & ORVESHARE_NAME_INVALID) {
        errorCode = SHARE_ERR_NAME_CHECK;
        return false;
    }
    if (ORVEShareRename(name.c_str(), newName.c_str()) < 0) {
        const int error = QARNCErrGet();
        for (const RenameError& entry : kRenameErrors) {
            if (entry.platform != error) continue;
            errorCode = entry.code;
            SHARE_LOGE(entry.log, (entry.namesOld ? name : newName).c_str());
            return false;
        }
        if (error == 0xD700) {
            errorCode = SHARE_ERR_ACL_NOT_SUPPORTED;
            SHARE_LOGE("%s:%d Error: ACL is not support for this volume or share name %s.[0x%04X %s:%d]",
                       newName.c_str(), ORVE_PLATFORM_ERR);
        } else {
            SHARE_LOGE("%s:%d Error: [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        }
        return false;
    }
    if (!SchedUpdateConf(name, newName)) SHARE_LOGE("%s:%d Failed to update share schedule snapshot config");
    return true;
}

bool ShareHandler::SchedUpdateConf(std::string oldName, std::string newName) {
    SchedTask task(ORVESchedTaskAlloc());
    if (!task) {
        SHARE_LOGE("%s:%d Failed to create new task schedule.[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    char taskId[kSchedIdBuf] = "";
    const int stored = ORVEShareSnapConfGet(newName.c_str(), "schedule_task_id", taskId, sizeof(taskId));
    if (stored == -1) {
        SHARE_LOGE("%s:%d Failed to get share(%s) sharesnap config [0x%04X %s:%d]", newName.c_str(),
                   ORVE_PLATFORM_ERR);
        return false;
    }
    if (stored == 0) return true;
    int64_t id = -1;
    if (!ScheduledSnapshotTask::ParseTaskId(taskId, &id) || ORVESchedTaskLoad(id, task.get()) != 0) {
        SHARE_LOGE("%s:%d Failed to load task(id:%s) from TaskScheduler", taskId);
        return false;
    }
    if (ScheduledSnapshotTask::SetNameAndCommand(task.get(), newName) < 0 || ORVESchedTaskSave(task.get()) < 0) {
        SHARE_LOGE("%s:%d Save task failed. [0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}
