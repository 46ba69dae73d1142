// A shared-folder record as the JSON object of list and get, with its snapshot,
// schedule, retention and move-state keys.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "json_read.h"
#include "json_text.h"
#include "list_flags.h"
#include "orve_retention.h"
#include "orve_sched.h"
#include "orve_snapshot.h"
#include "move_task.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "scheduled_snapshot_task.h"
#include "share_handler.h"
#include "share_json.h"
#include "share_log.h"
#include "vkr_task.h"

namespace {

// The folder object's keys are the literals below, never copied into the object
// (nor into the reply the host prints).
using Key = Json::StaticString;

const int kPathBuf = 4096;
const int kSnapConfBuf = 1024;
const int kUuidBuf = 37;
const int kFsTypeBtrfs = 3;
const int kFsTypeExfat = 18;
const int kSnapActionsAll = 511;

// Folder keys that are one bit of the advanced-privilege or the status word,
// each written when its option flag is set.
enum class Word { AdvPriv, Status };
struct BitKey {
    ListFlag flag;
    const char* key;
    Word word;
    unsigned bit;
};
const BitKey kBitKeys[] = {
    {ListFlag::ShowAdvPriv, "disable_list", Word::AdvPriv, 0x1},
    {ListFlag::ShowAdvPriv, "disable_modify", Word::AdvPriv, 0x2},
    {ListFlag::ShowAdvPriv, "disable_download", Word::AdvPriv, 0x4},
    {ListFlag::ShowRecyclebin, "enable_recycle_bin", Word::Status, ORVESHARE_STATUS_RECYCLE_BIN},
    {ListFlag::ShowRecyclebin, "recycle_bin_admin_only", Word::Status, ORVESHARE_STATUS_RECYCLE_ADMIN_ONLY},
    {ListFlag::ShowAdvSetting, "hide_unreadable", Word::Status, ORVESHARE_STATUS_HIDE_UNREADABLE},
    {ListFlag::IsDisableList, "disable_list", Word::AdvPriv, 0x1},
    {ListFlag::IsDisableModify, "disable_modify", Word::AdvPriv, 0x2},
    {ListFlag::IsDisableDownload, "disable_download", Word::AdvPriv, 0x4},
};

const char* ExternalDevType(int kind) {
    switch (kind) {
        case 1: return "USB";
        case 2: return "ESATA";
        default: return "SDCARD";
    }
}

// A folder on a Btrfs volume whose data directory is a subvolume.
bool IsBtrfsShare(PORVESHARE record, const char* entityPath) {
    char volPath[kPathBuf] = {0};
    return ORVEShareVolPathGet(record->szPath, volPath, sizeof(volPath)) == 0 &&
           ORVEGetFSType(volPath, 0) == kFsTypeBtrfs && ORVEBtrfsIsSubVol(entityPath) == 1;
}

// A platform test "non-zero for yes" that may also fail with a negative answer;
// a failed test counts as no.
bool Yes(int answer) { return answer > 0; }

// A text the platform allocates for the read-only attribute, or "" when the call
// fails or gives none.
template <class Getter>
std::string ReadOnlyText(Getter getter) {
    MallocText text;
    if (getter(text.addr()) != 0 || !text) return "";
    return text.get();
}

void WriteEncryptionKeys(PORVESHARE record, const Json::Value& options, Json::Value& share) {
    if (!share_json::Flag(options, "haveSupportEnc")) {
        share[Key("encryption")] = 0;
        share[Key("enc_auto_mount")] = false;
        return;
    }
    share[Key("enc_auto_mount")] = (record->fStatus & ORVESHARE_STATUS_AUTOMOUNT) != 0;
    if (record->fStatus & ORVESHARE_STATUS_ENCRYPTED) {
        share[Key("encryption")] = (record->fStatus & ORVESHARE_STATUS_UNMOUNTED) ? 1 : 2;
        share[Key("enc_aes_length")] = record->keyLength == 16 ? "AES128" : "AES256";
    } else {
        share[Key("encryption")] = 0;
    }
}

void WritePlatformFlagKeys(PORVESHARE record, const ListFlags& flags, Json::Value& share) {
    if (flags.has(ListFlag::IsACLMode)) {
        int winShare = 0;
        QARNShareIsWinShareGet(record, &winShare);
        share[Key("is_aclmode")] = winShare != 0;
    }
    if (flags.has(ListFlag::NeedMigrate)) {
        int migrate = 0;
        ORVEShareNeedMigrate(record, &migrate);
        share[Key("migrate")] = migrate != 0;
    }
    if (flags.has(ListFlag::IsServiceShare)) share[Key("is_service_share")] = Yes(QARNShareIsServiceShareName(record->szName));
    if (flags.has(ListFlag::IsUnitePermission)) {
        int winShare = 0, skipSmbPerm = 0;
        QARNShareIsWinShareGet(record, &winShare);
        QARNShareIsSkipSmbPermGet(record, &skipSmbPerm);
        share[Key("unite_permission")] = winShare != 0 && skipSmbPerm == 0;
    }
    if (flags.has(ListFlag::IsSupportACL)) share[Key("is_support_acl")] = Yes(ORVEShareIsSupportAcl(record));
    if (flags.has(ListFlag::IsSyncShare))
        share[Key("is_sync_share")] = Yes(QARNCSupportGet("support_q4q")) && Yes(ORVEQ4QIsSyncedShare(record->szName));
}

void WriteReadOnlyKeys(PORVESHARE record, FolderJsonScope& scope, Json::Value& share) {
    const ListFlags& flags = scope.flags();
    int readOnly = 0;
    QARNShareIsReadOnlyGet(record, &readOnly);
    const char* name = record->szName;
    if (flags.has(ListFlag::IsForceReadonly)) share[Key("is_force_readonly")] = readOnly != 0;
    if (flags.has(ListFlag::ShowForceReadonlyReason))
        share[Key("force_readonly_reason")] =
            readOnly ? ReadOnlyText([name](char** text) { return ORVEShareAttrReadOnlyCanReg(name, 0, text); }) : "";
    if (flags.has(ListFlag::ShowForceReadonlySubscriber))
        share[Key("force_readonly_subscriber")] =
            readOnly ? ReadOnlyText([name](char** text) { return ORVEShareAttrReadOnlySubscriberGet(name, text); })
                     : "";
    if (flags.has(ListFlag::IsShareMoving)) {
        std::string taskId;
        share[Key("is_share_moving")] = scope.moveTasks().IsShareMoving(name, taskId);
        share[Key("task_id")] = taskId;
    }
}

void WriteBtrfsKeys(PORVESHARE record, const char* entityPath, FolderJsonScope& scope, Json::Value& share) {
    const ListFlags& flags = scope.flags();
    if (flags.has(ListFlag::IsSnapshotBrowsing))
        share[Key("enable_snapshot_browsing")] = (record->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING) != 0;
    if (flags.has(ListFlag::IsShareQuota)) {
        ORVESHARE_QUOTA quota = {};
        if (ORVEQuotaShareQuotaGet(record, &quota) < 0) {
            SHARE_LOGE("%s:%d Failed to get share[%s] quota", record->szName);
        } else {
            share[Key("quota_value")] = quota.quota;
            share[Key("share_quota_used")] = ORVEUnitTrans(1, static_cast<float>(quota.used));
        }
    }
    if (flags.has(ListFlag::SnapshotInfo)) {
        ShareHandler::FillSnapshotList(record, share[Key("snapshot_info")]);
        WriteSnapshotSchedule(record, scope.retentionTexts(), share[Key("snapshot_info")]);
    } else {
        if (flags.has(ListFlag::SnapshotList)) ShareHandler::FillSnapshotList(record, share[Key("snapshot_info")]);
        if (flags.has(ListFlag::SnapshotSchedule))
            WriteSnapshotSchedule(record, scope.retentionTexts(), share[Key("snapshot_info")]);
    }
    if (flags.has(ListFlag::LastSnapshot)) {
        char latest[kPathBuf] = {0};
        if (ORVEShareSnapGetLatest(record, latest, sizeof(latest)) > 0)
            share[Key("snapshot_info")][Key("last_snapshot")][Key("time")] = latest;
    }
    if (flags.has(ListFlag::SnapshotCount)) {
        int count = 0;
        if (ORVEShareSnapGetSnapCount(record, &count, 0) >= 0) share[Key("snapshot_info")][Key("snapshot_count")] = count;
    }
    const bool cow = flags.has(ListFlag::IsCow), compress = flags.has(ListFlag::IsCompress);
    if ((cow || compress) && ORVEBtrfsIsSubVol(entityPath) != 0) {
        if (cow) share[Key("enable_share_cow")] = QARNFSGetBTRFSNodatacow(entityPath) != 1;
        if (compress) share[Key("enable_share_compress")] = QARNFSGetBTRFSCompression(entityPath) == 1;
    }
}

void WriteSnapshotSupportKeys(PORVESHARE record, const char* entityPath, const ListFlags& flags, Json::Value& share) {
    if (!flags.has(ListFlag::SupportSnapshot)) return;
    share[Key("support_snapshot")] = false;
    if (!IsBtrfsShare(record, entityPath)) return;
    share[Key("support_snapshot")] = true;
    int actions = kSnapActionsAll;
    if (ORVEShareSnapBlackList(record, &actions) < 0) {
        SHARE_LOGE("%s:%d Failed to get share[%s] snapshot action", record->szName);
        actions = 0;
    }
    share[Key("support_action")] = actions;
    share[Key("is_block_snap_action")] = (record->fStatus & ORVESHARE_STATUS_BLOCK_SNAP_ACTION) != 0;
}

// The collecting selector's "additional" attribute keys of each snapshot entry.
Json::Value SnapshotListContext() {
    Json::Value context;
    context["additional"].append("snap_size");
    context["additional"].append("schedule_snapshot");
    return context;
}

}  // namespace

int AppendSnapshotEntry(const char* name, PQARNSZHASH attrs, void* context) {
    Json::Value& ctx = *static_cast<Json::Value*>(context);
    Json::Value entry;
    entry[Key("time")] = name ? name : "";
    const Json::Value& additional = share_json::Member(ctx, "additional");
    if (additional.isArray()) {
        for (const auto& key : additional) {
            if (!key.isString()) continue;
            const char* value = QARNCSzHashGetValue(attrs, key.asCString());
            entry[key.asCString()] = value ? value : "";
        }
    }
    ctx[Key("snapshots")].append(std::move(entry));
    return 1;
}

MoveTaskIds::MoveTaskIds() : manager_(kMoveTaskOwner) {}

bool MoveTaskIds::IsShareMoving(const char* name, std::string& taskId) {
    if (!listed_) {
        ids_ = manager_.getAllTaskId(kMoveTaskPrefix);
        listed_ = true;
    }
    if (!ids_.isArray()) return false;
    for (const auto& id : ids_) {
        if (!id.isString()) continue;
        // A task that ended between the listing and the look-up is skipped.
        std::unique_ptr<VKR::Task> task(manager_.getTask(id.asString()));
        if (!task) continue;
        const Json::Value info = task->getProperty("info");
        const Json::Value& param = share_json::Member(info, "param");
        if (share_json::StringOr(share_json::Member(param, "name"), "") != (name ? name : "")) continue;
        if (QARNCProcAlive(task->getCreatePid()) == 1) {
            taskId = std::string(kMoveTaskOwner) + "/" + id.asString();
            return true;
        }
        task->remove();
    }
    return false;
}

FolderJsonScope::FolderJsonScope(const Json::Value* options)
    : options_(options ? options : &Json::Value::nullSingleton()), flags_(ListFlags::FromOptions(*options_)) {}

void ShareHandler::ShareStrctToJson(PORVESHARE record, Json::Value* options, Json::Value& share) {
    FolderJsonScope scope(options);
    WriteShareJson(record, scope, share);
}

void WriteShareJson(PORVESHARE record, FolderJsonScope& scope, Json::Value& share) {
    if (!record) {
        SHARE_LOGE("%s:%d bad parameters![0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        return;
    }
    const Json::Value& options = scope.options();
    const ListFlags& flags = scope.flags();

    char entityPath[kPathBuf] = {0};
    int encrypted = 0;
    if (QARNShareIsEncryptionGet(record, &encrypted) >= 0 && encrypted) {
        if (QARNShareEncryptPathGet(record->szPath, entityPath, sizeof(entityPath)) < 0) {
            SHARE_LOGE("%s:%d failed to get entity path of %s [0x%04X %s:%d]", record->szName, ORVE_PLATFORM_ERR);
            return;
        }
    } else if (record->szPath) {
        snprintf(entityPath, sizeof(entityPath), "%s", record->szPath);
    }

    share[Key("name")] = record->szName ? record->szName : "";
    share[Key("desc")] = record->szDesc ? record->szDesc : "";
    share[Key("is_usb_share")] = false;
    char uuid[kUuidBuf] = {0};
    if (ORVEShareUuidGet(record, uuid, sizeof(uuid)) < 0) {
        SHARE_LOGE("%s:%d failed to get share uuid of %s", record->szName);
        uuid[0] = '\0';
    }
    share[Key("uuid")] = uuid;
    const int external = ShareHandler::CheckIsExternalShare(share[Key("name")].asString());
    if (external != 0) {
        share[Key("is_usb_share")] = true;
        share[Key("external_dev_type")] = ExternalDevType(external);
    }

    ORVEVOLUME volume{};
    if (VolumePathParseEx(record->szPath, &volume) == 0) {
        if (volume.fFlags & ORVEVOLUME_FLAG_EXTERNAL)
            share[Key("display_vol_name")] = ORVE::QLT::STORAGE_WEBUTILS::Volume::ToUIUsbSataVolumeStr(volume);
        share[Key("vol_path")] = volume.szVolPath;
    } else {
        share[Key("vol_path")] = "";
    }

    if (flags.has(ListFlag::ShowHidden)) share[Key("hidden")] = record->browseable == 0;
    for (const auto& row : kBitKeys) {
        if (!flags.has(row.flag)) continue;
        const unsigned word = row.word == Word::AdvPriv ? record->fAdvPriv : record->fStatus;
        share[Key(row.key)] = (word & row.bit) != 0;
    }
    if (flags.has(ListFlag::ShowEnc)) WriteEncryptionKeys(record, options, share);
    WritePlatformFlagKeys(record, flags, share);
    WriteReadOnlyKeys(record, scope, share);
    if (IsBtrfsShare(record, entityPath)) WriteBtrfsKeys(record, entityPath, scope, share);
    WriteSnapshotSupportKeys(record, entityPath, flags, share);
    if (flags.has(ListFlag::IsClusterShare)) {
        const bool cluster = (record->fStatus & ORVESHARE_STATUS_CLUSTER) != 0;
        share[Key("is_cluster_share")] = cluster;
        if (cluster) share[Key("cluster_share_mount")] = (record->fStatus & ORVESHARE_STATUS_UNMOUNTED) == 0;
    }
    if (flags.has(ListFlag::ExFATShare)) share[Key("is_exfat_share")] = ORVEGetFSType(entityPath, 0) == kFsTypeExfat;
}

void ShareHandler::FillSnapshotList(PORVESHARE record, Json::Value& info) {
    static char hideFalse[] = "hide==false";
    Json::Value context = SnapshotListContext();
    SzList names(QARNCSzListAlloc(512));
    if (!names) return;
    SnapChain chain;
    if (ORVEShareSnapSelectorAdd(chain.addr(), AppendSnapshotEntry, &context) < 0 ||
        ORVEShareSnapSelectorAdd(chain.addr(), ORVEShareSnapAttrSelector, hideFalse) < 0) {
        SHARE_LOGE("%s:%d Failed to add attr selector");
        return;
    }
    if (ORVEShareSnapList(record, names.addr(), chain.get()) < 0) {
        SHARE_LOGE("%s:%d Failed to list share snapshot");
        return;
    }
    char lastRestore[kSnapConfBuf] = {0};
    const bool restored = ORVEShareSnapConfGet(record->szName, "last_restore", lastRestore, sizeof(lastRestore)) == 1;
    // Null when no snapshot was listed.
    info[Key("snapshots")] = std::move(context[Key("snapshots")]);
    info[Key("last_restore")] = restored ? lastRestore : "-1";
}

void ShareHandler::FillSnapshotSchedule(PORVESHARE record, Json::Value& info) {
    RetentionTexts retentionTexts;
    WriteSnapshotSchedule(record, retentionTexts, info);
}

bool RetentionTexts::Parse(const char* text, Json::Value& value) {
    if (!lastParsed_ || lastText_ != text) {
        lastText_ = text;
        lastParsed_ = JsonText::FromString(lastText_, lastValue_);
        if (!lastParsed_) return false;
    }
    value = lastValue_;
    return true;
}

void WriteSnapshotSchedule(PORVESHARE record, RetentionTexts& retentionTexts, Json::Value& info) {
    char taskId[kSnapConfBuf] = {0};
    if (ORVEShareSnapConfGet(record->szName, "schedule_task_id", taskId, sizeof(taskId)) == 1) {
        SchedTask task(ORVESchedTaskAlloc());
        if (!task) return;
        int64_t id = -1;
        if (!ScheduledSnapshotTask::ParseTaskId(taskId, &id) || id < 0 || ORVESchedTaskLoad(id, task.get()) != 0) {
            SHARE_LOGE("%s:%d Failed to load task id(%s) [0x%04X %s:%d]", taskId, ORVE_PLATFORM_ERR);
            return;
        }
        int enabled = 0;
        Json::Value scratch;
        if (ORVESchedCTaskIsEnabled(&enabled, task.get()) == 0 && enabled &&
            ORVESchedTaskConvertToJson_Schedule(task.get(), scratch))
            info[Key("schedule")] = scratch.isObject() ? std::move(scratch[Key("schedule")]) : Json::Value();
    }

    ORVERETENTION_POLICY policy = {};
    PlatformText text;
    Json::Value retention;
    if (ORVERETENTIONGetPolicyInfo("Share#", record->szName, &policy, 0) == 0 &&
        ORVERETENTIONPolicyToJsonStr("Share#", record->szName, &policy, text.addr()) == 0 && text &&
        retentionTexts.Parse(text.get(), retention))
        info[Key("retention")] = std::move(retention);
}

bool ShareHandler::IsShareMoving(const char* name, std::string& taskId) {
    return MoveTaskIds().IsShareMoving(name, taskId);
}

int ShareHandler::CheckIsExternalShare(std::string name) {
    if (Yes(BlShareIIsSDSection(name.c_str()))) return 3;
    if (Yes(BlShareIIsUsbSection(name.c_str()))) return 1;
    if (Yes(BlShareIIsSATASection(name.c_str()))) return 2;
    return 0;
}
