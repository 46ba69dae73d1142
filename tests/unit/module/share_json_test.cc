// Folder records as the JSON objects of list and get.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "module_test_util.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_fixture.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"
#include "vkr_task.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// The folder object of `name` with the options that `params` give.
Json::Value ShareObject(const std::string& name, const Json::Value& params) {
    // The request exists only to carry `params`: FillGetShareParam turns its "additional" words
    // into `options`, and the static ShareStrctToJson then decides from `options` which keys to
    // write. A test therefore covers both steps at once.
    ORVE::APIRequest request("ORVE.Core.Share", "get", 1, "admin", params);
    ORVE::APIResponse response;
    ShareHandler handler(&request, &response);
    Json::Value options(Json::objectValue);
    handler.FillGetShareParam(options);
    PORVESHARE record = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value. After a failure `record` may still be null, which ShareStrctToJson accepts.
    EXPECT_EQ(ORVEShareGet(name.c_str(), &record), 0) << name;
    // It starts as a JSON null and stays so when the builder gives up, so callers can test for "no
    // object" with isNull().
    Json::Value share;
    ShareHandler::ShareStrctToJson(record, &options, share);
    // The record was allocated for this function by ORVEShareGet. It may be freed only after the
    // object is built from it.
    ORVEShareFree(record);
    return share;
}

// Wraps a JSON array of option words as request parameters: the text ["hidden"] becomes
// {"additional": ["hidden"]}. The text "[]" asks for no options.
Json::Value WithAdditional(const char* wordsJson) {
    Json::Value params;
    params["additional"] = Parse(wordsJson);
    return params;
}

// Every key of `expected` stands in `actual` with the same value.
void ExpectHas(const Json::Value& actual, const Json::Value& expected) {
    // The check runs one way only: further keys in `actual` do not fail it, and an `expected` of
    // {} checks nothing. `actual` is const, so reading a missing key gives null without adding the
    // key, and the comparison then fails. Json::Value equality also compares types: 100.0 does not
    // equal 100.
    for (const auto& key : expected.getMemberNames())
        EXPECT_EQ(actual[key], expected[key]) << "key " << key << " in " << actual.toStyledString();
}

// gtest makes a new fixture object for each test, so each one starts from a freshly built
// kShareWorld and may change settings, tasks or files in it.
class ShareJson : public ::testing::Test {
protected:
    // The explicit std::string hands the world over as JSON text. A bare const char* converts to
    // Json::Value as well as to std::string.
    TestRoot root{std::string(orve_test::kShareWorld)};
};

// Checks in both directions: ExpectHas finds keys that are missing or wrong, and the inner loop
// finds keys that should not be there when no option was asked for.
TEST_F(ShareJson, WithoutOptionsOnlyTheFixedKeys) {
    // The later rows name only the keys in which the folder differs from the first two, since
    // ExpectHas ignores the rest.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"plain", R"({"name": "plain", "desc": "Plain files", "is_usb_share": false,
                      "uuid": "11111111-2222-3333-4444-555555555555", "vol_path": "/volume1"})"},
        {"usbshare1", R"({"name": "usbshare1", "desc": "", "is_usb_share": true, "external_dev_type": "USB",
                          "display_vol_name": "USB Disk 1", "vol_path": "/volumeUSB1"})"},
        {"sdcard", R"({"is_usb_share": true, "external_dev_type": "SDCARD"})"},
        {"esata", R"({"is_usb_share": true, "external_dev_type": "ESATA"})"},
        {"onext4", R"({"is_usb_share": false, "vol_path": "/volume2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value share = ShareObject(c.name, Json::Value(Json::objectValue));
        Json::Value expected = Parse(c.expected);
        ExpectHas(share, expected);
        // A new key that is written without an option must be added to this list, together with
        // the rows above where its value matters.
        for (const auto& key : share.getMemberNames())
            EXPECT_TRUE(key == "name" || key == "desc" || key == "is_usb_share" || key == "uuid" ||
                        key == "vol_path" || key == "external_dev_type" || key == "display_vol_name")
                << "unexpected key " << key;
        // Most folders of the world give no uuid, yet each one tested must report one in the usual
        // form: 32 hex digits and 4 hyphens make 36 characters.
        EXPECT_EQ(share["uuid"].asString().size(), 36u);
    }
}

// Each row asks one folder for some words and names the values that must come back. Words and keys
// are not one to one: "encryption" also brings enc_auto_mount and, for encrypted folders,
// enc_aes_length, and "support_snapshot" also brings support_action and is_block_snap_action.
TEST_F(ShareJson, OptionRowsWriteTheirKeys) {
    // Some values are derived from the world. The encryption number is 0 for a plain folder, 1 for
    // an encrypted one that is not mounted and 2 for a mounted one. A key_length of 16 bytes is
    // 128 bits, hence AES128. nodatacow true is reported the other way round, as enable_share_cow
    // false. A folder that sets no snap_actions reports 511, while "flags" reports its own 7.
    const struct {
        const char* name;
        const char* words;
        const char* expected;
    } cases[] = {
        {"plain", R"(["hidden"])", R"({"hidden": false})"},
        {"hiddenone", R"(["hidden"])", R"({"hidden": true})"},
        {"flags", R"(["advance_privilege"])",
         R"({"disable_list": true, "disable_modify": false, "disable_download": true})"},
        {"flags", R"(["disable_modify"])", R"({"disable_modify": false})"},
        {"flags", R"(["recyclebin", "advance_setting"])",
         R"({"enable_recycle_bin": true, "recycle_bin_admin_only": true, "hide_unreadable": true})"},
        {"plain", R"(["recyclebin", "advance_setting"])",
         R"({"enable_recycle_bin": false, "recycle_bin_admin_only": false, "hide_unreadable": false})"},
        {"vault", R"(["encryption"])", R"({"encryption": 2, "enc_auto_mount": true, "enc_aes_length": "AES128"})"},
        {"locked", R"(["encryption"])", R"({"encryption": 1, "enc_auto_mount": false, "enc_aes_length": "AES256"})"},
        {"plain", R"(["encryption"])", R"({"encryption": 0, "enc_auto_mount": false})"},
        {"flags", R"(["is_aclmode", "migrate", "is_service_share", "unite_permission", "is_support_acl", "is_sync_share"])",
         R"({"is_aclmode": true, "migrate": true, "is_service_share": true, "unite_permission": true,
             "is_support_acl": true, "is_sync_share": true})"},
        {"plain", R"(["is_aclmode", "migrate", "is_service_share", "unite_permission", "is_sync_share"])",
         R"({"is_aclmode": false, "migrate": false, "is_service_share": false, "unite_permission": false,
             "is_sync_share": false})"},
        {"ro", R"(["is_force_readonly", "force_readonly_reason", "force_readonly_subscriber"])",
         R"({"is_force_readonly": true, "force_readonly_reason": "held by sync", "force_readonly_subscriber": "sync"})"},
        {"plain", R"(["is_force_readonly", "force_readonly_reason", "force_readonly_subscriber"])",
         R"({"is_force_readonly": false, "force_readonly_reason": "", "force_readonly_subscriber": ""})"},
        {"plain", R"(["is_share_moving"])", R"({"is_share_moving": false, "task_id": ""})"},
        {"flags", R"(["enable_snapshot_browsing", "share_quota", "enable_share_cow", "enable_share_compress", "support_snapshot"])",
         R"({"enable_snapshot_browsing": true, "quota_value": 100.0, "share_quota_used": 50.0, "enable_share_cow": false,
             "enable_share_compress": true, "support_snapshot": true, "support_action": 7, "is_block_snap_action": true})"},
        {"plain", R"(["enable_share_cow", "enable_share_compress", "support_snapshot"])",
         R"({"enable_share_cow": true, "enable_share_compress": false, "support_snapshot": true, "support_action": 511,
             "is_block_snap_action": false})"},
        {"clus", R"(["is_cluster_share"])", R"({"is_cluster_share": true, "cluster_share_mount": true})"},
        {"exf", R"(["is_exfat_share"])", R"({"is_exfat_share": true})"},
        {"plain", R"(["is_exfat_share"])", R"({"is_exfat_share": false})"},
    };
    for (const auto& c : cases) {
        // The folder name alone would not tell the rows apart, since "plain" and "flags" stand in
        // several of them.
        SCOPED_TRACE(std::string(c.name) + " " + c.words);
        ExpectHas(ShareObject(c.name, WithAdditional(c.words)), Parse(c.expected));
    }
}

TEST_F(ShareJson, KeysThatNeedAFlagAreAbsentWithoutIt) {
    Json::Value share = ShareObject("plain", WithAdditional(R"(["is_cluster_share"])"));
    EXPECT_FALSE(share["is_cluster_share"].asBool());
    // isMember is needed here: reading a missing key with operator[] on a Json::Value that is not
    // const adds it as null, so the read itself would create the key.
    EXPECT_FALSE(share.isMember("cluster_share_mount"));
    Json::Value plainEnc = ShareObject("plain", WithAdditional(R"(["encryption"])"));
    // An unencrypted folder still reports encryption 0, as the rows above show, but has no key
    // length to report.
    EXPECT_FALSE(plainEnc.isMember("enc_aes_length"));
}

// "onext4" lies on /volume2, which is ext4. Asking for these words there is no error: the object
// is still built and the keys that depend on btrfs are left out, including the whole
// snapshot_info, for which three of the words ask.
TEST_F(ShareJson, FoldersOffBtrfsGetNoSnapshotQuotaOrCopyOnWriteKeys) {
    Json::Value share = ShareObject(
        "onext4", WithAdditional(R"(["enable_snapshot_browsing", "share_quota", "snapshot_info", "last_snapshot",
                                     "snapshot_count", "enable_share_cow", "enable_share_compress", "support_snapshot"])"));
    for (const char* key : {"enable_snapshot_browsing", "quota_value", "share_quota_used", "snapshot_info",
                            "enable_share_cow", "enable_share_compress", "support_action", "is_block_snap_action"})
        EXPECT_FALSE(share.isMember(key)) << key;
    // support_snapshot itself reads false, while the two keys that come with it on btrfs are
    // absent.
    EXPECT_FALSE(share["support_snapshot"].asBool());
}

TEST_F(ShareJson, EncryptionKeysWhileEncryptionIsNotSupported) {
    // The setting is changed after the world was built with "yes", so "vault" and "locked" are
    // still encrypted folders. They must now report the same as "plain".
    orve_standin::SetConf("support_share_encryption", "no");
    for (const char* name : {"vault", "locked", "plain"}) {
        SCOPED_TRACE(name);
        Json::Value share = ShareObject(name, WithAdditional(R"(["encryption"])"));
        // Comparing with a typed value also proves that the key is there: a missing key reads as
        // null, which does not equal 0 or false.
        EXPECT_EQ(share["encryption"], Json::Value(0));
        EXPECT_EQ(share["enc_auto_mount"], Json::Value(false));
        EXPECT_FALSE(share.isMember("enc_aes_length"));
    }
}

TEST_F(ShareJson, SnapshotInfoListsVisibleSnapshotsWithScheduleAndRetention) {
    // `info` is a copy. operator[] returns a reference into the temporary object of ShareObject,
    // which is gone at the end of this statement.
    Json::Value info = ShareObject("snappy", WithAdditional(R"(["snapshot_info", "last_snapshot", "snapshot_count"])"))
                           ["snapshot_info"];
    // These two are ASSERTs because the lines below index the array.
    ASSERT_TRUE(info["snapshots"].isArray()) << info.toStyledString();
    ASSERT_EQ(info["snapshots"].size(), 2u);
    // Whole objects are compared, so a further key in an entry would fail too. The snapshot's name
    // comes back as "time", and its "hide" flag is not passed on.
    EXPECT_EQ(info["snapshots"][0], Parse(R"({"time": "GMT+00-2026.01.01-00.00.00", "snap_size": "1024",
                                               "schedule_snapshot": "true"})"));
    // This snapshot has no schedule_snapshot attribute in the world. The key is still written, as
    // an empty string.
    EXPECT_EQ(info["snapshots"][1], Parse(R"({"time": "GMT+00-2026.01.03-00.00.00", "snap_size": "4096",
                                               "schedule_snapshot": ""})"));
    EXPECT_EQ(info["last_restore"].asString(), "GMT+00-2026.01.01-00.00.00");
    // Only the inner schedule object of the world is reported, without the "enabled" flag beside
    // it.
    EXPECT_EQ(info["schedule"], Parse(R"({"week_day": "0,1,2,3,4,5,6", "hour": 3, "min": 0})"));
    EXPECT_TRUE(info["retention"].isObject());
    EXPECT_EQ(info["retention"]["keep_daily"], Json::Value(7));
    EXPECT_EQ(info["last_snapshot"]["time"].asString(), "GMT+00-2026.01.03-00.00.00");
    // The count includes the hidden snapshot, so it is 3 although the list above holds 2 entries.
    EXPECT_EQ(info["snapshot_count"].asInt(), 3);
}

// "plain" has neither snapshots nor a restore nor a schedule. The answer for a restore that never
// took place is the text "-1", not a missing key, so clients must compare with that text.
TEST_F(ShareJson, AFolderWithoutSnapshotsOrRestore) {
    Json::Value info = ShareObject("plain", WithAdditional(R"(["snapshot_list"])"))["snapshot_info"];
    EXPECT_TRUE(info["snapshots"].isNull());
    EXPECT_EQ(info["last_restore"].asString(), "-1");
    EXPECT_FALSE(info.isMember("schedule"));
    // A second object is built for the second word, which asks for the schedule alone: the list
    // must then stay out. The first object would not do, because reading info["snapshots"] above
    // added that key.
    Json::Value schedule = ShareObject("plain", WithAdditional(R"(["snapshot_schedule"])"))["snapshot_info"];
    EXPECT_FALSE(schedule.isMember("schedule"));
    EXPECT_FALSE(schedule.isMember("snapshots"));
}

TEST_F(ShareJson, TheScheduleIsReadOnceWhenInfoAndScheduleAreBothAsked) {
    // A second load would fail and say so.
    orve_standin::ArmFault("ORVESchedTaskLoad", 0x2900, 2);
    orve_test::SyslogClear();
    Json::Value info =
        ShareObject("snappy", WithAdditional(R"(["snapshot_info", "snapshot_schedule"])"))["snapshot_info"];
    // The object proves that the first load worked. Without this check, a schedule that was never
    // read would pass too.
    EXPECT_TRUE(info["schedule"].isObject());
    EXPECT_FALSE(orve_test::SyslogContains("Failed to load task id")) << orve_test::SyslogDump();
}

// Platform failures inside the object builder: logged, the keys concerned left
// out or at their defaults.
TEST_F(ShareJson, PlatformFailuresLeaveTheirKeysOut) {
    // Each row makes one platform call fail and names its effect. An empty `log` or `absent` and
    // an `expected` of {} are not checked, so such rows show only that an object still comes back.
    // A default can differ from the normal value: support_action of "flags" is 7, but 0 when its
    // snapshot actions can't be read.
    const struct {
        const char* fault;
        const char* share;
        const char* words;
        const char* log;              // a line that must be logged, or ""
        const char* absent;           // a key that must be absent, or ""
        const char* expected;         // keys that must have these values
    } cases[] = {
        {"ORVEShareUuidGet", "plain", "[]", "failed to get share uuid of plain", "", R"({"uuid": ""})"},
        {"VolumePathParseEx", "plain", "[]", "", "display_vol_name", R"({"vol_path": ""})"},
        {"ORVEQuotaShareQuotaGet", "flags", R"(["share_quota"])", "Failed to get share[flags] quota", "quota_value", "{}"},
        {"ORVEShareSnapBlackList", "flags", R"(["support_snapshot"])", "Failed to get share[flags] snapshot action", "",
         R"({"support_snapshot": true, "support_action": 0})"},
        {"ORVEShareAttrReadOnlyCanReg", "ro", R"(["force_readonly_reason"])", "", "", R"({"force_readonly_reason": ""})"},
        {"ORVEShareAttrReadOnlySubscriberGet", "ro", R"(["force_readonly_subscriber"])", "", "",
         R"({"force_readonly_subscriber": ""})"},
        {"ORVEShareSnapGetLatest", "snappy", R"(["last_snapshot"])", "", "", "{}"},
        {"ORVEShareSnapGetSnapCount", "snappy", R"(["snapshot_count"])", "", "", "{}"},
        {"ORVERETENTIONGetPolicyInfo", "snappy", R"(["snapshot_schedule"])", "", "", "{}"},
        {"ORVERETENTIONPolicyToJsonStr", "snappy", R"(["snapshot_schedule"])", "", "", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Clearing first keeps the fault of the row before from acting in this one, and the
        // emptied log makes sure that a matching line was written by this row.
        orve_standin::ClearFaults();
        orve_standin::ArmFault(c.fault, 0x2900);
        orve_test::SyslogClear();
        Json::Value share = ShareObject(c.share, WithAdditional(c.words));
        EXPECT_FALSE(share.isNull());
        // The first character is tested: for "" it is the terminating zero, so the check is
        // skipped.
        if (*c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
        if (*c.absent) {
            EXPECT_FALSE(share.isMember(c.absent)) << c.absent;
        }
        ExpectHas(share, Parse(c.expected));
    }
    // Keys inside snapshot_info are out of reach for the table, which looks only at the top level
    // of the object. Two of its faults are therefore run again here and checked one level down.
    orve_standin::ClearFaults();
    orve_standin::ArmFault("ORVEShareSnapGetLatest", 0x2900);
    EXPECT_FALSE(ShareObject("snappy", WithAdditional(R"(["last_snapshot"])"))["snapshot_info"].isMember("last_snapshot"));
    orve_standin::ClearFaults();
    orve_standin::ArmFault("ORVERETENTIONGetPolicyInfo", 0x2900);
    Json::Value info = ShareObject("snappy", WithAdditional(R"(["snapshot_schedule"])"))["snapshot_info"];
    // The policy belongs to the retention part alone, so its failure must not take the schedule
    // along.
    EXPECT_TRUE(info.isMember("schedule"));
    EXPECT_FALSE(info.isMember("retention"));
}

// Building the list needs an allocation, a selector for the attributes and the listing itself. A
// failure in any of the three drops both "snapshots" and "last_restore".
TEST_F(ShareJson, SnapshotListFailuresLeaveTheListOut) {
    const struct {
        const char* fault;
        const char* log;
    } cases[] = {
        {"QARNCSzListAlloc", ""},
        {"ORVEShareSnapSelectorAdd", "Failed to add attr selector"},
        {"ORVEShareSnapList", "Failed to list share snapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        orve_standin::ClearFaults();
        orve_standin::ArmFault(c.fault, 0x2900);
        orve_test::SyslogClear();
        Json::Value info = ShareObject("snappy", WithAdditional(R"(["snapshot_info"])"))["snapshot_info"];
        EXPECT_FALSE(info.isMember("snapshots"));
        EXPECT_FALSE(info.isMember("last_restore"));
        // Retention is read apart from the list, so it must survive a failed list even though the
        // same word asked for both.
        EXPECT_TRUE(info.isMember("retention"));
        if (*c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
    }
}

// The dependency runs one way: without a loaded schedule there is no retention either, whereas a
// failed retention policy leaves the schedule in place.
TEST_F(ShareJson, ScheduleLoadFailuresLeaveScheduleAndRetentionOut) {
    for (const char* fault : {"ORVESchedTaskAlloc", "ORVESchedTaskLoad"}) {
        SCOPED_TRACE(fault);
        orve_standin::ClearFaults();
        orve_standin::ArmFault(fault, 0x2900);
        Json::Value info = ShareObject("snappy", WithAdditional(R"(["snapshot_schedule"])"))["snapshot_info"];
        EXPECT_FALSE(info.isMember("schedule"));
        EXPECT_FALSE(info.isMember("retention"));
    }
}

TEST_F(ShareJson, AnEncryptedFolderWithoutDataPathGivesNoObject) {
    orve_standin::ArmFault("QARNShareEncryptPathGet", 0x2900);
    orve_test::SyslogClear();
    // The word asked for has nothing to do with encryption. The missing data path alone makes the
    // builder give up, and the object stays null.
    EXPECT_TRUE(ShareObject("vault", WithAdditional(R"(["hidden"])")).isNull());
    EXPECT_TRUE(orve_test::SyslogContains("failed to get entity path of vault")) << orve_test::SyslogDump();
    // Folders that are not encrypted do not need it.
    EXPECT_FALSE(ShareObject("plain", Json::Value(Json::objectValue)).isNull());
}

TEST_F(ShareJson, ANullRecordLeavesTheObjectAlone) {
    // A string is used because an object that was reset to null or to {} would then show up as a
    // change.
    Json::Value share = "untouched";
    Json::Value options(Json::objectValue);
    ShareHandler::ShareStrctToJson(nullptr, &options, share);
    EXPECT_EQ(share, Json::Value("untouched"));
}

// Creates a "sharemove" task record for `share` in a child process that then
// ends, so that the record's creator is dead.
void RecordTaskOfDeadProcess(const std::string& id, const std::string& share) {
    // The record must outlive its creator, so the child writes it to the store under the test
    // root, where the parent finds it afterwards.
    pid_t pid = fork();
    if (pid == 0) {
        VKR::Task task("@administrators", id);
        task.beginUpdate();
        // The lookup compares the folder with info.param.name. The name is pasted into JSON text
        // without escaping, so it must not contain quotes or backslashes.
        task.setProperty("info", Parse(R"({"param": {"name": ")" + share + R"("}})"));
        // _exit skips the exit handlers and the destructors of objects copied from the parent,
        // such as the test's root. The exit code carries the result of endUpdate to the parent.
        _exit(task.endUpdate() ? 0 : 1);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id would still exist, and the creator
    // might not look dead.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The creator is the test process itself, which lives as long as the test, so the record counts as
// a live task. `task` ends with this function, but the stored record remains.
void RecordTaskOfThisProcess(const std::string& id, const std::string& share) {
    VKR::Task task("@administrators", id);
    task.beginUpdate();
    task.setProperty("info", Parse(R"({"param": {"name": ")" + share + R"("}})"));
    ASSERT_TRUE(task.endUpdate());
}

TEST_F(ShareJson, MoveStateComesFromALiveMoveTask) {
    // Only one of the four records fits "plain": the creator of a is dead, b names "PLAIN", which
    // is a different folder here, and the id of d does not start with "sharemove".
    RecordTaskOfDeadProcess("sharemove-a", "plain");
    RecordTaskOfThisProcess("sharemove-b", "PLAIN");  // names match exactly
    RecordTaskOfThisProcess("sharemove-c", "plain");
    RecordTaskOfThisProcess("othertask-d", "flags");

    Json::Value share = ShareObject("plain", WithAdditional(R"(["is_share_moving"])"));
    EXPECT_TRUE(share["is_share_moving"].asBool());
    // The reported id is the owner, a slash and the task's id, not the bare id that was recorded.
    EXPECT_EQ(share["task_id"].asString(), "@administrators/sharemove-c");

    VKR::TaskMgr manager("@administrators");
    std::unique_ptr<VKR::Task> dead(manager.getTask("sharemove-a"));
    // Asking for the move state has a side effect: a record of a dead process for that folder is
    // deleted during the lookup.
    EXPECT_EQ(dead, nullptr) << "the record of the ended move is removed";
    std::unique_ptr<VKR::Task> other(manager.getTask("sharemove-b"));
    // The live record for the other name must stay, so the cleanup does not reach beyond dead
    // tasks.
    EXPECT_NE(other, nullptr);

    Json::Value flags = ShareObject("flags", WithAdditional(R"(["is_share_moving"])"));
    EXPECT_FALSE(flags["is_share_moving"].asBool());
    // "flags" has a live task, but not a move task. task_id is then an empty string rather than
    // absent.
    EXPECT_EQ(flags["task_id"].asString(), "");
}

// One list request lists the move tasks once for all its folders: each folder
// still gets its own live task, and a record that a dead move left is removed
// and then passed over for the folders after it.
TEST_F(ShareJson, AListGivesEveryMovingFolderItsTask) {
    RecordTaskOfDeadProcess("sharemove-a", "flags");
    RecordTaskOfThisProcess("sharemove-b", "plain");
    RecordTaskOfThisProcess("sharemove-c", "flags");
    // This goes through ListShare, not through ShareObject, because the point is one request that
    // serves several folders from the same list of tasks.
    const Json::Value body = orve_test::Serve(&ShareHandler::ListShare, WithAdditional(R"(["is_share_moving"])"));
    ASSERT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    int moving = 0;
    for (const Json::Value& share : body["data"]["shares"]) {
        const std::string name = share["name"].asString();
        // The two moving folders have their own ids, and the other folders of the world must have
        // none, so a task handed to the wrong folder fails here.
        const std::string expected = name == "plain" ? "@administrators/sharemove-b"
                                     : name == "flags" ? "@administrators/sharemove-c"
                                                       : "";
        EXPECT_EQ(share["task_id"].asString(), expected) << name;
        EXPECT_EQ(share["is_share_moving"].asBool(), !expected.empty()) << name;
        moving += share["is_share_moving"].asBool() ? 1 : 0;
    }
    // The loop checks only the folders that are in the answer. The count proves that both moving
    // ones were among them.
    EXPECT_EQ(moving, 2);
    std::unique_ptr<VKR::Task> dead(VKR::TaskMgr("@administrators").getTask("sharemove-a"));
    EXPECT_EQ(dead, nullptr);
}

TEST_F(ShareJson, AListedMoveTaskThatCannotBeLoadedIsSkipped) {
    RecordTaskOfThisProcess("sharemove-a", "plain");
    RecordTaskOfThisProcess("sharemove-b", "plain");
    // The first listed id no longer names a task that can be loaded.
    sqlite3* db = nullptr;
    // The record is changed directly in the database of the task store, since a task with such an
    // id can't be made through the helpers above.
    ASSERT_EQ(sqlite3_open(root.Real("/var/orve-host/tasks.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE tasks SET task_id = 'sharemove-a/..' WHERE task_id = 'sharemove-a'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Closed before the lookup, so that this connection holds nothing while the task store reads
    // the file.
    sqlite3_close(db);

    std::string taskId;
    // Both records name "plain", so if the lookup stopped at the one that can't be loaded, the
    // folder would wrongly appear not to be moving.
    EXPECT_TRUE(ShareHandler::IsShareMoving("plain", taskId));
    EXPECT_EQ(taskId, "@administrators/sharemove-b");
}

// The result is a code for the kind: 1 for USB, 2 for SATA, 3 for an SD card and 0 for a folder
// that is not external. An unknown name also gives 0, so 0 does not prove that the folder exists.
TEST_F(ShareJson, ExternalKindTestsRunSdFirst) {
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("sdcard"), 3);
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("usbshare1"), 1);
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("esata"), 2);
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("plain"), 0);
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("no such folder"), 0);
    orve_standin::ArmFault("BlShareIIsUsbSection", 0x2900);
    // With the USB test failing and the other kinds not matching, "usbshare1" comes out as an
    // ordinary folder instead of an error.
    EXPECT_EQ(ShareHandler::CheckIsExternalShare("usbshare1"), 0) << "a failed test counts as no";
}

}  // namespace
