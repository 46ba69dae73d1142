// Seeding a root: the default world, the fixture's keys and where each lands,
// refused fixtures, secrets, and seeding from several processes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>


#include "file_scan.h"
#include "json_text.h"
#include "orve_conf.h"
#include "orve_retention.h"
#include "orve_sched.h"
#include "orve_share.h"
#include "orve_user.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::ReadFileBytes;
// Takes a path on the host, so callers pass root.Real() or put the temporary root in front. access
// follows symbolic links, so a dangling link counts as absent.
bool Exists(const std::string& realPath) { return access(realPath.c_str(), F_OK) == 0; }

// Rows of one query against the root's world database, each row's columns joined by "|".
std::vector<std::string> Query(const orve_test::TestRoot& root, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // A separate read-only connection cannot alter the world it inspects. A failure to open leaves
    // the rows empty, which shows up as a mismatch in callers that expect rows.
    if (sqlite3_open_v2(root.Real("/var/orve-standin/world.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // When the SQL does not compile, stmt stays null and the loop below ends at once, so a
        // mistyped query also gives no rows.
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // SQLite returns a null pointer for an SQL NULL, and building a std::string from
                // that would be undefined. The text "NULL" stands in, so a column holding that
                // very word looks the same.
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
    }
    // Outside the if because a failed open can still hand back a handle that needs closing.
    // Closing a null handle does nothing.
    sqlite3_close(db);
    return rows;
}

// Works on whichever root is current, and on a root without a world this call is what seeds the
// default one. Tests that inspect an untouched root must therefore do so before calling it. The
// names are copied out, so they outlive the list.
std::vector<std::string> ShareNames() {
    std::vector<std::string> names;
    // The callback is a plain function pointer, which a lambda can become only without captures.
    // The vector therefore travels through the void pointer and is cast back here.
    ORVESHARE_ENUM_FILTER filter{[](PORVESHARE share, void* arg) {
                                     static_cast<std::vector<std::string>*>(arg)->push_back(share->szName);
                                     return 1;
                                 },
                                 &names};
    PQARNSZLIST list = QARNCSzListAlloc(8);
    // The result is not checked, so a failed enumeration appears as missing names. Callers compare
    // with names in alphabetical order, which the enumeration itself has to deliver, since nothing
    // is sorted here.
    QARNShareEnum(&list, &filter);
    QARNCSzListFree(list);
    return names;
}

TEST(DefaultWorld, HoldsTheBuiltInDevice) {
    orve_test::TestRoot root;
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"archive", "backup", "homes", "photo", "public", "secure"}));
    OrveConf conf;
    EXPECT_EQ(conf.Def("maxshares", ""), "256");
    EXPECT_EQ(conf.Def("support_share_encryption", ""), "yes");
    // Compared byte for byte, so the order of the keys, the quotes and the final newline all
    // count.
    EXPECT_EQ(ReadFileBytes(root.Real("/etc/orveinfo.conf")), "ftpanonymouslogin=\"no\"\nuserHomeEnable=\"no\"\n");
    EXPECT_EQ(ORVEGetFSType("/volume1", 0), ORVE_FSTYPE_BTRFS);
    // Asks about a path below the volume, so the type has to be found through the volume that
    // contains it.
    EXPECT_EQ(ORVEGetFSType("/volume2/backup", 0), ORVE_FSTYPE_EXT4);
    EXPECT_EQ(Query(root, "SELECT name, uid FROM users ORDER BY name"),
              (std::vector<std::string>{"admin|1024", "guest|1025"}));
    EXPECT_EQ(Query(root, "SELECT group_name FROM memberships WHERE user_name = 'admin' ORDER BY 1"),
              (std::vector<std::string>{"administrators", "users"}));
    EXPECT_EQ(Query(root, "SELECT name, gid FROM user_groups ORDER BY gid"),
              (std::vector<std::string>{"users|100", "administrators|101"}));
    EXPECT_TRUE(Exists(root.Real("/volume1/public")));
    // "secure" is encrypted and not mounted: its directory between @ signs exists while the plain
    // path does not. The mounted "media" folder of the full fixture has both.
    EXPECT_TRUE(Exists(root.Real("/volume1/@secure@")));
    EXPECT_FALSE(Exists(root.Real("/volume1/secure")));
    EXPECT_TRUE(Exists(root.Real("/volume1/@sharesnap/public/GMT+00-2026.01.01-00.00.00")));

    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("archive", &share), 0);
    EXPECT_EQ(share->browseable, 0);
    // The same pointer receives the next record, so this one has to be freed first or it would
    // leak.
    ORVEShareFree(share);
    ASSERT_EQ(ORVEShareGet("secure", &share), 0);
    // The mask looks at the two lowest bits alone; other status bits may be set without failing
    // the test.
    EXPECT_EQ(share->fStatus & 0x3u, 0x3u);
    ORVEShareFree(share);
}

TEST(DefaultWorld, IsCreatedOnFirstUseOfAnyCall) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/orve-lazy-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    orve_standin::SetRoot(dir);
    // A read that has nothing to do with folders still creates the world, and an unknown flag
    // answers 0 rather than an error.
    EXPECT_EQ(QARNCSupportGet("anything"), 0);
    EXPECT_TRUE(Exists(std::string(dir) + "/volume1/public"));
    std::string error;
    // Even an empty fixture is refused now: the lazily created world counts as a full one and is
    // never seeded over.
    EXPECT_FALSE(orve_standin::SeedWorld(Json::Value(Json::objectValue), &error));
    EXPECT_NE(error.find("already holds a world"), std::string::npos) << error;
    orve_test::TestRoot cleanup;  // leaves the lazily created root behind: remove it by hand
    std::string command = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(command.c_str()), 0);
}

// The expected values in the FullFixture tests come from this text, so the two must change
// together. Account and folder lists given here replace the default ones, while conf and orveinfo
// are merged key by key. Some entries are left incomplete on purpose of the checks: bob has no
// uid, the USB volume has no display name, and "later" is a key the seeding does not know.
const char kFullFixture[] = R"JSON({
  "device": {"vantlet": true, "docker": false},
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 400, "readonly": false},
              {"path": "/volumeUSB1/usbshare", "fs": "vfat", "size_bytes": 10, "free_bytes": 5,
               "readonly": true, "external": "usb"},
              {"path": "/volumeSATA2", "fs": "exfat", "size_bytes": 10, "free_bytes": 5, "external": "sata",
               "display_name": "Backup Disk"}],
  "users": [{"name": "ann", "uid": 2000, "groups": ["staff"]}, {"name": "bob"}],
  "groups": [{"name": "staff", "gid": 300, "members": ["bob"]}],
  "domain": {"joined": true, "building": false, "name": "CORP", "users": [{"name": "CORP\\ann"}],
             "groups": [{"name": "CORP\\staff", "members": ["CORP\\ann"]}]},
  "directory": {"bound": true, "users": [{"name": "bob@example.org"}], "groups": []},
  "conf": {"netbkp": "yes"},
  "orveinfo": {"userHomeEnable": "yes"},
  "services": {"mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["media"]}},
  "support": {"support_q4q": 1, "support_acl": true},
  "packages": {"Lumivault": {"enabled": true}},
  "mounts": [{"path": "/volume1/media/disk", "fs": "ext4"}],
  "feasibility": [{"operation": 26, "mode": "hard", "name": "media", "result": 1, "findings": ["m1"]}],
  "copy": {"usb": {"dest": "usbdst", "default": "USBCopy"}},
  "later": {"kept": true},
  "shares": [
    {"name": "media", "volume": "/volume1", "desc": "Media", "uuid": "0f8c1c5e-1111-4222-8333-944445555666",
     "encrypted": {"password": "s3cret-Pa55", "mounted": true}, "key_length": 16, "auto_mount": true,
     "cluster": {"mounted": false}, "readonly": {"reason": "held by sync", "subscriber": "sync"},
     "acl_mode": true, "privileges": {"rw": ["ann", "@staff"], "ro": ["bob"], "na": ["guest"]},
     "recycle_bin": {"enabled": true, "admin_only": true}, "hide_unreadable": true,
     "adv_priv": {"disable_list": true, "disable_modify": false, "disable_download": true},
     "snapshot_browsing": true, "block_snap_action": true, "skip_smb_perm": true, "need_migrate": true,
     "service_share": true, "synced": true, "support_acl": false, "acl_status": 0,
     "quota": {"value": 512.5, "used_bytes": 2097152}, "nodatacow": true, "compress": true, "subvolume": true,
     "snap_actions": 15,
     "snapshots": [{"name": "GMT+00-2026.01.02-00.00.00", "hide": true, "attrs": {"snap_size": 7}},
                   {"name": "GMT+00-2026.01.01-00.00.00", "attrs": {"snap_size": "1024", "schedule_snapshot": true,
                                                                    "lock": false}}],
     "snapconf": {"last_restore": "GMT+00-2026.01.01-00.00.00", "local_time_format": "true"},
     "schedule": {"enabled": true, "schedule": {"date_type": 0, "hour": 3}},
     "retention": {"enabled": true, "keep_all": 1, "keep_daily": 7, "keep_latest": 2}},
    {"name": "usbshare1", "volume": "/volumeUSB1/usbshare", "external": "usb"},
    {"name": "sata", "volume": "/volumeSATA2", "external": "sata"}]
})JSON";

// gtest builds a new object for each test, so every test has its own root and a freshly seeded
// world, and changes made by one test cannot reach another. The folder record is fetched once the
// root exists and freed in TearDown, before the root member is destroyed.
class FullFixture : public ::testing::Test {
protected:
    FullFixture() : root(std::string(kFullFixture)) {}
    // Asks in capitals although the fixture says "media", so the lookup has to ignore case. The
    // record then carries the stored spelling, as the szName check shows.
    void SetUp() override { ASSERT_EQ(ORVEShareGet("MEDIA", &media), 0); }
    void TearDown() override { ORVEShareFree(media); }
    orve_test::TestRoot root;
    PORVESHARE media = nullptr;
};

TEST_F(FullFixture, FolderRecordFields) {
    EXPECT_STREQ(media->szName, "media");
    EXPECT_STREQ(media->szDesc, "Media");
    EXPECT_STREQ(media->szPath, "/volume1/media");
    // The names keep the fixture's order, joined by commas without spaces, and a group keeps its @
    // sign.
    EXPECT_STREQ(media->szReadWrite, "ann,@staff");
    EXPECT_STREQ(media->szReadOnly, "bob");
    // The fixture's own user list has no guest, yet the name is kept: privilege lists may name
    // someone without an account.
    EXPECT_STREQ(media->szNoAccess, "guest");
    EXPECT_EQ(media->browseable, 1);
    // Listing and downloading are disabled and modifying is not, so two bits are set, 0x1 and 0x4,
    // and 0x2 stays clear.
    EXPECT_EQ(media->fAdvPriv, 0x5u);
    EXPECT_EQ(media->keyLength, 16);
    // Compared whole and not through a mask, so a status bit set by mistake fails as surely as a
    // missing one.
    EXPECT_EQ(media->fStatus, 0x1u | 0x2u | 0x4u | 0x8u | 0x100u | 0x200u | 0x400u | 0x800u | 0x2000u | 0x8000u);
}

TEST_F(FullFixture, FolderAccessors) {
    char buf[4096];
    // A uuid has 36 characters, so 37 bytes is the smallest buffer that also holds the terminator.
    // With 36 the call has to refuse rather than cut the text short.
    ASSERT_EQ(ORVEShareUuidGet(media, buf, 37), 0);
    EXPECT_STREQ(buf, "0f8c1c5e-1111-4222-8333-944445555666");
    EXPECT_LT(ORVEShareUuidGet(media, buf, 36), 0);

    // These getters share one signature: the return value reports success and the answer comes
    // back through the pointer. That lets one loop check both for each of them.
    struct Flag {
        const char* what;
        int (*get)(PORVESHARE, int*);
        int expected;
    } flags[] = {{"encryption", QARNShareIsEncryptionGet, 1}, {"win share", QARNShareIsWinShareGet, 1},
                 {"skip smb", QARNShareIsSkipSmbPermGet, 1},  {"migrate", ORVEShareNeedMigrate, 1},
                 {"acl status", QARNShareACLStatusGet, 0},    {"readonly", QARNShareIsReadOnlyGet, 1}};
    for (const auto& flag : flags) {
        // No getter answers -7, so a call that reports success without writing its answer is
        // caught.
        int value = -7;
        EXPECT_EQ(flag.get(media, &value), 0) << flag.what;
        EXPECT_EQ(value, flag.expected) << flag.what;
    }
    // Unlike the getters in the table, the calls from here to the support flags return the answer
    // itself.
    EXPECT_EQ(QARNShareIsServiceShareName("media"), 1);
    EXPECT_EQ(ORVEShareIsSupportAcl(media), 0);
    EXPECT_EQ(ORVEQ4QIsSyncedShare("media"), 1);
    EXPECT_EQ(QARNCSupportGet("support_q4q"), 1);
    // The fixture gives this flag as true and the other as 1; both read back as the number 1.
    EXPECT_EQ(QARNCSupportGet("support_acl"), 1);

    char* text = nullptr;
    ASSERT_EQ(ORVEShareAttrReadOnlyCanReg("media", 0, &text), 0);
    EXPECT_STREQ(text, "held by sync");
    // The text belongs to the caller and is released with plain free, as is the subscriber's
    // below.
    free(text);
    ASSERT_EQ(ORVEShareAttrReadOnlySubscriberGet("media", &text), 0);
    EXPECT_STREQ(text, "sync");
    free(text);
    // A folder that is not held read-only is no error: the call succeeds and stores null. The
    // pointer still holds the address just freed, so the null can only come from the call.
    ASSERT_EQ(ORVEShareAttrReadOnlyCanReg("sata", 0, &text), 0);
    EXPECT_EQ(text, nullptr);

    ORVESHARE_QUOTA quota{};
    ASSERT_EQ(ORVEQuotaShareQuotaGet(media, &quota), 0);
    EXPECT_FLOAT_EQ(quota.quota, 512.5f);
    EXPECT_EQ(quota.used, 2097152u);
    // 2097152 bytes are 2 times 1024 times 1024, so unit 1 turns the used bytes into 2.0.
    EXPECT_FLOAT_EQ(ORVEUnitTrans(1, static_cast<float>(quota.used)), 2.0f);
}

TEST_F(FullFixture, EncryptedFolderPaths) {
    char buf[4096];
    // The trailing slash must not end up in the name: the result is the folder's own name between
    // @ signs, beside it on the same volume.
    ASSERT_EQ(QARNShareEncryptPathGet("/volume1/media/", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/volume1/@media@");
    // "sata" is not encrypted, so there is no such path to give and the call fails.
    EXPECT_LT(QARNShareEncryptPathGet("/volumeSATA2/sata", buf, sizeof(buf)), 0);
    // The result has 16 characters and needs 17 bytes. Five are too few, and the call has to
    // refuse instead of truncating.
    EXPECT_LT(QARNShareEncryptPathGet("/volume1/media", buf, 5), 0);
    EXPECT_TRUE(Exists(root.Real("/volume1/@media@")));
    EXPECT_TRUE(Exists(root.Real("/volume1/media")));  // mounted
    EXPECT_EQ(ORVEBtrfsIsSubVol("/volume1/@media@"), 1);
    // The two attributes are asked through different paths of one folder, this one through the
    // encrypted directory and compression through the mounted path.
    EXPECT_EQ(QARNFSGetBTRFSNodatacow("/volume1/@media@"), 1);
    EXPECT_EQ(QARNFSGetBTRFSCompression("/volume1/media"), 1);
    EXPECT_EQ(ORVEBtrfsIsSubVol("/volumeSATA2/sata"), 0);
    // A path that does not exist answers 0, the same as an ordinary directory, and not an error.
    EXPECT_EQ(ORVEBtrfsIsSubVol("/volume1/nothing"), 0);
}

TEST_F(FullFixture, VolumesAndMounts) {
    ORVEVOLUME volume;
    // This volume's path has two components, so taking the first component as the volume would not
    // do. The path continues through the folder and a directory, and the volume still has to be
    // found.
    ASSERT_EQ(VolumePathParseEx("/volumeUSB1/usbshare/usbshare1/dir", &volume), 0);
    EXPECT_STREQ(volume.szVolPath, "/volumeUSB1/usbshare");
    EXPECT_STREQ(volume.szFsType, "vfat");
    EXPECT_EQ(volume.fFlags, static_cast<unsigned>(ORVEVOLUME_FLAG_PRESENT | ORVEVOLUME_FLAG_EXTERNAL));
    EXPECT_EQ(volume.blReadOnly, 1);
    EXPECT_EQ(volume.cbSize, 10u);
    // With no display name in the fixture the text is derived from the volume: /volumeUSB1 gives
    // disk 1. The SATA volume below has a display name, which is used as it stands.
    EXPECT_EQ(ORVE::QLT::STORAGE_WEBUTILS::Volume::ToUIUsbSataVolumeStr(volume), "USB Disk 1");
    ASSERT_EQ(VolumePathParseEx("/volumeSATA2/sata", &volume), 0);
    EXPECT_EQ(ORVE::QLT::STORAGE_WEBUTILS::Volume::ToUIUsbSataVolumeStr(volume), "Backup Disk");
    // The same record is filled again, so values of the external volumes, such as their flag, must
    // not survive in it.
    ASSERT_EQ(VolumePathParseEx("/volume1", &volume), 0);
    EXPECT_EQ(volume.fFlags, static_cast<unsigned>(ORVEVOLUME_FLAG_PRESENT | ORVEVOLUME_FLAG_INTERNAL));
    EXPECT_EQ(volume.cbFree, 400u);
    // "/volume10" begins with the characters of "/volume1" but is another directory. The match has
    // to end at a slash or at the end of the path.
    EXPECT_LT(VolumePathParseEx("/volume10/x", &volume), 0);

    char buf[64];
    ASSERT_EQ(ORVEShareVolPathGet("/volume1/media", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/volume1");
    EXPECT_LT(ORVEShareVolPathGet("/volume3/media", buf, sizeof(buf)), 0);

    EXPECT_EQ(ORVEGetFSType("/volumeSATA2/sata", 0), ORVE_FSTYPE_EXFAT);
    // The path lies in the btrfs volume as well as in the ext4 mount, and the deeper mount point
    // decides.
    EXPECT_EQ(ORVEGetFSType("/volume1/media/disk/deeper", 0), ORVE_FSTYPE_EXT4);  // the mount inside
    EXPECT_LT(ORVEGetFSType("/nowhere", 0), 0);

    orve_standin::AddMount("/volume1/media/other", "ntfs");
    // The list has room for one path and two are found, so the call has to grow it through the
    // pointer. The volumes themselves are not among the results.
    PQARNSZLIST list = QARNCSzListAlloc(1);
    ASSERT_EQ(FSPathEnum(0, &list), 2);
    EXPECT_STREQ(QARNCSzListGet(list, 0), "/volume1/media/disk");
    EXPECT_STREQ(QARNCSzListGet(list, 1), "/volume1/media/other");
    QARNCSzListFree(list);
}

TEST_F(FullFixture, ExternalKinds) {
    EXPECT_EQ(BlShareIIsUsbSection("usbshare1"), 1);
    EXPECT_EQ(BlShareIIsSATASection("usbshare1"), 0);
    EXPECT_EQ(BlShareIIsSATASection("sata"), 1);
    EXPECT_EQ(BlShareIIsSDSection("sata"), 0);
    // An unknown folder answers 0 like a folder of another kind, so 0 does not prove that the
    // folder exists.
    EXPECT_EQ(BlShareIIsUsbSection("nonexistent"), 0);
}

TEST_F(FullFixture, SnapshotsScheduleAndRetention) {
    int count = -1;
    // The count includes the hidden snapshot, while the search for the latest one passes over it.
    ASSERT_EQ(ORVEShareSnapGetSnapCount(media, &count, 0), 0);
    EXPECT_EQ(count, 2);
    char buf[1024];
    // Returns the length of the name, 26 characters. The fixture lists the snapshots newest first,
    // so neither picking the first entry nor the highest date would give this answer.
    EXPECT_EQ(ORVEShareSnapGetLatest(media, buf, sizeof(buf)), 26);  // the later one is hidden
    EXPECT_STREQ(buf, "GMT+00-2026.01.01-00.00.00");
    // 511 is what a folder without snap_actions reports, so a call that left the variable alone
    // could not pass as having read 15.
    int actions = 511;
    ASSERT_EQ(ORVEShareSnapBlackList(media, &actions), 0);
    EXPECT_EQ(actions, 15);
    // A result of 1 means the key was found, whereas most calls in this test report success with
    // 0.
    EXPECT_EQ(ORVEShareSnapConfGet("media", "last_restore", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "GMT+00-2026.01.01-00.00.00");
    EXPECT_TRUE(Exists(root.Real("/volume1/@sharesnap/media/GMT+00-2026.01.02-00.00.00")));

    // The fixture names no task. Seeding turned the schedule into a scheduler task and noted its
    // id in the folder's snapshot settings as text, so the id is read there and converted before
    // the task is loaded.
    ASSERT_EQ(ORVEShareSnapConfGet("media", "schedule_task_id", buf, sizeof(buf)), 1);
    PORVESCHEDTASK task = ORVESchedTaskAlloc();
    // Loading fills a task that must already be allocated, and the test frees it after the last
    // use.
    ASSERT_EQ(ORVESchedTaskLoad(atoi(buf), task), 0);
    int enabled = 0;
    ASSERT_EQ(ORVESchedCTaskIsEnabled(&enabled, task), 0);
    EXPECT_EQ(enabled, 1);
    Json::Value out;
    ASSERT_TRUE(ORVESchedTaskConvertToJson_Schedule(task, out));
    // The converted times sit one level down, under "schedule", in the same shape the fixture
    // uses.
    EXPECT_EQ(out["schedule"]["hour"], 3);
    ORVESchedTaskFree(task);
    EXPECT_EQ(Query(root, "SELECT name, command FROM sched_tasks"),
              std::vector<std::string>{"Share [media] Snapshot|/usr/orve/bin/orvesnapschedtask.sh"});

    ORVERETENTION_POLICY policy{};
    // A policy is found by two parts, the "Share#" prefix and the folder's name.
    ASSERT_EQ(ORVERETENTIONGetPolicyInfo("Share#", "media", &policy, 0), 0);
    EXPECT_EQ(policy.blEnabled, 1);
    EXPECT_EQ(policy.keepDaily, 7);
    EXPECT_EQ(policy.keepLatest, 2);
    char* text = nullptr;
    ASSERT_EQ(ORVERETENTIONPolicyToJsonStr("Share#", "media", &policy, &text), 0);
    // The whole text is compared: no spaces, keys in alphabetical order, and the counts the
    // fixture leaves out written as 0 instead of being dropped.
    EXPECT_STREQ(text,
                 "{\"enabled\":true,\"keep_all\":1,\"keep_daily\":7,\"keep_hourly\":0,\"keep_latest\":2,"
                 "\"keep_monthly\":0,\"keep_weekly\":0,\"keep_yearly\":0}");
    // This text goes back through QARNCStrPut, unlike the read-only texts above, which are
    // released with free.
    QARNCStrPut(text);
}

TEST_F(FullFixture, OtherKeysAreStored) {
    OrveConf conf;
    EXPECT_EQ(conf.Def("netbkp", ""), "yes");
    EXPECT_EQ(conf.Def("maxshares", ""), "256");  // merged over the default world
    // The key the fixture gives replaces its default, and the other default line stays in place.
    EXPECT_EQ(ReadFileBytes(root.Real("/etc/orveinfo.conf")), "ftpanonymouslogin=\"no\"\nuserHomeEnable=\"yes\"\n");
    EXPECT_EQ(QARNCFileExist("/var/packages/Lumivault/enabled"), 1);
    // The default admin and guest are gone, because a user list replaces the default one. Bob gave
    // no uid and gets 2001, one above ann's 2000.
    EXPECT_EQ(Query(root, "SELECT name, uid FROM users ORDER BY uid"),
              (std::vector<std::string>{"ann|2000", "bob|2001"}));
    // Ann joined through her own "groups" and bob through the group's "members"; both end up as
    // the same kind of row.
    EXPECT_EQ(Query(root, "SELECT user_name FROM memberships WHERE group_name = 'staff' ORDER BY 1"),
              (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(Query(root, "SELECT name, enabled FROM services"), std::vector<std::string>{"mediad|1"});
    // The findings array is stored in one column as JSON text, brackets and quotes included.
    EXPECT_EQ(Query(root, "SELECT operation, mode, name, result, findings FROM feasibility"),
              std::vector<std::string>{"26|hard|media|1|[\"m1\"]"});
    EXPECT_EQ(Query(root, "SELECT json_extract(value, '$.name') FROM meta WHERE key = 'domain'"),
              std::vector<std::string>{"CORP"});
    // json_extract turns a JSON true into the integer 1, hence "1" here and in the two checks for
    // "device" and "extra".
    EXPECT_EQ(Query(root, "SELECT json_extract(value, '$.bound') FROM meta WHERE key = 'directory'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Query(root, "SELECT json_extract(value, '$.usb.dest') FROM meta WHERE key = 'copy'"),
              std::vector<std::string>{"usbdst"});
    EXPECT_EQ(Query(root, "SELECT json_extract(value, '$.vantlet') FROM meta WHERE key = 'device'"),
              std::vector<std::string>{"1"});
    // An unknown key at the top level is kept under "extra". An unknown key inside a folder is
    // refused, as the "hidden" case further down shows.
    EXPECT_EQ(Query(root, "SELECT json_extract(value, '$.later.kept') FROM meta WHERE key = 'extra'"),
              std::vector<std::string>{"1"});
}

TEST_F(FullFixture, PasswordIsKeptOnlyAsVerifier) {
    std::string bytes;
    // SQLite may still hold recent writes in the -wal file, so searching the database file alone
    // could miss a password that was written.
    for (const char* file : {"/var/orve-standin/world.db", "/var/orve-standin/world.db-wal"})
        bytes += ReadFileBytes(root.Real(file));
    // Without this check, two files that could not be read would let the search below succeed on
    // no data.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("s3cret-Pa55"), std::string::npos);
    // Checks that salt and verifier were stored in full length and that the iteration count is at
    // least 10000. The comparison yields 1 when it holds.
    auto rows = Query(root,
                      "SELECT length(pw_salt), length(pw_verifier), pw_iterations >= 10000 FROM shares "
                      "WHERE name = 'media'");
    EXPECT_EQ(rows, std::vector<std::string>{"32|64|1"});
    // One folder in the fixture is encrypted, so no other row may carry a verifier.
    EXPECT_EQ(Query(root, "SELECT count(*) FROM shares WHERE pw_verifier IS NOT NULL"), std::vector<std::string>{"1"});
}

TEST(Fixture, KeysLeftOutTakeDefaults) {
    orve_test::TestRoot root(std::string(R"({"volumes": [{"path": "/volume1", "fs": "btrfs"}]})"));
    // Default folders on /volume2 go with the volume.
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"archive", "homes", "photo", "public", "secure"}));
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("public", &share), 0);
    int acl = 0;
    // These answers are the defaults of a folder that says nothing about them. The full fixture
    // sets the same keys to other values, which shows that both routes work.
    EXPECT_EQ(ORVEShareIsSupportAcl(share), 1);
    EXPECT_EQ(QARNShareACLStatusGet(share, &acl), 0);
    EXPECT_EQ(acl, 1);
    int actions = 0;
    EXPECT_EQ(ORVEShareSnapBlackList(share, &actions), 0);
    EXPECT_EQ(actions, 511);
    EXPECT_EQ(share->keyLength, 32);
    EXPECT_EQ(ORVEBtrfsIsSubVol("/volume1/public"), 1);
    char uuid[37];
    ASSERT_EQ(ORVEShareUuidGet(share, uuid, sizeof(uuid)), 0);
    EXPECT_EQ(strlen(uuid), 36u);
    ORVEShareFree(share);
}

TEST(Fixture, EmptySharesMeansNoFolder) {
    // A key that is present but empty replaces the defaults with nothing, whereas leaving "shares"
    // out keeps the default folders.
    orve_test::TestRoot root(std::string(R"({"shares": []})"));
    EXPECT_TRUE(ShareNames().empty());
}

// Every entry below the root `dir` (any kind, as "/a/b") and every seed area
// left beside it ("beside: <name>").
std::vector<std::string> LeftBehind(const std::string& dir) {
    std::vector<std::string> left;
    // The lambda calls itself for subdirectories, which needs the named std::function captured by
    // reference. `below` is relative to the root and starts empty, so entries come out as "/a/b".
    std::function<void(const std::string&)> walk = [&](const std::string& below) {
        DIR* d = opendir((dir + below).c_str());
        if (!d) return;
        while (struct dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            left.push_back(below + "/" + name);
            // The type of a symbolic link is not DT_DIR, so a link is listed but never followed,
            // and the walk cannot leave the root or go round in circles.
            if (entry->d_type == DT_DIR) walk(below + "/" + name);
        }
        closedir(d);
    };
    walk("");
    const size_t slash = dir.rfind('/');
    // For /tmp/orve-bad-abc123 the prefix is ".orve-bad-abc123.seed-". Including the root's own
    // name keeps the areas of other tests in the same directory out of the result. The path must
    // not end in a slash.
    const std::string prefix = "." + dir.substr(slash + 1) + ".seed-";
    if (DIR* d = opendir(dir.substr(0, slash).c_str())) {
        while (struct dirent* entry = readdir(d))
            if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0)
                left.push_back(std::string("beside: ") + entry->d_name);
        closedir(d);
    }
    // readdir gives entries in no fixed order, so the list is sorted to keep comparisons and
    // failure messages steady.
    std::sort(left.begin(), left.end());
    return left;
}

// The message is searched for inside the error, so it can be as short as the key's path. Where
// several reasons could refuse the same key, the case also quotes the wording.
struct BadFixture {
    const char* json;
    const char* message;  // part of the error
};

class RefusedFixture : public ::testing::TestWithParam<BadFixture> {};

TEST_P(RefusedFixture, LeavesTheRootWithoutAWorld) {
    char dir[] = "/tmp/orve-bad-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    orve_standin::SetRoot(dir);
    Json::Value fixture;
    // The text has to parse, even for the case whose top level is an array. The refusal is then
    // known to come from the seeding and not from the parser.
    ASSERT_TRUE(JsonText::FromString(GetParam().json, fixture)) << GetParam().json;
    std::string error;
    EXPECT_FALSE(orve_standin::SeedWorld(fixture, &error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    // Compared before the next seeding fills the directory. It covers entries inside the root as
    // well as an area left beside it, also for cases refused while the world was already being
    // written.
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{}) << error;
    EXPECT_TRUE(orve_standin::SeedWorld(Json::Value(Json::objectValue), &error)) << error;  // still no world
    std::string command = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(command.c_str()), 0);
}

// Errors name the place with indexes from zero. For user ann with the groups "users" and "staff"
// the error points at groups[1]: the fixture gives no groups, so the default ones apply, "users"
// is found and "staff" is not. In the same way "/volume1" in the folder cases is a default volume
// and "/volume9" is none. Each case should hold a single fault, or the seeding may report another
// one first.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFixture,
    ::testing::Values(
        BadFixture{R"([])", "must be a JSON object"}, BadFixture{R"({"volumes": {}})", "volumes: must be an array"},
        BadFixture{R"({"volumes": [{"path": "/v/../x"}]})", "volumes[0].path"},
        BadFixture{R"({"volumes": [{"path": "/volume1", "size_bytes": "big"}]})", "volumes[0].size_bytes"},
        BadFixture{R"({"users": [{"name": 5}]})", "users[0].name: must be a string"},
        BadFixture{R"({"groups": [{"name": "g", "members": [1]}]})", "groups[0].members"},
        BadFixture{R"({"conf": {"maxshares": 256}})", "conf.maxshares: must be a string"},
        BadFixture{R"({"orveinfo": {"k": "a\"b"}})", "orveinfo.k"},
        BadFixture{R"({"support": {"x": "yes"}})", "support.x"},
        BadFixture{R"({"domain": {"joined": "yes"}})", "domain.joined"},
        BadFixture{R"({"shares": [{"name": "a/b", "volume": "/volume1"}]})", "shares[0].name"},
        BadFixture{R"({"shares": [{"name": "..", "volume": "/volume1"}]})", "shares[0].name"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume9"}]})", "names no volume"},
        BadFixture{R"({"shares": [{"name": "x"}]})", "shares[0].volume: is missing"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1"}, {"name": "X", "volume": "/volume1"}]})",
                   "shares[1].name: names a folder twice"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "hidden": 1}]})", "shares[0].hidden"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "encrypted": {"mounted": true}}]})",
                   "shares[0].encrypted.password: is missing"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "key_length": 24}]})", "key_length"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "external": "nfs"}]})", "external"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "uuid": "short"}]})", "uuid"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "quota": {"value": "1"}}]})", "quota.value"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "snapshots": [{"name": "../s"}]}]})",
                   "snapshots[0].name"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "retention": {"keep_all": true}}]})",
                   "retention.keep_all"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "schedule": {"schedule": 3}}]})",
                   "schedule.schedule"},
        BadFixture{R"({"packages": {"..": {"enabled": true}}})", "packages.."},
        BadFixture{R"({"mounts": [{"path": "relative", "fs": "ext4"}]})", "mounts[0].path"},
        BadFixture{R"({"encryption": {"kdf_iterations": 0}})", "encryption.kdf_iterations"},
        BadFixture{R"({"encryption": []})", "encryption: must be an object"},
        // Array members given as something else.
        BadFixture{R"({"users": [{"name": "eve", "groups": "administrators"}]})", "users[0].groups: must be an array"},
        BadFixture{R"({"groups": [{"name": "g", "members": "admin"}]})", "groups[0].members: must be an array"},
        BadFixture{R"({"domain": {"users": {"name": "CORP\\ann"}}})", "domain.users: must be an array"},
        BadFixture{R"({"domain": {"groups": "CORP\\staff"}})", "domain.groups: must be an array"},
        BadFixture{R"({"domain": {"users": [{"name": "CORP\\ann"}], "groups": [{"name": "CORP\\g", "members": 1}]}})",
                   "domain.groups[0].members: must be an array"},
        BadFixture{R"({"directory": {"users": "bob@example.org"}})", "directory.users: must be an array"},
        BadFixture{R"({"directory": {"groups": {}}})", "directory.groups: must be an array"},
        BadFixture{R"({"services": {"mediad": {"uses": "media"}}})", "services.mediad.uses: must be an array"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "privileges": {"rw": "admin"}}]})",
                   "shares[0].privileges.rw: must be an array"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "privileges": {"ro": {}}}]})",
                   "shares[0].privileges.ro: must be an array"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "privileges": {"na": 0}}]})",
                   "shares[0].privileges.na: must be an array"},
        BadFixture{R"({"feasibility": [{"operation": 1, "mode": "hard", "name": "x", "findings": "m1"}]})",
                   "feasibility[0].findings: must be an array"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "snapshots": {"name": "s"}}]})",
                   "shares[0].snapshots: must be an array"},
        BadFixture{R"({"shares": [{"name": "x", "volume": "/volume1", "acl": {"name": "admin", "right": "rw"}}]})",
                   "shares[0].acl: must be an array"},
        // Account names that differ only in case.
        BadFixture{R"({"users": [{"name": "ann"}, {"name": "ANN"}]})", "users[1].name: names a user twice"},
        BadFixture{R"({"groups": [{"name": "Staff"}, {"name": "sTAFF"}]})", "groups[1].name: names a group twice"},
        BadFixture{R"({"domain": {"users": [{"name": "CORP\\ann"}, {"name": "corp\\Ann"}]}})",
                   "domain.users[1].name: names an account twice"},
        BadFixture{R"({"internal_users": [{"name": "svc"}, {"name": "SVC"}]})", "internal_users[1].name"},
        // Memberships naming no account.
        BadFixture{R"({"users": [{"name": "ann", "groups": ["users", "staff"]}]})",
                   "users[0].groups[1]: names no group: staff"},
        BadFixture{R"({"users": [{"name": "admin"}], "groups": [{"name": "staff", "members": ["admin", "nobody"]}]})",
                   "groups[0].members[1]: names no user: nobody"},
        BadFixture{R"({"domain": {"groups": [{"name": "CORP\\staff", "members": ["CORP\\nobody"]}]}})",
                   "domain.groups[0].members[0]: names no user"},
        // Volumes over the device's own directories.
        BadFixture{R"({"volumes": [{"path": "/var"}]})", "volumes[0].path: must not be"},
        BadFixture{R"({"volumes": [{"path": "/volume1"}, {"path": "/usr"}]})", "volumes[1].path: must not be"},
        BadFixture{R"({"volumes": [{"path": "/etc"}]})", "volumes[0].path: must not be"},
        BadFixture{R"({"volumes": [{"path": "/tmp"}]})", "volumes[0].path: must not be"},
        BadFixture{R"({"volumes": [{"path": "/var/orve-standin"}]})", "volumes[0].path: must not be"},
        // Feasibility modes.
        BadFixture{R"({"feasibility": [{"operation": 26, "mode": "HARD", "name": "x", "result": 1}]})",
                   "feasibility[0].mode: must be \"hard\" or \"soft\""},
        BadFixture{R"({"feasibility": [{"operation": 26, "name": "x", "result": 1}]})", "feasibility[0].mode"},
        // Refused while the world is written: an access-control entry naming no
        // account, two folders taking one schedule id.
        BadFixture{R"({"shares": [{"name": "media", "volume": "/volume1", "snapshots": [{"name": "s1"}]},
                                  {"name": "late", "volume": "/volume1", "encrypted": {"password": "pw"},
                                   "auto_mount": true, "acl": [{"name": "nobody", "right": "rw"}]}],
                       "orveinfo": {"k": "v"}, "packages": {"P": {"enabled": true}},
                       "migrate_rules": ["media:everyone::allow:ro"]})",
                   "names no account: nobody"},
        BadFixture{R"({"shares": [{"name": "a", "volume": "/volume1", "schedule": {"id": 7}},
                                  {"name": "b", "volume": "/volume1", "schedule": {"id": 7}}]})",
                   "cannot store the snapshot schedule of b"}));

// A fixture whose snapshot copy fails (by its fault point) leaves nothing: the
// next call seeds the default world, in which the refused fixture's folder is
// created like any new one.
TEST(Fixture, AFailedCopyLeavesNothingAndTheDefaultWorldFollows) {
    char dir[] = "/tmp/orve-copy-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    orve_standin::SetRoot(dir);
    Json::Value fixture;
    // "first" comes before the folder whose snapshot copy fails, so there is earlier work that has
    // to disappear as well. The snapshot holds a file in a subdirectory, which gives the copy
    // something to do.
    ASSERT_TRUE(JsonText::FromString(R"({"shares": [{"name": "first", "volume": "/volume1"},
        {"name": "media", "volume": "/volume1", "encrypted": {"password": "pw"}, "auto_mount": true,
         "snapshots": [{"name": "s1", "files": {"a/b.txt": "x"}}]}], "orveinfo": {"k": "v"}})",
                                     fixture));
    orve_standin::ArmFault("tree::CopyContents", 0x0A00);
    std::string error;
    EXPECT_FALSE(orve_standin::SeedWorld(fixture, &error));
    // Disarmed before anything else runs, so that the default seeding and the new folder below do
    // not meet the same fault.
    orve_standin::ClearFaults();
    EXPECT_NE(error.find("cannot copy"), std::string::npos) << error;
    // Has to come before ShareNames, which fills the root with the default world.
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});

    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"archive", "backup", "homes", "photo", "public", "secure"}));
    // Takes the name and path the refused fixture used, so any remains of that folder would get in
    // the way of creating it.
    ORVESHARE_INIT init = {"media", "/volume1/media", nullptr, nullptr};
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareDefaultGet(&init, &share), 0);
    EXPECT_EQ(ORVEShareCreate(share, nullptr), 0) << std::hex << QARNCErrGet();
    ORVEShareFree(share);
    // A new folder must not inherit the snapshot that the failed fixture had listed under the same
    // name.
    EXPECT_FALSE(Exists(std::string(dir) + "/volume1/@sharesnap/media"));
    orve_test::TestRoot cleanup;
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

// A process killed while it seeds leaves either its whole world or nothing: the
// next call finds one world, the fixture's or the default one, never a mix, and
// removes what the killed process left beside the root.
TEST(Fixture, AKillDuringSeedingLeavesAWholeWorldOrNothing) {
    Json::Value fixture;
    // Six encrypted folders with 20000 iterations each make the seeding slow enough for the delays
    // below to land inside it. With a quick fixture nearly every kill would come too late.
    ASSERT_TRUE(JsonText::FromString(R"({"encryption": {"kdf_iterations": 20000}, "shares": [
        {"name": "k1", "volume": "/volume1", "encrypted": {"password": "pw"}, "snapshots": [{"name": "s"}]},
        {"name": "k2", "volume": "/volume1", "encrypted": {"password": "pw"}, "snapshots": [{"name": "s"}]},
        {"name": "k3", "volume": "/volume1", "encrypted": {"password": "pw"}, "snapshots": [{"name": "s"}]},
        {"name": "k4", "volume": "/volume2", "encrypted": {"password": "pw"}},
        {"name": "k5", "volume": "/volume2", "encrypted": {"password": "pw"}},
        {"name": "k6", "volume": "/volume2", "encrypted": {"password": "pw"}}]})",
                                     fixture));
    const std::vector<std::string> fixtureNames{"k1", "k2", "k3", "k4", "k5", "k6"};
    const std::vector<std::string> defaultNames{"archive", "backup", "homes", "photo", "public", "secure"};
    int whole = 0, none = 0;
    // Each delay gets its own root, so one run's remains cannot influence the next.
    for (int delayMs : {0, 2, 5, 10, 20, 40, 80, -1}) {  // -1: the child is not killed
        SCOPED_TRACE(delayMs);
        char dir[] = "/tmp/orve-kill-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        orve_standin::SetRoot(dir);
        pid_t child = fork();
        if (child == 0) {
            std::string error;
            // The exit status carries the seeding's result to the parent. _exit keeps the child
            // from running the test program's own cleanup.
            _exit(orve_standin::SeedWorld(fixture, &error) ? 0 : 1);
        }
        if (delayMs >= 0) {
            usleep(delayMs * 1000);
            // The child may have finished already. It is then a zombie on which the signal has no
            // effect, and waitpid still reports its normal exit.
            kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool seeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Has to run before LeftBehind: this first call is the one expected to clear away the
        // killed process's area.
        const std::vector<std::string> names = ShareNames();  // seeds the default world when there is none
        // The whole fixture may be found even though the child never reported success, when the
        // kill fell between the world being in place and the exit.
        if (names == fixtureNames) {
            ++whole;
        } else {
            // A child that did report success must have left its own world, so finding the default
            // one is acceptable only after a kill.
            EXPECT_FALSE(seeded);
            EXPECT_EQ(names, defaultNames);
            // Names alone would not reveal a directory left on disk, so one of the fixture's
            // encrypted directories is looked for as well.
            EXPECT_FALSE(Exists(std::string(dir) + "/volume1/@k1@"));
            ++none;
        }
        // The first call after the kill removed what the killed process left beside the root.
        const std::vector<std::string> left = LeftBehind(dir);
        EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                [](const std::string& entry) { return entry.compare(0, 7, "beside:") == 0; }),
                  0);
        orve_test::TestRoot cleanup;
        EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
    }
    // The run without a kill accounts for a whole world and the shortest delays for none. Unless
    // both occur, only one of the two outcomes has been tested.
    EXPECT_GT(none, 0);
    EXPECT_GT(whole, 0);
}

// A move into the root that a kill cut short is undone by the next seeding: what
// the move list names and the area no longer holds goes, what the root held
// before stays. An area left beside a world in place goes without undoing.
TEST(Fixture, AMoveCutShortIsUndoneByTheNextSeeding) {
    char dir[] = "/tmp/orve-undo-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string root = dir;
    // Skipping the five characters of "/tmp/" leaves the root's own name: /tmp/orve-undo-ab12cd
    // has the area /tmp/.orve-undo-ab12cd.seed-dead01. The name has to follow this pattern or the
    // seeding would not find the area.
    const std::string area = "/tmp/." + root.substr(5) + ".seed-dead01";
    ASSERT_EQ(mkdir(area.c_str(), 0700), 0);
    // "etc" is in the list and still in the area, so the root's directory of that name cannot have
    // come from the move.
    ASSERT_EQ(mkdir((area + "/etc").c_str(), 0755), 0);  // not moved yet
    ASSERT_EQ(mkdir((root + "/volume1").c_str(), 0755), 0);  // moved: a folder of the dead world
    // "volume1" is listed and no longer in the area, so it counts as moved and goes together with
    // this folder.
    ASSERT_EQ(mkdir((root + "/volume1/media").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/etc").c_str(), 0755), 0);  // the root's own, not moved
    // The list does not name this directory, so undoing has no claim on it.
    ASSERT_EQ(mkdir((root + "/mine").c_str(), 0755), 0);
    const std::string outside = root + "-outside";  // a list never reaches out of the root
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    // Each entry ends in a NUL byte. Adding the characters to a std::string keeps them, and size()
    // counts them for fwrite, while a C string would end at the first. The last entry climbs out
    // of the root to the directory beside it.
    const std::string list = std::string("volume1") + '\0' + "etc" + '\0' + "../" + outside.substr(5) + '\0';
    FILE* file = fopen((area + "/.orve-seed-moves").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fwrite(list.data(), 1, list.size(), file);
    fclose(file);

    orve_standin::SetRoot(root);
    // This first call undoes the broken move and then seeds the default world with its six
    // folders.
    EXPECT_EQ(ShareNames().size(), 6u);
    EXPECT_FALSE(Exists(root + "/volume1/media"));
    EXPECT_TRUE(Exists(root + "/mine"));
    EXPECT_TRUE(Exists(outside));
    EXPECT_FALSE(Exists(area));
    rmdir(outside.c_str());

    // Left by a process killed once its world was in place: removed, the world kept.
    ASSERT_EQ(mkdir(area.c_str(), 0700), 0);
    file = fopen((area + "/.orve-seed-moves").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fwrite(list.data(), 1, list.size(), file);
    fclose(file);
    orve_standin::SetRoot(root);  // a new connection, as the next process opens
    EXPECT_EQ(ShareNames().size(), 6u);
    // Proves that the world in place took precedence over the list and that its folders were kept.
    EXPECT_TRUE(Exists(root + "/volume1/public"));
    EXPECT_FALSE(Exists(area));
    orve_test::TestRoot cleanup;
    EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

// A root that is a file system of its own is seeded through an area inside it
// (a rename cannot leave a file system), which goes once the world is in place.
TEST(Fixture, ARootOnItsOwnFileSystemIsSeededTooAndKeepsNoArea) {
    char dir[] = "/tmp/orve-mnt-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // Mounting needs privileges that a test run may not have, so a refusal skips the test instead
    // of failing it. Once mounted, the root and its parent directory are on different file
    // systems.
    if (mount("tmpfs", dir, "tmpfs", 0, "size=64m") != 0) {
        rmdir(dir);
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    orve_standin::SetRoot(dir);
    EXPECT_EQ(ShareNames().size(), 6u);
    std::vector<std::string> areas;
    for (const auto& entry : LeftBehind(dir))
        if (entry.find(".orve-seed-") != std::string::npos || entry.compare(0, 7, "beside:") == 0)
            areas.push_back(entry);
    EXPECT_EQ(areas, std::vector<std::string>{});
    orve_test::TestRoot elsewhere;  // this thread leaves the mount's records
    // A detached unmount takes the mount out of the tree at once, even if something still has a
    // file open there. Only then can the directory be removed.
    EXPECT_EQ(umount2(dir, MNT_DETACH), 0);
    rmdir(dir);
}

// A volume beside the device's directories is a volume like any other.
TEST(Fixture, VolumesNextToTheDevicesDirectoriesAreVolumes) {
    // "/variable" and "/tmpfs" begin with the letters of "/var" and "/tmp", which are refused as
    // volumes. The check therefore has to compare whole path components.
    orve_test::TestRoot root(std::string(R"({"volumes": [{"path": "/variable"}, {"path": "/tmpfs/disk"}]})"));
    EXPECT_TRUE(Exists(root.Real("/variable")));
    EXPECT_TRUE(Exists(root.Real("/tmpfs/disk")));
}

// Memberships given from either side, in any case, are one membership of the
// accounts' own names.
TEST(Fixture, MembershipsJoinInAnyCase) {
    orve_test::TestRoot root(std::string(R"({
      "users": [{"name": "admin", "groups": ["ADMINISTRATORS", "Users"]}, {"name": "Ann", "groups": ["staff"]},
                {"name": "bob"}],
      "groups": [{"name": "administrators", "gid": 101, "members": ["ann"]}, {"name": "users", "gid": 100},
                 {"name": "Staff", "members": ["BOB", "ANN"]}],
      "domain": {"joined": true, "users": [{"name": "CORP\\ann"}],
                 "groups": [{"name": "CORP\\staff", "members": ["corp\\ANN"]}]}})"));
    // Ann names "staff" and Staff names "ANN", yet there is a single row, in the spelling of the
    // two accounts. "corp\ANN" joins the domain's account and not the local Ann. Capitals sort
    // before small letters, so "Staff" comes ahead of "administrators".
    EXPECT_EQ(Query(root, "SELECT group_name || '|' || user_name FROM memberships ORDER BY 1"),
              (std::vector<std::string>{"CORP\\staff|CORP\\ann", "Staff|Ann", "Staff|bob", "administrators|Ann",
                                        "administrators|admin", "users|admin"}));
    // The question is asked in small letters although the account is "Ann", so this check ignores
    // case too.
    EXPECT_EQ(QARNGroupIsAdminGroupMem("ann", 0), 1);
    EXPECT_EQ(QARNGroupIsAdminGroupMem("admin", 0), 1);
    EXPECT_EQ(QARNGroupIsAdminGroupMem("bob", 0), 0);
}

TEST(Fixture, SeededRootRefusesASecondSeed) {
    orve_test::TestRoot root(std::string(R"({"conf": {"k": "v"}})"));
    std::string error;
    EXPECT_FALSE(orve_standin::SeedWorld(Json::Value(Json::objectValue), &error));
    EXPECT_NE(error.find("already holds a world"), std::string::npos) << error;
}

TEST(Fixture, AddShareCreatesFolderAndRefusesBadOnes) {
    orve_test::TestRoot root;
    std::string error;
    Json::Value share;
    ASSERT_TRUE(JsonText::FromString(R"({"name": "added", "volume": "/volume2", "desc": "new"})", share));
    ASSERT_TRUE(orve_standin::AddShare(share, &error)) << error;
    // Adding a folder to a living world creates its directory as well as its record.
    EXPECT_TRUE(Exists(root.Real("/volume2/added")));
    EXPECT_FALSE(orve_standin::AddShare(share, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    // A new name leaves the unknown volume as the only reason to refuse.
    share["name"] = "other";
    share["volume"] = "/volume7";
    EXPECT_FALSE(orve_standin::AddShare(share, &error));
    EXPECT_NE(error.find("names no volume"), std::string::npos) << error;

    // The first entry is valid and the second is not. Looking up "one" afterwards shows whether
    // the valid entry was added before the bad one was noticed.
    Json::Value many(Json::arrayValue);
    many.append(Json::Value(Json::objectValue));
    many[0]["name"] = "one";
    many[0]["volume"] = "/volume1";
    many.append(share);  // bad volume: none of them is added
    EXPECT_FALSE(orve_standin::AddShares(many, &error));
    PORVESHARE record = nullptr;
    EXPECT_LT(ORVEShareGet("one", &record), 0);
    // Read straight after the failed lookup, because a later call could record another error.
    EXPECT_EQ(QARNCErrGet(), 0x1400);
}

// Several processes that first use one new root all see one and the same world.
TEST(Fixture, ConcurrentFirstUseSeedsOnce) {
    char dir[] = "/tmp/orve-race-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // Set before the forks, so that every child inherits the same root, which holds no world yet.
    orve_standin::SetRoot(dir);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string error;
            // Even children seed explicitly and odd ones through EnsureWorld, so both ways in
            // compete. The comma makes the second branch true whatever EnsureWorld does.
            bool seeded = i % 2 == 0 ? orve_standin::SeedWorld(Json::Value(Json::objectValue), &error)
                                     : (orve_standin::EnsureWorld(), true);
            PORVESHARE share = nullptr;
            int rc = ORVEShareGet("public", &share);
            // A child that lost the race may be refused, but only because a world is already
            // there. In either case it must be able to read a folder of that world.
            _exit(rc == 0 && (seeded || error.find("already holds") != std::string::npos) ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waits for every child before looking at the result, so no seeding is still under way.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    orve_test::TestRoot after;  // closes nothing of the children; now inspect
    // Making the new TestRoot moved this process to another root, so the shared one is selected
    // again for the inspection.
    orve_standin::SetRoot(dir);
    EXPECT_EQ(ShareNames().size(), 6u);
    std::string command = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(command.c_str()), 0);
}

// A child process keeps working with the world its parent had open.
TEST(Fixture, ForkedChildReopensTheDatabase) {
    orve_test::TestRoot root;
    PORVESHARE share = nullptr;
    // Reading a folder makes the parent open the database before the fork. SQLite connections must
    // not be carried across a fork, so the child has to open one of its own.
    ASSERT_EQ(ORVEShareGet("public", &share), 0);
    ORVEShareFree(share);
    pid_t pid = fork();
    if (pid == 0) {
        std::string error;
        Json::Value added;
        added["name"] = "fromchild";
        added["volume"] = "/volume1";
        PORVESHARE own = nullptr;
        // The child first writes and then reads, and reports success only if both worked.
        bool ok = orve_standin::AddShare(added, &error) && ORVEShareGet("public", &own) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent goes on with the connection it had before the fork and has to see the folder the
    // child stored.
    ASSERT_EQ(ORVEShareGet("fromchild", &share), 0);
    ORVEShareFree(share);
}

}  // namespace
