#include "list_flags.h"

#include <string>
#include <unordered_map>

const ListFlagWord kListFlagWords[static_cast<size_t>(ListFlag::Count)] = {
    {"hidden", "blShowHidden", ListFlag::ShowHidden},
    {"encryption", "blShowEnc", ListFlag::ShowEnc},
    {"advance_privilege", "blShowAdvPriv", ListFlag::ShowAdvPriv},
    {"recyclebin", "blShowRecyclebin", ListFlag::ShowRecyclebin},
    {"advance_setting", "blShowAdvSetting", ListFlag::ShowAdvSetting},
    {"is_aclmode", "blIsACLMode", ListFlag::IsACLMode},
    {"migrate", "blNeedMigrate", ListFlag::NeedMigrate},
    {"is_service_share", "blIsServiceShare", ListFlag::IsServiceShare},
    {"disable_list", "blIsDisableList", ListFlag::IsDisableList},
    {"disable_modify", "blIsDisableModify", ListFlag::IsDisableModify},
    {"disable_download", "blIsDisableDownload", ListFlag::IsDisableDownload},
    {"unite_permission", "blIsUnitePermission", ListFlag::IsUnitePermission},
    {"is_support_acl", "blIsSupportACL", ListFlag::IsSupportACL},
    {"is_sync_share", "blIsSyncShare", ListFlag::IsSyncShare},
    {"enable_snapshot_browsing", "blIsSnapshotBrowsing", ListFlag::IsSnapshotBrowsing},
    {"enable_share_cow", "blIsCow", ListFlag::IsCow},
    {"enable_share_compress", "blIsCompress", ListFlag::IsCompress},
    {"support_snapshot", "blSupportSnapshot", ListFlag::SupportSnapshot},
    {"share_quota", "blIsShareQuota", ListFlag::IsShareQuota},
    {"snapshot_info", "blSnapshotInfo", ListFlag::SnapshotInfo},
    {"snapshot_list", "blSnapshotList", ListFlag::SnapshotList},
    {"snapshot_schedule", "blSnapshotSchedule", ListFlag::SnapshotSchedule},
    {"last_snapshot", "blLastSnapshot", ListFlag::LastSnapshot},
    {"snapshot_count", "blSnapshotCount", ListFlag::SnapshotCount},
    {"is_force_readonly", "blIsForceReadonly", ListFlag::IsForceReadonly},
    {"force_readonly_reason", "blShowForceReadonlyReason", ListFlag::ShowForceReadonlyReason},
    {"force_readonly_subscriber", "blShowForceReadonlySubscriber", ListFlag::ShowForceReadonlySubscriber},
    {"is_share_moving", "blIsShareMoving", ListFlag::IsShareMoving},
    {"is_cluster_share", "blIsClusterShare", ListFlag::IsClusterShare},
    {"is_exfat_share", "blExFATShare", ListFlag::ExFATShare},
};

ListFlags ListFlags::FromOptions(const Json::Value& options) {
    static const std::unordered_map<std::string, ListFlag> byFlag = [] {
        std::unordered_map<std::string, ListFlag> map;
        for (const auto& row : kListFlagWords) map.emplace(row.flag, row.id);
        return map;
    }();
    ListFlags flags;
    if (!options.isObject()) return flags;
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (!it->isBool() || !it->asBool()) continue;
        auto found = byFlag.find(it.name());
        if (found != byFlag.end()) flags.bits_.set(static_cast<size_t>(found->second));
    }
    return flags;
}
