// ORVE.Core.Share create and clone: every error mapping (each with what is left
// on disk), the folder they make, encrypted folders, the recycle bin, the
// attributes applied afterwards, clone from a snapshot and clone's event log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "auto_mount_keys.h"
#include "module_test_util.h"
#include "orve_sched.h"
#include "orve_share_enc.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "platform_holder.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

// The common world of these tests, with its entries chosen to provoke particular results. /volume4
// has no free space, /volume2 is ext4 where the others are btrfs, "locked" is encrypted and not
// mounted, and "src" has a snapshot whose files differ from the live ones. The feasibility rows
// with operation 26 answer for create and those with 27 for clone.
const char kWorld[] = R"JSON({
  "device": {"vantlet": false},
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1000000, "free_bytes": 500000},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1000000, "free_bytes": 500000},
    {"path": "/volume4", "fs": "btrfs", "size_bytes": 1000000, "free_bytes": 0}
  ],
  "conf": {"maxshares": "256", "support_share_encryption": "yes"},
  "feasibility": [
    {"operation": 26, "mode": "hard", "name": "blocked", "result": 1, "findings": ["in use by sync"]},
    {"operation": 26, "mode": "soft", "name": "warned", "result": 1, "findings": ["indexing stops"]},
    {"operation": 26, "mode": "hard", "name": "broken", "result": -1, "findings": []},
    {"operation": 27, "mode": "soft", "name": "watched", "result": 2, "findings": ["s1", "s2"]}
  ],
  "shares": [
    {"name": "public", "volume": "/volume1"},
    {"name": "watched", "volume": "/volume2"},
    {"name": "src", "volume": "/volume1", "privileges": {"rw": ["admin"]},
     "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00", "files": {"then.txt": "then", "dir/deep.txt": "deep"}}]},
    {"name": "ext", "volume": "/volume2", "schedule": {"enabled": true}},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "locked-secret", "mounted": false}}
  ]
})JSON";

// Returns the whole reply, so a test reads "success" first and then "data" or "error". The
// overload for text is a shorthand for literals.
Json::Value Create(const Json::Value& params) { return Serve(&ShareHandler::CreateShare, params); }
Json::Value Create(const char* params) { return Create(Parse(params)); }
Json::Value Clone(const Json::Value& params) { return Serve(&ShareHandler::CloneShare, params); }
Json::Value Clone(const char* params) { return Clone(Parse(params)); }

// Uses lstat, so a dangling link also counts as something left on disk.
bool Exists(const TestRoot& root, const std::string& systemPath) {
    struct stat st;
    return lstat(root.Real(systemPath).c_str(), &st) == 0;
}

// Asks the platform for the record, independently of what is on disk; a failed create has to be
// checked for both.
bool HasRecord(const char* name) {
    ShareRecord record;
    return ORVEShareGet(name, record.addr()) == 0;
}

// A file that cannot be opened reads as empty text, so comparisons should be made against contents
// that are not empty.
std::string ReadFile(const TestRoot& root, const std::string& systemPath) {
    std::ifstream in(root.Real(systemPath));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// {"name": N, "shareinfo": {"name": N, "vol_path": V}} with more shareinfo keys.
Json::Value CreateParams(const std::string& name, const std::string& volume = "/volume1",
                         const char* more = "{}") {
    Json::Value params;
    params["name"] = name;
    // The extra keys are parsed first and the fixed ones set afterwards, so "name" and "vol_path"
    // win over the same keys in "more".
    params["shareinfo"] = Parse(more);
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["vol_path"] = volume;
    return params;
}

Json::Value CloneParams(const std::string& name, const std::string& source = "src",
                        const std::string& volume = "/volume1", const char* more = "{}") {
    Json::Value params;
    // Clone takes the new name from shareinfo alone; unlike create there is no "name" beside it.
    // Keys given in "more" again yield to the three arguments.
    params["shareinfo"] = Parse(more);
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["name_org"] = source;
    params["shareinfo"]["vol_path"] = volume;
    return params;
}

// Every entry below the world's volumes with its type and rights, links not
// followed.
std::set<std::string> VolumeTrees(const TestRoot& root) {
    namespace fs = std::filesystem;
    // A set of lines makes two states of the disk comparable with one ==. File contents are not
    // part of a line, so a changed text alone would go unnoticed.
    std::set<std::string> entries;
    for (const char* volume : {"/volume1", "/volume2", "/volume4"}) {
        const std::string top = root.Real(volume);
        std::error_code error;
        // The forms that take an error code are used so that a volume without a directory, or an
        // entry that cannot be read, ends the walk instead of throwing.
        for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
            const fs::file_status status = it->symlink_status();
            // The real root is cut off and the volume put in front, so a line reads like a device
            // path. A file /volume1/src/now.txt with mode 0644 ends in 420, the same rights in
            // decimal.
            entries.insert(volume + it->path().string().substr(top.size()) + " " +
                           std::to_string(static_cast<int>(status.type())) + " " +
                           std::to_string(static_cast<int>(status.permissions())));
        }
    }
    return entries;
}

// One row of an error table: how the world is prepared, the request, the code.
struct ErrorCase {
    const char* what;
    Json::Value params;
    int code;
    const char* fault = nullptr;  // "Function" failing with `error`
    int error = 0;
    // Runs before the disk is recorded, so what it puts there counts as part of the starting
    // state.
    void (*prepare)(const TestRoot&) = nullptr;
    // Optional text that must appear in the system log. Many rows share code 3300, and this is
    // what tells the failing steps apart.
    const char* log = nullptr;
};

// The world holds five folders, so a limit of 5 is already reached.
void FullMachine(const TestRoot&) { orve_standin::SetConf("maxshares", "5"); }
void EncryptionBusy(const TestRoot& root) { root.WriteFile("/tmp/enc.share.lock", ""); }
// A directory with a file in it but no folder record, standing where the new folder would go.
void Leftover(const TestRoot& root) { root.WriteFile("/volume1/fresh/old.txt", "old"); }
void NoEncryption(const TestRoot&) { orve_standin::SetConf("support_share_encryption", "no"); }

// Runs each case on a fresh root and checks the reply, that no folder "fresh"
// came to be, and that nothing on the volumes changed.
void RunErrorTable(Json::Value (*serve)(const Json::Value&), const std::vector<ErrorCase>& cases,
                   const char* world = kWorld) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestRoot root{std::string(world)};
        if (c.prepare) c.prepare(root);
        // Taken after the preparation and before the fault is armed, so it describes exactly what
        // the request finds.
        const std::set<std::string> before = VolumeTrees(root);
        if (c.fault) orve_standin::ArmFault(c.fault, c.error);
        orve_test::SyslogClear();
        const Json::Value body = serve(c.params);
        // The checks below ask the platform again, so the fault must be gone by then.
        orve_standin::ClearFaults();
        EXPECT_FALSE(body["success"].asBool()) << body.toStyledString();
        EXPECT_EQ(ErrorCode(body), c.code) << body.toStyledString() << orve_test::SyslogDump();
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
        EXPECT_FALSE(HasRecord("fresh"));
        EXPECT_FALSE(Exists(root, "/volume1/fresh/#recycle"));
        // Leftover is the one preparation that puts something at the folder's place; its directory
        // is covered by the comparison of the trees instead.
        if (c.prepare != Leftover) {
            EXPECT_FALSE(Exists(root, "/volume1/fresh"));
        }
        // An encrypted folder keeps its data in a directory with the name between two @ signs, so
        // a failed encrypted create could leave this one behind.
        EXPECT_FALSE(Exists(root, "/volume1/@fresh@"));
        EXPECT_EQ(VolumeTrees(root), before);
    }
}

TEST(CreateShare, ErrorCodes) {
    const std::string tooLong(493, 'x');
    // Rows that name a function let the request run up to that call and make it fail there; the
    // others bring the error about with real input or a prepared world. "PUBLIC" meets the
    // existing "public", so names clash whatever their letter case. Error 0x6400 counts as 3300
    // here, while clone gives it a code of its own.
    std::vector<ErrorCase> cases = {
        {"no shareinfo", Parse(R"({"name": "fresh"})"), 403},
        {"shareinfo without vol_path", Parse(R"({"name": "fresh", "shareinfo": {"name": "fresh"}})"), 403},
        {"a NUL in the name", Parse(R"({"name": "public\u0000x", "shareinfo": {"name": "public", "vol_path": "/volume1"}})"),
         403},
        {"a NUL in the shareinfo name",
         Parse(R"({"name": "fresh", "shareinfo": {"name": "fresh\u0000x", "vol_path": "/volume1"}})"), 403},
        {"a NUL in vol_path", Parse(R"({"name": "fresh", "shareinfo": {"name": "fresh", "vol_path": "/volume1\u0000"}})"),
         403},
        {"a name that cannot be normalised", CreateParams(tooLong), 3305},
        {"no such volume", CreateParams("fresh", "/volume9"), 3300, nullptr, 0, nullptr,
         "Failed to get Dst Volume Info."},
        {"the encryption job's lock", CreateParams("fresh"), 3328, nullptr, 0, EncryptionBusy, "ExLock failed."},
        {"the platform's name check", CreateParams("fre$h"), 3319},
        {"the volume's snapshot store", CreateParams("@sharesnap"), 3319},
        {"the folder limit", CreateParams("fresh"), 3309, nullptr, 0, FullMachine},
        {"feasibility internal error", CreateParams("fresh"), 3300, "ORVEFeasibilityCheck", 0x1000, nullptr,
         "Feasibility check share create [fresh] internal error."},
        {"the default record", CreateParams("fresh"), 3300, "ORVEShareDefaultGet", 0x0100, nullptr,
         "Get Share defualt config failed."},
        {"the argument record", CreateParams("fresh"), 3300, "ORVEShareArgsAlloc", 0x0100},
        {"a refused option", CreateParams("fresh", "/volume1", R"({"encryption": true, "enc_passwd": "short"})"), 3300,
         nullptr, 0, nullptr, "failed to set share param"},
        {"the password on the argument record",
         CreateParams("fresh", "/volume1", R"({"encryption": true, "enc_passwd": "good password"})"), 3300,
         "ORVEShareArgsSetEncryptPassword", 0x0D00, nullptr, "failed to set encryption password"},
        {"0x0B00 a full volume", CreateParams("fresh", "/volume4"), 3320, nullptr, 0, nullptr,
         "Error: Write failed: fresh. [0x0B00"},
        {"0x1200", CreateParams("fresh"), 3305, "ORVEShareCreate", 0x1200, nullptr, "Error: Share name fresh is invalid."},
        {"0x1300 an existing folder", CreateParams("PUBLIC"), 3301, nullptr, 0, nullptr,
         "Error: Share PUBLIC is already exists."},
        {"0x6400 counts as any other", CreateParams("fresh"), 3300, "ORVEShareCreate", 0x6400, nullptr,
         "Error: fresh share create failed.[0x6400"},
        {"0xBE00 a path inside a folder", CreateParams("fresh", "/volume1/public"), 3304, nullptr, 0, nullptr,
         "Error: Share path /volume1/public/fresh is invalid."},
        {"0xD700", CreateParams("fresh"), 3302, "ORVEShareCreate", 0xD700, nullptr,
         "Error: ACL is not support for this volume or share name fresh.[0xD700"},
        {"0xE700 a leftover directory", CreateParams("fresh"), 3312, nullptr, 0, Leftover,
         "The destination directory alredy exist, name:fresh, path: /volume1/fresh"},
        {"0xE800 encryption not supported",
         CreateParams("fresh", "/volume1", R"({"encryption": true, "enc_passwd": "good password"})"), 3303, nullptr, 0,
         NoEncryption, "Error: fresh Encrtyption is not support."},
        {"another platform error", CreateParams("fresh"), 3300, "ORVEShareCreate", 0x1000, nullptr,
         "Error: fresh share create failed.[0x1000"},
    };
    // Create is overloaded; the parameter type of RunErrorTable picks the version that takes a
    // Json::Value.
    RunErrorTable(Create, cases);
}

TEST(CreateShare, VantletReservesHomesAndWeb) {
    Json::Value world = Parse(kWorld);
    world["device"]["vantlet"] = true;
    // The runner wants the world as text, and this string must outlive the call because only its
    // c_str() is passed on.
    const std::string text = world.toStyledString();
    // "Homes" is refused with a capital letter too, so the reserved names are compared without
    // regard to case.
    std::vector<ErrorCase> cases = {
        {"homes", CreateParams("Homes"), 3120},
        {"web", CreateParams("web"), 3313},
    };
    RunErrorTable(Create, cases, text.c_str());
    TestRoot root(world);
    // An ordinary name still works on such a device, but the folder is placed under @sharebin, and
    // the record must hold that same path.
    Json::Value body = Create(CreateParams("fresh"));
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString();
    EXPECT_TRUE(Exists(root, "/volume1/@sharebin/fresh"));
    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("fresh", record.addr()), 0);
    EXPECT_STREQ(record->szPath, "/volume1/@sharebin/fresh");
}

TEST(CreateShare, FeasibilityFindingsAreTheDetail) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Create(CreateParams("blocked"));
    EXPECT_EQ(ErrorCode(body), 3343);
    EXPECT_EQ(body["error"]["errors"], Parse(R"({"hard": {"blocked": ["in use by sync"]}})"));
    // "encryption" is the text "yes" here and not a boolean, so it counts as absent and the check
    // is asked about a "normal" folder. A soft finding stops the create just as a hard one does.
    body = Create(CreateParams("warned", "/volume1", R"({"encryption": "yes"})"));
    EXPECT_EQ(ErrorCode(body), 3343);
    EXPECT_EQ(body["error"]["errors"], Parse(R"({"soft": {"warned": ["indexing stops"]}})"));
    EXPECT_FALSE(HasRecord("blocked"));
    EXPECT_FALSE(Exists(root, "/volume1/warned"));
    const Json::Value calls = orve_standin::FeasibilityCalls();
    // The entries at 0 and 2 belong to the first and the second request, so each request left two
    // calls in the list, and the third begins at 4.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0]["args"], Parse(R"(["blocked", "normal"])"));
    EXPECT_EQ(calls[2]["args"], Parse(R"(["warned", "normal"])"));
    // The reply does not matter; the request is made so that its arguments can be read from the
    // list, which has to be fetched anew.
    Create(CreateParams("other", "/volume1", R"({"encryption": true, "enc_passwd": "good password"})"));
    EXPECT_EQ(orve_standin::FeasibilityCalls()[4]["args"], Parse(R"(["other", "encryption"])"));
}

TEST(CreateShare, MakesTheFolderWithItsOptions) {
    TestRoot root{std::string(kWorld)};
    // The counter is read before the request because only the difference counts: one successful
    // create means exactly one more reload.
    const long long reloads = orve_standin::ServiceReloads(8);
    Json::Value body = Create(CreateParams("fresh", "/volume1", R"({"desc": "New one", "hidden": true,
        "hide_unreadable": true, "enable_recycle_bin": true, "recycle_bin_admin_only": true,
        "advanceperm": {"disable_download": true}, "enable_share_cow": false, "enable_share_compress": true,
        "enable_snapshot_browsing": true, "share_quota": 300})"));
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString() << orve_test::SyslogDump();
    EXPECT_EQ(body["data"], Parse(R"({"name": "fresh"})"));
    EXPECT_EQ(orve_standin::ServiceReloads(8), reloads + 1);

    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("fresh", record.addr()), 0);
    EXPECT_STREQ(record->szDesc, "New one");
    EXPECT_EQ(record->browseable, 0);
    EXPECT_EQ(record->fAdvPriv, 0x4u);
    // The whole field is compared, so a status bit that nobody asked for fails the test as well.
    EXPECT_EQ(record->fStatus, 0x2700u);  // recycle bin, admin only, unreadable hidden, snapshot browsing
    ORVESHARE_QUOTA quota = {};
    ASSERT_EQ(ORVEQuotaShareQuotaGet(record.get(), &quota), 0);
    EXPECT_FLOAT_EQ(quota.quota, 300.0f);
    // The sense is turned round: "enable_share_cow" false has to show as the no-copy-on-write flag
    // being 1.
    EXPECT_EQ(QARNFSGetBTRFSNodatacow("/volume1/fresh"), 1);
    EXPECT_EQ(QARNFSGetBTRFSCompression("/volume1/fresh"), 1);
    struct stat st;
    ASSERT_EQ(stat(root.Real("/volume1/fresh/#recycle").c_str(), &st), 0);
    // Rights for the owner alone are the effect of "recycle_bin_admin_only" on the directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each option carries a value of a wrong type, and the folder must look as if none had been sent.
// The texts "yes" and "true" and the number 1 do not count as true.
TEST(CreateShare, ValuesOfTheWrongTypeCountAsAbsent) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Create(CreateParams("fresh", "/volume1", R"({"desc": 7, "hidden": "yes", "encryption": "yes",
        "enable_recycle_bin": 1, "recycle_bin_admin_only": "true", "share_quota": "5", "enable_snapshot_browsing": 1,
        "enable_share_cow": "no", "enable_share_compress": 1, "advanceperm": [true], "enc_auto_mount": "x"})"));
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString();
    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("fresh", record.addr()), 0);
    EXPECT_STREQ(record->szDesc, "");
    EXPECT_EQ(record->browseable, 1);
    EXPECT_EQ(record->fStatus, 0u);
    EXPECT_EQ(record->fAdvPriv, 0u);
    EXPECT_FALSE(Exists(root, "/volume1/fresh/#recycle"));
    // "no" is not the boolean false, so copy-on-write stays on. Reading it as false would give 1
    // here.
    EXPECT_EQ(QARNFSGetBTRFSNodatacow("/volume1/fresh"), 0);
    EXPECT_EQ(QARNFSGetBTRFSCompression("/volume1/fresh"), 0);

    // JSON types that are no object in a request never throw: a description that
    // is no text is left out, a name or shareinfo of the wrong type is refused.
    EXPECT_EQ(Create(R"({"name": "x", "shareinfo": {"name": "x", "vol_path": "/volume1", "desc": {}}})")["data"],
              Parse(R"({"name": "x"})"));
    for (const char* params : {R"({"name": ["x"], "shareinfo": {}})", R"({"name": "x", "shareinfo": null})"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(ErrorCode(Create(params)), 403);
    }
}

TEST(CreateShare, AttributesFollowTheCreatedFolderOnly) {
    TestRoot root{std::string(kWorld)};
    char id[32] = "";
    // The id of the task that really belongs to "ext"; the second half of the test offers it to
    // create as if it were the new folder's own.
    ASSERT_EQ(ORVEShareSnapConfGet("ext", "schedule_task_id", id, sizeof(id)), 1);
    // shareinfo "name" names another folder, and the request claims a scheduled task.
    Json::Value params = CreateParams("fresh", "/volume1", R"({"enable_snapshot_browsing": true})");
    // The outer name stays "fresh" while shareinfo names an existing folder. The attributes must
    // go to the folder just created and leave "public" untouched.
    params["shareinfo"]["name"] = "public";
    Json::Value body = Create(params);
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString();
    ShareRecord fresh, pub;
    ASSERT_EQ(ORVEShareGet("fresh", fresh.addr()), 0);
    ASSERT_EQ(ORVEShareGet("public", pub.addr()), 0);
    EXPECT_TRUE(fresh->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    EXPECT_FALSE(pub->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING);

    Json::Value onExt = CreateParams("fresh2", "/volume2", R"({"HasSchedTask": true})");
    onExt["shareinfo"]["SchedTaskID"] = id;
    ASSERT_TRUE(Create(onExt)["success"].asBool());
    SchedTask task(ORVESchedTaskAlloc());
    // The task can still be loaded, so creating a folder with a foreign task id did not delete or
    // take over the schedule of "ext".
    EXPECT_EQ(ORVESchedTaskLoad(atoll(id), task.get()), 0);
}

TEST(CreateShare, AFailedAttributeOrRecycleBinStillSucceeds) {
    TestRoot root{std::string(kWorld)};
    // Two independent steps after the creation fail in one request. Both must be logged, and
    // neither may turn the reply into an error, since the folder already exists.
    orve_standin::ArmFault("ORVERecycleMkdirBinShare", 0x1000);
    orve_standin::ArmFault("ORVEShareSnapBind", 0x1000);
    orve_test::SyslogClear();
    Json::Value body =
        Create(CreateParams("fresh", "/volume1", R"({"enable_recycle_bin": true, "enable_snapshot_browsing": true})"));
    EXPECT_TRUE(body["success"].asBool()) << body.toStyledString();
    EXPECT_TRUE(orve_test::SyslogContains("mkdir recycle bin failed, share=fresh"));
    EXPECT_TRUE(orve_test::SyslogContains("Failed to update btrfs share attribute"));
    EXPECT_TRUE(HasRecord("fresh"));
    // The admin-only right alone makes no recycle bin.
    orve_standin::ClearFaults();
    ASSERT_TRUE(Create(CreateParams("fresh2", "/volume1", R"({"recycle_bin_admin_only": true})"))["success"].asBool());
    EXPECT_FALSE(Exists(root, "/volume1/fresh2/#recycle"));
}

// The recycle bin's rights are set once the folder exists: a refused create or
// clone leaves the recycle bin of a directory already at the folder's place as
// it was.
TEST(CreateShare, ARefusedFolderLeavesALeftoverRecycleBinAlone) {
    // Create and clone go through the same checks, because both set up a recycle bin from the same
    // options.
    for (bool clone : {false, true}) {
        SCOPED_TRACE(clone ? "clone" : "create");
        TestRoot root{std::string(kWorld)};
        root.WriteFile("/volume1/fresh/#recycle/old.txt", "old");
        // 0755 differs from the 0700 that the admin-only option would set, so even a single early
        // change of rights is visible below.
        ASSERT_EQ(chmod(root.Real("/volume1/fresh/#recycle").c_str(), 0755), 0);
        const char* options = R"({"enable_recycle_bin": true, "recycle_bin_admin_only": true})";
        const Json::Value body =
            clone ? Clone(CloneParams("fresh", "src", "/volume1", options)) : Create(CreateParams("fresh", "/volume1", options));
        EXPECT_EQ(ErrorCode(body), 3312) << body.toStyledString();
        struct stat st;
        ASSERT_EQ(stat(root.Real("/volume1/fresh/#recycle").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(ReadFile(root, "/volume1/fresh/#recycle/old.txt"), "old");
    }
}

TEST(CreateShare, EncryptedFolderIsCreatedAndMounted) {
    TestRoot root{std::string(kWorld)};
    Json::Value body = Create(CreateParams("vault", "/volume1", R"({"encryption": true, "enc_passwd": "vault password",
        "enc_auto_mount": true, "enable_recycle_bin": true})"));
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString() << orve_test::SyslogDump();
    // The password must not reach the system log, neither on success nor, as the next test checks,
    // after a failed mount.
    EXPECT_FALSE(orve_test::SyslogContains("vault password"));
    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("vault", record.addr()), 0);
    // The mask leaves the three lowest bits of the status; recycle bin and other flags are not
    // part of this comparison.
    EXPECT_EQ(record->fStatus & 0x7u, 0x6u);  // encrypted, auto-mounted, unlocked
    EXPECT_TRUE(Exists(root, "/volume1/vault/#recycle"));
    // The password is the folder's own now.
    EXPECT_LT(ORVEShareEncShareMount("vault", "other password"), 0);
    // The wrong password is tried first and must fail although the folder is mounted, so a success
    // here is not just an answer to "already mounted".
    EXPECT_EQ(ORVEShareEncShareMount("vault", "vault password"), 0);
    // Mounted at boot: the boot key is kept, and it is the folder's password.
    char uuid[64] = {};
    // Boot keys are filed under the folder's uuid and not its name, so the uuid has to be read
    // while the record still exists.
    ASSERT_EQ(ORVEShareUuidGet(record.get(), uuid, sizeof(uuid)), 0);
    std::string bootKey;
    ASSERT_TRUE(orve_standin::auto_mount_keys::Read(uuid, &bootKey));
    EXPECT_EQ(bootKey, "vault password");
    // Deleting the folder takes its boot key along.
    EXPECT_TRUE(orve_test::Serve(&ShareHandler::DeleteShare, Parse(R"({"name": "vault"})"))["success"].asBool());
    // The uuid read before the deletion still serves to look for a key that was left behind.
    EXPECT_FALSE(orve_standin::auto_mount_keys::Has(uuid));
}

TEST(CreateShare, AFailedMountLeavesTheFolder) {
    TestRoot root{std::string(kWorld)};
    // The fault hits the mount, which comes after the folder has been created. The reply is an
    // error, yet the record and the encrypted directory stay.
    orve_standin::ArmFault("ORVEShareEncShareMount", 0xE700);
    orve_test::SyslogClear();
    Json::Value body = Create(CreateParams("vault", "/volume1", R"({"encryption": true, "enc_passwd": "vault password",
        "enable_recycle_bin": true})"));
    EXPECT_EQ(ErrorCode(body), 3300);
    EXPECT_TRUE(orve_test::SyslogContains("Encryption share mount failed.[0xE700"));
    EXPECT_TRUE(HasRecord("vault"));
    EXPECT_TRUE(Exists(root, "/volume1/@vault@"));
    // The plain path must not appear: a recycle bin made there without the mount would lie outside
    // the encrypted directory.
    EXPECT_FALSE(Exists(root, "/volume1/vault"));
    EXPECT_FALSE(orve_test::SyslogContains("vault password"));
    // Bound to the creator's password all the same: no other one unlocks it.
    orve_standin::ClearFaults();
    EXPECT_LT(ORVEShareEncShareMount("vault", "other password"), 0);
    EXPECT_EQ(ORVEShareEncShareMount("vault", "vault password"), 0);
    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("vault", record.addr()), 0);
    char uuid[64] = {};
    ASSERT_EQ(ORVEShareUuidGet(record.get(), uuid, sizeof(uuid)), 0);
    EXPECT_FALSE(orve_standin::auto_mount_keys::Has(uuid));  // not mounted at boot: no boot key
}

TEST(CloneShare, ErrorCodes) {
    const std::string tooLong(493, 'x');
    // CloneParams always sets a volume, so the key is taken out again. Clone lets the request
    // through without it and fails later on the path "/fresh" with 3304, while create refuses a
    // missing vol_path with 403.
    Json::Value noVolume = CloneParams("fresh");
    noVolume["shareinfo"].removeMember("vol_path");
    // The codes differ from create in places. A full volume gives the general 3300 and not 3320,
    // and a locked source gives 3330. The feasibility message names the source folder, not the new
    // one. The last row asks for a snapshot with a path in its name and must fail like any
    // snapshot the source does not have.
    std::vector<ErrorCase> cases = {
        {"no name_org", Parse(R"({"shareinfo": {"name": "fresh"}})"), 403, nullptr, 0, nullptr, "loss parameter"},
        {"a NUL in name_org", Parse(R"({"shareinfo": {"name": "fresh", "name_org": "src\u0000x"}})"), 403},
        {"a NUL in the new name", Parse(R"({"shareinfo": {"name": "fresh\u0000", "name_org": "src"}})"), 403},
        {"a snapshot of the wrong type", Parse(R"({"shareinfo": {"name": "fresh", "name_org": "src"}, "snapshot": 1})"),
         403},
        {"a name that cannot be normalised", CloneParams(tooLong), 3305},
        {"the encryption job's lock", CloneParams("fresh"), 3328, nullptr, 0, EncryptionBusy, "ExLock failed."},
        {"the platform's name check", CloneParams("fre`sh"), 3319},
        {"a restore's work copy", CloneParams("src.@restore.42"), 3319},
        {"the folder limit", CloneParams("fresh"), 3309, nullptr, 0, FullMachine},
        {"feasibility internal error", CloneParams("fresh"), 3300, "ORVEFeasibilityCheck", 0x1000, nullptr,
         "Feasibility check share clone [src] internal error."},
        {"a missing source", CloneParams("fresh", "nothere"), 3300, nullptr, 0, nullptr,
         "Failed to get clone share[nothere]"},
        {"the default record", CloneParams("fresh"), 3300, "ORVEShareDefaultGet", 0x0100, nullptr,
         "Failed to get share default config"},
        {"a refused option", CloneParams("fresh", "src", "/volume1", R"({"encryption": true})"), 3300, nullptr, 0,
         nullptr, "failed to set share param"},
        {"0x0B00 is any other error for clone", CloneParams("fresh", "src", "/volume4"), 3300, nullptr, 0, nullptr,
         "Error: fresh share create failed.[0x0B00"},
        {"0x1200", CloneParams("fresh"), 3305, "ORVEShareClone", 0x1200, nullptr, "Error: Share name fresh is invalid."},
        {"0x1300 an existing folder", CloneParams("Public"), 3301},
        {"0x6400 a locked source", CloneParams("fresh", "locked"), 3330},
        {"0xBE00 no vol_path", noVolume, 3304, nullptr, 0, nullptr, "Error: Share path /fresh is invalid."},
        {"0xD700", CloneParams("fresh"), 3302, "ORVEShareClone", 0xD700},
        {"0xE700 a leftover directory", CloneParams("fresh"), 3312, nullptr, 0, Leftover},
        {"0xE800 a plain source made encrypted",
         CloneParams("fresh", "src", "/volume1", R"({"encryption": true, "enc_passwd": "good password"})"), 3303},
        {"a snapshot the source does not have", Parse(R"({"shareinfo": {"name": "fresh", "name_org": "src",
          "vol_path": "/volume1"}, "snapshot": "../../etc"})"), 3300},
    };
    // The runner looks for "fresh" in particular, but the comparison of the trees also covers rows
    // that use another name.
    RunErrorTable(Clone, cases);
}

TEST(CloneShare, CopiesTheLiveFolderAndLogsTheEvent) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/src/now.txt", "now");
    const long long reloads = orve_standin::ServiceReloads(8);
    Json::Value params = CloneParams("copy", "src", "/volume2", R"({"desc": "a copy", "enable_share_cow": false,
        "enable_recycle_bin": true, "share_quota": 10})");
    // An empty snapshot name means the live folder: the file written above is copied, and the
    // event has no snapshot among its texts.
    params["snapshot"] = "";
    Json::Value body = Clone(params);
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString() << orve_test::SyslogDump();
    EXPECT_EQ(body["data"], Parse(R"({"name": "copy"})"));
    EXPECT_EQ(ReadFile(root, "/volume2/copy/now.txt"), "now");
    EXPECT_TRUE(Exists(root, "/volume2/copy/#recycle"));
    EXPECT_EQ(orve_standin::ServiceReloads(8), reloads + 1);
    ShareRecord record;
    ASSERT_EQ(ORVEShareGet("copy", record.addr()), 0);
    EXPECT_STREQ(record->szDesc, "a copy");
    // The request says nothing about privileges; this value comes from the source, where "admin"
    // may read and write.
    EXPECT_STREQ(record->szReadWrite, "admin");
    // /volume2 is ext4, so switching copy-on-write off has no effect there and is no error either.
    EXPECT_EQ(QARNFSGetBTRFSNodatacow("/volume2/copy"), 0);
    // The whole log is compared, so a second event would fail the test as well. The texts are the
    // new name, then the source, with the unused places null.
    EXPECT_EQ(orve_standin::EventLog(),
              Parse(R"([{"log": 9, "level": 1, "event": 331350025, "texts": ["copy", "src", null, null]}])"));
    // No "encryption" key was sent, so the third argument is empty. The next test sends false and
    // gets "normal".
    EXPECT_EQ(orve_standin::FeasibilityCalls()[0]["args"], Parse(R"(["src", "copy", ""])"));
}

TEST(CloneShare, FromASnapshotHoldsTheSnapshotsFiles) {
    TestRoot root{std::string(kWorld)};
    // Present in the live folder but not in the snapshot, so finding it in the copy would mean
    // that the wrong source was used.
    root.WriteFile("/volume1/src/now.txt", "now");
    Json::Value params = CloneParams("then", "src", "/volume1", R"({"encryption": false})");
    params["snapshot"] = "GMT+00-2026.01.01-00.00.00";
    Json::Value body = Clone(params);
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString() << orve_test::SyslogDump();
    EXPECT_EQ(ReadFile(root, "/volume1/then/then.txt"), "then");
    EXPECT_EQ(ReadFile(root, "/volume1/then/dir/deep.txt"), "deep");
    EXPECT_FALSE(Exists(root, "/volume1/then/now.txt"));
    // A clone from a snapshot has its own event number, and the snapshot's name stands between the
    // new name and the source.
    EXPECT_EQ(orve_standin::EventLog()[0],
              Parse(R"({"log": 9, "level": 1, "event": 331350023,
                        "texts": ["then", "GMT+00-2026.01.01-00.00.00", "src", null]})"));
    EXPECT_EQ(orve_standin::FeasibilityCalls()[0]["args"], Parse(R"(["src", "then", "normal"])"));
}

TEST(CloneShare, FailuresAreLoggedInTheEventLogToo) {
    TestRoot root{std::string(kWorld)};
    Json::Value params = CloneParams("public");
    params["snapshot"] = "GMT+00-2026.01.01-00.00.00";
    EXPECT_EQ(ErrorCode(Clone(params)), 3301);
    EXPECT_EQ(ErrorCode(Clone(CloneParams("fresh", "nothere"))), 3300);
    EXPECT_EQ(ErrorCode(Clone(R"({"shareinfo": {"name": "fresh"}})")), 403);
    // Three requests failed but only two events are expected: the one refused with 403 for its
    // parameters leaves none. Level 3 marks the failures where successes have level 1, and the
    // event again depends on whether a snapshot was named.
    EXPECT_EQ(orve_standin::EventLog(),
              Parse(R"([{"log": 9, "level": 3, "event": 331350024,
                         "texts": ["public", "GMT+00-2026.01.01-00.00.00", "src", null]},
                        {"log": 9, "level": 3, "event": 331350026, "texts": ["fresh", "nothere", null, null]}])"));
}

TEST(CloneShare, FeasibilityFindingsStandUnderTheSource) {
    TestRoot root{std::string(kWorld)};
    Json::Value body =
        Clone(CloneParams("fresh", "watched", "/volume1", R"({"encryption": true, "enc_passwd": "pw"})"));
    EXPECT_EQ(ErrorCode(body), 3343);
    // The findings are filed under the existing folder "watched" and not under "fresh", because
    // the check of a clone concerns its source.
    EXPECT_EQ(body["error"]["errors"], Parse(R"({"soft": {"watched": ["s1", "s2"]}})"));
    // The source comes first, then the new name. The third argument follows the "encryption"
    // option, here the boolean true.
    EXPECT_EQ(orve_standin::FeasibilityCalls()[0]["args"], Parse(R"(["watched", "fresh", "encryption"])"));
    EXPECT_FALSE(HasRecord("fresh"));
}

}  // namespace
