// The option flags of the shared-folder list options (ShareListOptions): one per
// word of "additional". The options object holds each flag by name, set to true;
// the folder JSON reads them as a ListFlags set made once per folder object.
#pragma once

#include <json/json.h>

#include <bitset>
#include <cstddef>

// The folder-kind mask (ShareTypeMask) without a "shareType" parameter.
const int kDefaultShareTypeMask = 0x307;

enum class ListFlag : unsigned {
    ShowHidden,
    ShowEnc,
    ShowAdvPriv,
    ShowRecyclebin,
    ShowAdvSetting,
    IsACLMode,
    NeedMigrate,
    IsServiceShare,
    IsDisableList,
    IsDisableModify,
    IsDisableDownload,
    IsUnitePermission,
    IsSupportACL,
    IsSyncShare,
    IsSnapshotBrowsing,
    IsCow,
    IsCompress,
    SupportSnapshot,
    IsShareQuota,
    SnapshotInfo,
    SnapshotList,
    SnapshotSchedule,
    LastSnapshot,
    SnapshotCount,
    IsForceReadonly,
    ShowForceReadonlyReason,
    ShowForceReadonlySubscriber,
    IsShareMoving,
    IsClusterShare,
    ExFATShare,
    Count
};

// A word of "additional", the option flag it sets, and that flag's id.
struct ListFlagWord {
    const char* word;
    const char* flag;
    ListFlag id;
};

extern const ListFlagWord kListFlagWords[static_cast<size_t>(ListFlag::Count)];

// The flags set (true) in an options object.
class ListFlags {
public:
    static ListFlags FromOptions(const Json::Value& options);
    bool has(ListFlag flag) const { return bits_.test(static_cast<size_t>(flag)); }

private:
    std::bitset<static_cast<size_t>(ListFlag::Count)> bits_;
};
