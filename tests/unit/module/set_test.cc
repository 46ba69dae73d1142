// ORVE.Core.Share set: attributes, rename with the scheduled task, auto-mount,
// the error map of every step, the lock and the media services, and the
// hand-over to the background move.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "module_test_util.h"
#include "orve_service.h"
#include "orve_share_enc.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::ShareLockFree;
using orve_test::TestRoot;

// The file services, which set reloads after every change that succeeded.
const int kFileServices = 8;

// Volumes 1 and 3 are Btrfs and 2 is ext4, so a move can either keep or lose the snapshot
// schedule; volume 9 is read-only. "vault" has a fixed uuid because its boot key file is named
// after it. "win" and "win2" differ only in the right of "ftp", and "win" is the anonymous FTP
// root.
const char* kSetWorld = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume3", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume9", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888, "readonly": true}
  ],
  "shares": [
    {"name": "docs", "volume": "/volume1", "desc": "Documents",
     "schedule": {"enabled": true, "schedule": {"week_day": "0,1,2,3,4,5,6", "hour": 3, "min": 0}}},
    {"name": "other", "volume": "/volume1"},
    {"name": "snapped", "volume": "/volume1", "schedule": {"enabled": true, "schedule": {"hour": 1}}},
    {"name": "photo", "volume": "/volume1"},
    {"name": "stuck", "volume": "/volume9"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret", "mounted": true},
     "uuid": "0a1b2c3d-0000-4000-8000-000000000001"},
    {"name": "win", "volume": "/volume1", "acl_mode": true, "acl": [{"name": "ftp", "right": "na"}]},
    {"name": "win2", "volume": "/volume1", "acl_mode": true, "acl": [{"name": "ftp", "right": "ro"}]}
  ],
  "orveinfo": {"ftpanonymouslogin": "yes", "ftpanonymouschroot": "yes", "ftpanonymousroot": "win"}
})";

// The fixture builds a fresh world for each test. The helpers are static and talk to the handlers
// and the library, so what they read is the stored state and not a copy kept here.
class SetTest : public ::testing::Test {
protected:
    // The last argument replaces a value inherited from the environment. Nothing here unsets the
    // variable, so it stays for later tests in the same process.
    SetTest() : root_(std::string(kSetWorld)) { setenv("ORVE_WAIT_SCALE", "0.01", 1); }

    // "name" is the folder as it is now, while "name" inside shareinfo is the one it shall have.
    // If the two differ the request is a rename.
    static Json::Value Set(const std::string& name, const Json::Value& shareinfo) {
        Json::Value params;
        params["name"] = name;
        params["shareinfo"] = shareinfo;
        return Serve(&ShareHandler::UpdateShare, params);
    }

    // The counter keeps running, so tests take its value first and compare differences.
    static long long Reloads() { return orve_standin::ServiceReloads(kFileServices); }

    // Fills in "/volume1" when the case gives no vol_path, which means staying in place for most
    // folders. A folder that lives elsewhere must name its volume, as "stuck" does, or the request
    // would be a move.
    static Json::Value Info(const char* extra) {
        Json::Value info = Parse(extra);
        if (!info.isMember("vol_path")) info["vol_path"] = "/volume1";
        return info;
    }

    // Returns null when the folder cannot be read, so isNull() doubles as the test for existence.
    // The values are copied out before the record is freed.
    static Json::Value Record(const std::string& name) {
        PORVESHARE share = nullptr;
        Json::Value out;
        if (ORVEShareGet(name.c_str(), &share) != 0) return out;
        out["path"] = share->szPath;
        out["desc"] = share->szDesc;
        out["browseable"] = share->browseable;
        out["adv"] = static_cast<int>(share->fAdvPriv);
        out["status"] = share->fStatus;
        ORVEShareFree(share);
        return out;
    }

    // Follows a move that set started until its task record is finished.
    static void AwaitMove(const Json::Value& reply) {
        Json::Value params;
        params["bg_taskid"] = reply["data"]["bg_taskid"];
        // 300 rounds of 20 ms make the six seconds named in the failure, not counting the time the
        // status calls take.
        for (int i = 0; i < 300; ++i) {
            Json::Value status = Serve(&ShareHandler::MoveShareStatus, params);
            // A reply without "finished" reads as false, so the loop goes on until the time is up.
            if (status["data"]["finished"].asBool()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Does not end the calling test; its later checks still run and show what state the move
        // left.
        ADD_FAILURE() << "the move did not finish within six seconds";
    }

    TestRoot root_;
};

TEST_F(SetTest, ChangesAttributesAndAnswersTheName) {
    const long long reloads = Reloads();
    Json::Value reply = Set("docs", Info(R"({"name": "docs", "desc": "New words", "hidden": true,
        "advanceperm": {"disable_list": true, "disable_download": true}, "HasSchedTask": true, "SchedTaskID": "1"})"));
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    // The whole data object is compared: without a move there must be no task id beside the name.
    EXPECT_EQ(reply["data"], Parse(R"({"name": "docs"})"));
    Json::Value record = Record("docs");
    EXPECT_EQ(record["desc"], "New words");
    // The flag is turned round: "hidden" true is stored as browseable 0.
    EXPECT_EQ(record["browseable"], 0);
    // 5 is 0x1 | 0x4, one bit for each of the two keys sent as true.
    EXPECT_EQ(record["adv"], 5);
    EXPECT_EQ(Reloads(), reloads + 1);
    // "docs" is no media folder, so no service may be paused for it.
    EXPECT_TRUE(orve_standin::ServicePauses().empty());
    EXPECT_TRUE(ShareLockFree());
    // The request's scheduled-task keys are ignored: the task stays.
    char id[64] = "";
    EXPECT_EQ(ORVEShareSnapConfGet("docs", "schedule_task_id", id, sizeof(id)), 1);
    EXPECT_FALSE(orve_standin::SchedTask(atoll(id)).isNull());

    // A non-boolean advanced key leaves its bit clear; wrong types never throw.
    ASSERT_TRUE(Set("docs", Info(R"({"name": "docs", "advanceperm": {"disable_modify": "yes"}, "desc": 5,
        "hidden": "no", "enable_recycle_bin": [1]})"))["success"].asBool());
    // The 5 from the first request is gone too: keys left out of advanceperm are cleared, not
    // kept.
    EXPECT_EQ(Record("docs")["adv"], 0);
    // A description that is not a string is ignored and the old one stays, while the request as a
    // whole succeeds.
    EXPECT_EQ(Record("docs")["desc"], "New words");
    EXPECT_EQ(Reloads(), reloads + 2);
}

TEST_F(SetTest, ARecycleBinThatIsALinkNeverOpensItsTarget) {
    const std::string target = root_.Real("/volume1/other");
    // A narrow mode makes any change made through the link visible afterwards.
    ASSERT_EQ(chmod(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), root_.Real("/volume1/docs/#recycle").c_str()), 0);
    // The reply is not checked. What counts is the state of the target and the link, whether the
    // request succeeds or not.
    Set("docs", Info(R"({"name": "docs", "enable_recycle_bin": true, "recycle_bin_admin_only": false})"));
    struct stat st;
    // stat follows links and is applied to the target; lstat below looks at the link itself, which
    // must not have been replaced by a directory.
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(root_.Real("/volume1/docs/#recycle").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(ShareLockFree());
}

TEST_F(SetTest, RenameRewritesTheScheduledTaskAndKeepsTheFiles) {
    root_.WriteFile("/volume1/docs/a.txt", "a");
    // The id has to be read before the rename, because the setting is looked up by the folder's
    // name.
    char id[64] = "";
    ASSERT_EQ(ORVEShareSnapConfGet("docs", "schedule_task_id", id, sizeof(id)), 1);
    const long long reloads = Reloads();
    Json::Value reply = Set("docs", Info(R"({"name": "papers & notes"})"));
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    EXPECT_EQ(Reloads(), reloads + 1);
    EXPECT_EQ(reply["data"]["name"], "papers & notes");
    EXPECT_EQ(Record("papers & notes")["path"], "/volume1/papers & notes");
    EXPECT_EQ(access(root_.Real("/volume1/papers & notes/a.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(root_.Real("/volume1/docs").c_str(), F_OK), 0);
    // Looked up by the old id: the task is rewritten in place and not replaced by a new one.
    Json::Value task = orve_standin::SchedTask(atoll(id));
    EXPECT_EQ(task["name"], "Share [papers & notes] Snapshot");
    // The blanks and the "&" in the new name make the quotes necessary; without them the shell
    // would split the command at these characters.
    EXPECT_EQ(task["command"], "/usr/orve/bin/orvesnapschedtask.sh local share \"papers & notes\"");

    // A folder without a task renames without the scheduler.
    ASSERT_TRUE(Set("other", Info(R"({"name": "another"})"))["success"].asBool());
    EXPECT_FALSE(Record("another").isNull());
}

TEST_F(SetTest, ARefusedRenameAppliesNothingAndReleasesEverything) {
    const long long reloads = Reloads();
    // "docs" is taken, so the rename fails. The new description travels in the same request to
    // show that attributes are not applied once the rename is refused.
    Json::Value reply = Set("photo", Info(R"({"name": "docs", "desc": "changed"})"));
    EXPECT_EQ(ErrorCode(reply), 3301);
    EXPECT_EQ(Reloads(), reloads);
    EXPECT_EQ(Record("photo")["desc"], "");
    EXPECT_TRUE(ShareLockFree());
    // "photo" is a media folder, so an empty list means that the refused request left none of its
    // services paused.
    EXPECT_TRUE(orve_standin::ServicePauses().empty());
}

TEST_F(SetTest, AMediaFolderPausesItsServicesForTheChange) {
    orve_standin::ArmFault("QARNServiceResumeByReason", 0x1000);  // seen by the count below
    // The capitals show that the media folder is recognised in any case. The request succeeds
    // although the resumes fail, so a failed resume must not turn into an error reply.
    ASSERT_TRUE(Set("PHOTO", Info(R"({"name": "PHOTO", "desc": "pictures"})"))["success"].asBool());
    orve_standin::ClearFaults();
    // The three pauses were made and their resumes were asked for.
    EXPECT_EQ(orve_standin::ServicePauses().size(), 3u);
    // A result of 0 under "share-update" confirms for each service that its pause was made with
    // this reason. The faults have to be cleared first or these calls would fail as well.
    for (const char* service : {"orveindexd", "orvemkthumbd", "orvemkflvd"})
        EXPECT_EQ(QARNServiceResumeByReason(service, "share-update"), 0);
    EXPECT_TRUE(orve_standin::ServicePauses().empty());
}

// The rows share one world. Each refusal must leave "docs" under its old name, or the rows after
// it would end with 402 for a missing folder.
TEST_F(SetTest, ErrorMap) {
    struct Case {
        // The form is function=error, with an optional @ and number; empty means no fault. "@1"
        // and "@3" on the same volume query lead to different replies: 3300 about the destination
        // volume, 3313 about the folder's own path.
        const char* fault;
        const char* name;
        const char* info;
        // Some library errors map to one code whichever step reports them: 0xD700 gives 3302 and
        // 0xE800 gives 3303 from the rename and from the update. Errors without a mapping, such as
        // 0x1000 from the update, end as 3300.
        int code;
        // Texts that end in an error code stop right after it, so whatever else the line holds is
        // not tested.
        const char* log;  // the line the refusal logs
    } cases[] = {
        {"", "docs", R"({"vol_path": "/volume1"})", 403,
         "Missing 'name' in shareInfo object."},
        {"", "nosuch", R"({"name": "nosuch"})", 402,
         "Error: Share[nosuch] is not exists."},
        {"ORVEMountVolInfoGet=0x1000@1", "docs", R"({"name": "docs"})", 3300,
         "Failed to get Dst Volume Info. [0x1000 "},
        {"ORVEShareGet=0x1000@1", "docs", R"({"name": "docs"})", 3300,
         "Error: share[docs] get failed.[0x1000 "},
        {"ORVEMountVolInfoGet=0x1000@3", "docs", R"({"name": "docs"})", 3313,
         "can't found volume path /volume1/docs[0x1000 "},
        {"", "stuck", R"({"name": "stuck", "vol_path": "/volume9"})", 3314,
         "volume readonly /volume9/stuck["},
        {"", "docs", R"({"name": "bad/name"})", 3319,
         "failed to rename [docs -> bad/name]"},
        {"", "docs", R"({"name": "@sharemove"})", 3319,
         "failed to rename [docs -> @sharemove]"},
        {"ORVEShareRename=0x1400", "docs", R"({"name": "x1"})", 402,
         "Error: share [docs] is not exists."},
        {"ORVEShareRename=0x1200", "docs", R"({"name": "x1"})", 3305,
         "Error: share [x1] is invalid share name."},
        {"ORVEShareRename=0x1300", "docs", R"({"name": "x1"})", 3301,
         "Error: share [x1] already exists."},
        {"ORVEShareRename=0x0400", "docs", R"({"name": "x1"})", 3330,
         "Error: x1 snapshot is busy."},
        {"ORVEShareRename=0xD700", "docs", R"({"name": "x1"})", 3302,
         "Error: ACL is not support for this volume or share name x1.[0xD700 "},
        {"ORVEShareRename=0xE800", "docs", R"({"name": "x1"})", 3303,
         "Error: x1 Encrtyption is not support."},
        {"ORVEShareRename=0x9A00", "docs", R"({"name": "x1"})", 3324,
         "Error: share [docs] has mount point on it."},
        {"ORVEShareRename=0x0B00", "docs", R"({"name": "x1"})", 3300,
         "Error: [0x0B00 "},
        {"ORVEShareUpdate=0xBE00", "docs", R"({"name": "docs"})", 3304,
         "Error: Share path /volume1/docs is invalid."},
        {"ORVEShareUpdate=0xD700", "docs", R"({"name": "docs"})", 3302,
         "Error: ACL is not support for this volume or share name docs."},
        {"ORVEShareUpdate=0xE800", "docs", R"({"name": "docs"})", 3303,
         "Error: docs Encrtyption is not support."},
        {"ORVEShareUpdate=0x1200", "docs", R"({"name": "docs"})", 3305,
         "Error: Share name docs is invalid."},
        {"ORVEShareUpdate=0x1000", "docs", R"({"name": "docs"})", 3300,
         "Error: share update failed.[0x1000 "},
        {"QARNShareDescriptionSet=0x1000", "docs", R"({"name": "docs", "desc": "x"})", 3300,
         "failed to update description"},
        {"VolumePathParseEx=0x1000", "docs", R"({"name": "docs"})", 3300,
         "failed to get volume info of /volume1/docs[0x1000 "},
        {"ORVEShareBinPathGet=0x8300", "docs", R"({"name": "docs", "vol_path": "/volume2"})", 3300,
         "Fail to get share bin path from path [/volume2]"},
        {"", "vault", R"({"name": "vault", "encryption": true, "enc_auto_mount": true})", 403,
         "Missing parameter: shareinfo.eam_passwd"},
        {"", "vault", R"({"name": "vault", "enc_auto_mount": true})", 403,
         "Missing parameter: shareinfo.encryption"},
        {"", "vault", R"({"name": "vault", "encryption": true, "enc_auto_mount": true, "eam_passwd": "wrong-one"})",
         3308,
         "Failed to verify password of 'vault' [0x1B00 "},
        {"", "vault", R"({"name": "vault", "encryption": false, "enc_auto_mount": false})", 3300,
         "can't change encryption share to normal share"},
        {"", "docs", R"({"name": "docs", "encryption": true, "enc_auto_mount": false})", 3300,
         "can't change normal to encryption share"},
        {"ORVEShareEncKeyVerify=0x1B00", "vault",
         R"({"name": "vault", "encryption": true, "enc_auto_mount": true, "eam_passwd": "vault-secret"})", 3308,
         "Failed to verify password of 'vault' [0x1B00 "},
        {"ORVEShareEncKeySave=0x0A00", "vault",
         R"({"name": "vault", "encryption": true, "enc_auto_mount": true, "eam_passwd": "vault-secret"})", 3300,
         "Failed to save key of 'vault' [0x0A00 "},
        {"QARNShareIsSkipSmbPermSet=0x1000", "win", R"({"name": "win", "unite_permission": true})", 3300,
         "failed to set skip unite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.name + " " + c.info);
        orve_standin::ClearFaults();
        if (*c.fault) {
            ASSERT_TRUE(orve_standin::ArmFaultsFromSpec(c.fault));
        }
        orve_test::SyslogClear();
        const long long reloads = orve_standin::ServiceReloads(kFileServices);
        Json::Value reply = Set(c.name, Info(c.info));
        // The faults go before the checks, so that these run against an undisturbed library.
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(reply), c.code) << reply.toStyledString();
        EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        // A refusal must not make the file services reload.
        EXPECT_EQ(orve_standin::ServiceReloads(kFileServices), reloads);
        // Each way out of the handler has to give the lock back; one that kept it would make the
        // next request fail with 3328.
        EXPECT_TRUE(ShareLockFree());
    }
    // A lock held elsewhere: 3328.
    int fd = -1;
    // The lock is taken by the test itself. The handler runs in the same process and must still
    // find it held.
    ASSERT_TRUE(ServerFormHandler::LockFile("/tmp/sharelock", true, &fd));
    orve_test::SyslogClear();
    const long long reloads = Reloads();
    EXPECT_EQ(ErrorCode(Set("docs", Info(R"({"name": "docs"})"))), 3328);
    EXPECT_TRUE(orve_test::SyslogContains("ExLock '/tmp/sharelock' failed.")) << orve_test::SyslogDump();
    EXPECT_EQ(Reloads(), reloads);
    // The descriptor is what identifies the lock for the release, so it is kept until here.
    ServerFormHandler::UnlockFile(fd);
}

TEST_F(SetTest, TheDeviceFamilyThatReservesHomesKeepsEncryptedFoldersOnExtVolumes) {
    // This root is built while the fixture's own still exists, and the requests below run against
    // it: "sealed" is found only here.
    TestRoot vantlet(Parse(R"({"device": {"vantlet": true}, "shares": [{"name": "docs", "volume": "/volume1"},
        {"name": "sealed", "volume": "/volume1", "encrypted": {"password": "sealed-secret", "mounted": true}}]})"));
    // The name "homes" is refused with a code of its own, 3120, and not with the 3305 or 3319 of
    // other bad names.
    EXPECT_EQ(ErrorCode(Set("docs", Info(R"({"name": "homes"})"))), 3120);
    // The destination /volume1 is Btrfs: an encrypted folder may not stay there.
    EXPECT_EQ(ErrorCode(Set("sealed", Info(R"({"name": "sealed", "desc": "x"})"))), 3313);
    // The refusal comes before the attributes are written.
    EXPECT_EQ(Record("sealed")["desc"], "");
    EXPECT_TRUE(ShareLockFree());
}

TEST_F(SetTest, AutoMountIsSwitchedWithTheFolderPassword) {
    // The file is named after the uuid that the world gives to "vault". It must be missing at
    // first, or its presence later would prove nothing.
    const std::string key = root_.Real("/usr/orve/etc/.automount/0a1b2c3d-0000-4000-8000-000000000001");
    ASSERT_NE(access(key.c_str(), F_OK), 0);
    const long long reloads = Reloads();
    Json::Value on = Set("vault", Info(R"({"name": "vault", "encryption": true, "enc_auto_mount": true,
                                           "eam_passwd": "vault-secret"})"));
    ASSERT_TRUE(on["success"].asBool()) << on.toStyledString();
    // Bit 0x4 of the status is set while auto-mount is on. The bit and the key file are checked
    // together, since one without the other would be a half-made switch.
    EXPECT_NE(Record("vault")["status"].asUInt() & 0x4, 0u);
    EXPECT_EQ(access(key.c_str(), F_OK), 0);  // the boot key was saved
    // Already on: nothing to verify, the password is not needed.
    EXPECT_TRUE(Set("vault", Info(R"({"name": "vault", "encryption": true, "enc_auto_mount": true})"))["success"]
                    .asBool());
    // Switching off needs no password either, but "encryption" has to be sent with it; without
    // that key the switch is refused with 403, as in the error table.
    Json::Value off = Set("vault", Info(R"({"name": "vault", "encryption": true, "enc_auto_mount": false})"));
    ASSERT_TRUE(off["success"].asBool());
    EXPECT_EQ(Record("vault")["status"].asUInt() & 0x4, 0u);
    EXPECT_NE(access(key.c_str(), F_OK), 0);  // and unlinked
    // Three requests succeeded: on, on again and off. The second changed nothing and counts all
    // the same.
    EXPECT_EQ(Reloads(), reloads + 3);

    // A wrong password or a key that cannot be saved leaves auto-mount off.
    for (const char* fault : {"", "ORVEShareEncKeySave=0x0A00"}) {
        SCOPED_TRACE(fault);
        if (*fault) {
            ASSERT_TRUE(orve_standin::ArmFaultsFromSpec(fault));
        }
        // Each pass fails for one reason only. With the fault the password is right and saving the
        // key fails, giving 3300; without it the password is wrong, giving 3308.
        Json::Value refused = Set("vault", Info(*fault ? R"({"name": "vault", "encryption": true,
            "enc_auto_mount": true, "eam_passwd": "vault-secret"})" : R"({"name": "vault", "encryption": true,
            "enc_auto_mount": true, "eam_passwd": "not-the-secret"})"));
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(refused), *fault ? 3300 : 3308);
        EXPECT_EQ(Reloads(), reloads + 3);
        // The key could not be stored in the second pass, so the bit must not stay on without a
        // file behind it.
        EXPECT_EQ(Record("vault")["status"].asUInt() & 0x4, 0u);
        EXPECT_NE(access(key.c_str(), F_OK), 0);
    }
}

TEST_F(SetTest, UnitePermissionOfAWindowsServiceFolderAndTheFtpChrootConflict) {
    // Returns -1 when the folder or its flag cannot be read, which no row expects.
    auto skipped = [](const char* name) {
        PORVESHARE share = nullptr;
        int value = -1;
        if (ORVEShareGet(name, &share) == 0) QARNShareIsSkipSmbPermGet(share, &value);
        ORVEShareFree(share);
        return value;
    };
    // The stored flag is the reverse of the key: unite_permission true gives 0, false gives 1. The
    // rows build on each other: the last one sends no unite_permission and expects the 1 left by
    // the second.
    struct Case {
        const char* name;
        const char* info;
        const char* reply;
        int skip;
    } cases[] = {
        // The anonymous FTP root, where "ftp" has no access: uniting conflicts with its chroot.
        {"win", R"({"name": "win", "unite_permission": true})",
         R"({"name": "win", "is_ftp_anonymous_chroot_conflict": true})", 0},
        {"win", R"({"name": "win", "unite_permission": false})", R"({"name": "win"})", 1},
        // Not the root.
        {"win2", R"({"name": "win2", "unite_permission": true})", R"({"name": "win2"})", 0},
        // Not a Windows-service folder: the key is ignored; the request's own flag never counts.
        {"docs", R"({"name": "docs", "unite_permission": false, "is_ftp_anonymous_chroot_conflict": true})",
         R"({"name": "docs"})", 0},
        {"win", R"({"name": "win", "is_ftp_anonymous_chroot_conflict": true})", R"({"name": "win"})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        Json::Value reply = Set(c.name, Info(c.info));
        ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
        // Comparing the whole object also proves that the conflict key is absent, not just false,
        // where no conflict is expected.
        EXPECT_EQ(reply["data"], Parse(c.reply));
        EXPECT_EQ(skipped(c.name), c.skip);
    }
    // The root where "ftp" may read: no conflict.
    root_.WriteFile("/etc/orveinfo.conf",
                    "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"win2\"\n");
    // "win2" is now the root, as "win" was in the first row. What differs is the right of "ftp",
    // "ro" here against "na" there, so that right decides about the conflict.
    EXPECT_EQ(Set("win2", Info(R"({"name": "win2", "unite_permission": true})"))["data"], Parse(R"({"name": "win2"})"));
}

TEST_F(SetTest, ANewVolumeStartsTheMoveAndLeavingOutEncryptionKeepsIt) {
    root_.WriteFile("/volume1/vault/secret.txt", "s");
    // An encrypted folder without "encryption" on the same volume: nothing to convert.
    Json::Value same = Set("vault", Info(R"({"name": "vault", "vol_path": "/volume1/"})"));
    ASSERT_TRUE(same["success"].asBool()) << same.toStyledString();
    // The trailing slash in "/volume1/" must not make it look like another volume, which would
    // start a move.
    EXPECT_FALSE(same["data"].isMember("bg_taskid"));

    root_.WriteFile("/volume1/docs/a.txt", "a");
    Json::Value moved = Set("docs", Info(R"({"name": "docs", "vol_path": "/volume2"})"));
    ASSERT_TRUE(moved["success"].asBool()) << moved.toStyledString();
    EXPECT_EQ(moved["data"]["name"], "docs");
    // Fatal, because the wait polls with this id.
    ASSERT_TRUE(moved["data"].isMember("bg_taskid"));
    ASSERT_TRUE(moved["data"].isMember("task_id"));
    // The reply only hands the move over. The path and the files can be checked once the task has
    // finished.
    AwaitMove(moved);
    EXPECT_EQ(Record("docs")["path"], "/volume2/docs");
    EXPECT_EQ(access(root_.Real("/volume2/docs/a.txt").c_str(), F_OK), 0);
    // The move onto a volume that is not Btrfs took the scheduled task with it.
    char id[64] = "";
    // The result 0 means that the key is gone; the same query gives 1 after the Btrfs move further
    // down.
    EXPECT_EQ(ORVEShareSnapConfGet("docs", "schedule_task_id", id, sizeof(id)), 0);
    EXPECT_TRUE(ShareLockFree());

    // Onto another Btrfs volume, renamed on the way: the task stays, under the new name.
    ASSERT_EQ(ORVEShareSnapConfGet("snapped", "schedule_task_id", id, sizeof(id)), 1);
    Json::Value renamed = Set("snapped", Info(R"({"name": "kept", "vol_path": "/volume3"})"));
    ASSERT_TRUE(renamed["success"].asBool()) << renamed.toStyledString();
    // The reply already carries the new name, before the move has finished.
    EXPECT_EQ(renamed["data"]["name"], "kept");
    AwaitMove(renamed);
    EXPECT_EQ(Record("kept")["path"], "/volume3/kept");
    char kept[64] = "";
    EXPECT_EQ(ORVEShareSnapConfGet("kept", "schedule_task_id", kept, sizeof(kept)), 1);
    // The same id shows that the task was carried over and not created anew; its title then has to
    // follow the new name.
    EXPECT_STREQ(kept, id);
    EXPECT_EQ(orve_standin::SchedTask(atoll(id))["name"], "Share [kept] Snapshot");
}

TEST_F(SetTest, ARenameThatSucceededStaysWhenALaterStepFails) {
    // These faults strike in steps that come after the rename. An error reply therefore does not
    // mean that nothing changed: the caller has to use the new name from then on.
    for (const char* fault : {"ORVEShareUpdate=0x1000", "VolumePathParseEx=0x1000", "ORVEShareBinPathGet=0x8300"}) {
        SCOPED_TRACE(fault);
        // As the rename stays in place, the folder changes its name in each pass: other to
        // renamed, back to other, then to renamed again.
        const std::string from = Record("other").isNull() ? "renamed" : "other";
        const std::string to = from == "other" ? "renamed" : "other";
        ASSERT_TRUE(orve_standin::ArmFaultsFromSpec(fault));
        // Asks for a description and a move on top of the rename, so there is work left for the
        // step that fails.
        Json::Value info = Info(R"({"desc": "not applied", "vol_path": "/volume2"})");
        info["name"] = to;
        Json::Value reply = Set(from, info);
        orve_standin::ClearFaults();
        EXPECT_EQ(ErrorCode(reply), 3300) << reply.toStyledString();
        EXPECT_TRUE(Record(from).isNull());
        // The new name, but still on /volume1: the move to /volume2 did not take place.
        EXPECT_EQ(Record(to)["path"], "/volume1/" + to);
        EXPECT_TRUE(ShareLockFree());
    }
}

}  // namespace
