// ORVE.Core.Share list and get: filters, paging, locks and error codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <vector>

#include "module_test_util.h"
#include "orve_standin.h"
#include "share_fixture.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

// Runs ListShare in process on parameters given as JSON text and returns the whole reply body, so
// a test reads success, data or error from one value.
Json::Value List(const char* params) { return Serve(&ShareHandler::ListShare, Parse(params)); }
Json::Value Get(const char* params) { return Serve(&ShareHandler::GetShare, Parse(params)); }

// Keeps the order of the reply, so comparing its result checks the sorting as well as the members.
// A body without data.shares iterates as an empty list, which makes a failed call look like an
// empty page; check success first where that difference matters.
std::vector<std::string> Names(const Json::Value& body) {
    std::vector<std::string> names;
    for (const auto& share : body["data"]["shares"]) names.push_back(share["name"].asString());
    return names;
}

// Ten folders n00..n09 on /volume1 plus what a test adds.
Json::Value TenFolders() {
    Json::Value world = Parse(R"({"shares": []})");
    // One digit after "n0" keeps the names equal in length and in alphabetical order, so the
    // expected pages below can be read off as n00, n01 and so on. An eleventh folder would be
    // named n010 and sort between n01 and n02.
    for (int i = 0; i < 10; ++i) {
        Json::Value share;
        share["name"] = "n0" + std::to_string(i);
        share["volume"] = "/volume1";
        share["desc"] = "";
        world["shares"].append(share);
    }
    return world;
}

// The total must stay 10 in each row, whatever slice is returned, because it counts the folders
// that pass the filters and not those on the page. Callers rely on it to work out how many pages
// there are.
TEST(ListShare, PagesCountEveryPassingFolder) {
    TestRoot root(TenFolders());
    // A negative offset starts at the first folder, and a negative or missing limit means no
    // limit, while limit 0 is taken literally and gives an empty page. The rows with
    // 9223372036854775807 catch an end computed as offset plus limit: 9 plus that value overflows
    // a signed 64-bit integer, yet n09 must come back. Text values are ignored, even "2", and 2.7
    // is cut to 2.
    const struct {
        const char* params;
        std::vector<std::string> names;
    } cases[] = {
        {R"({"offset": 4, "limit": 3})", {"n04", "n05", "n06"}},
        {R"({"offset": -3, "limit": 2})", {"n00", "n01"}},
        {R"({"offset": 8, "limit": -5})", {"n08", "n09"}},
        {R"({"offset": 8})", {"n08", "n09"}},
        {R"({"limit": 0})", {}},
        {R"({"offset": 10})", {}},
        {R"({"offset": 9223372036854775807, "limit": 9223372036854775807})", {}},
        {R"({"offset": 9, "limit": 9223372036854775807})", {"n09"}},
        {R"({"offset": "x", "limit": "2"})", {"n00", "n01", "n02", "n03", "n04", "n05", "n06", "n07", "n08", "n09"}},
        {R"({"offset": 1e300, "limit": 1e300})", {}},
        {R"({"offset": 2.7, "limit": 1})", {"n02"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        Json::Value body = List(c.params);
        // Stops at the first refused row and prints the reply, since the names of a failed call
        // would be reported as a misleading empty page.
        ASSERT_TRUE(body["success"].asBool()) << body.toStyledString();
        EXPECT_EQ(Names(body), c.names);
        EXPECT_EQ(body["data"]["total"].asInt(), 10);
    }
}

TEST(ListShare, SubstringMatchesAnywhereIgnoringCase) {
    Json::Value world = TenFolders();
    // The three additions differ in case, in where the match sits and in alphabet. Together with
    // the ten plain folders they make 13, the total expected when the substring filters nothing.
    world["shares"].append(Parse(R"({"name": "Photos", "volume": "/volume1", "desc": ""})"));
    world["shares"].append(Parse(R"({"name": "MyPHOTOarchive", "volume": "/volume1", "desc": ""})"));
    world["shares"].append(Parse(R"({"name": "Übung", "volume": "/volume1", "desc": ""})"));
    TestRoot root(world);
    // Photos is added to the world before MyPHOTOarchive but is expected after it, so the reply is
    // ordered by name and not by the order of creation.
    EXPECT_EQ(Names(List(R"({"substr": "photo"})")), (std::vector<std::string>{"MyPHOTOarchive", "Photos"}));
    EXPECT_EQ(List(R"({"substr": ""})")["data"]["total"].asInt(), 13);
    EXPECT_EQ(List(R"({"substr": {}})")["data"]["total"].asInt(), 13) << "a substring that is no text filters nothing";
    // The first letter takes two bytes in UTF-8, so a comparison that folds ASCII letters alone
    // would miss this folder.
    EXPECT_EQ(Names(List(R"({"substr": "übung"})")), (std::vector<std::string>{"Übung"}));
    // Both matching folders are counted although the limit lets one onto the page: the substring
    // filter runs before the total is taken, the paging after it.
    EXPECT_EQ(List(R"({"substr": "photo", "limit": 1})")["data"]["total"].asInt(), 2);
}

TEST(ListShare, FoldersWhoseNameCannotBeUpperCasedAreLeftOut) {
    TestRoot root(TenFolders());
    // The last argument picks the call that fails. The first conversion belongs to n00, as the log
    // line below shows, so that folder drops out and the other nine are still compared and listed.
    orve_standin::ArmFault("QARNCUnicodeUTF8StrUpper", 0x0D00, 1);
    orve_test::SyslogClear();
    Json::Value body = List(R"({"substr": "n0"})");
    EXPECT_EQ(body["data"]["total"].asInt(), 9);
    EXPECT_TRUE(orve_test::SyslogContains("QARNCUnicodeUTF8StrUpper(n00) failed")) << orve_test::SyslogDump();
}

// The kind may be given as one word or as an array of words. Leaving the key out selects the
// default kinds, but an empty array selects no kind at all and so lists nothing; the two must not
// be treated alike.
TEST(ListShare, KindMaskSelectsFolders) {
    TestRoot root(std::string(orve_test::kShareWorld));
    Json::Value all = List(R"({"shareType": "all"})");
    Json::Value def = List("{}");
    EXPECT_EQ(all["data"]["total"].asInt(), 13);
    EXPECT_EQ(def["data"]["total"].asInt(), 11) << "the cluster and SD-card folders are not among the default kinds";
    EXPECT_EQ(Names(List(R"({"shareType": "usb"})")), (std::vector<std::string>{"usbshare1"}));
    EXPECT_EQ(Names(List(R"({"shareType": ["cluster"]})")), (std::vector<std::string>{"clus"}));
    EXPECT_EQ(Names(List(R"({"shareType": ["enc"]})")), (std::vector<std::string>{"locked", "vault"}));
    EXPECT_EQ(List(R"({"shareType": []})")["data"]["total"].asInt(), 0);
}

// Each folder stands for one relation between a folder and a mount point. In a the mount is
// directly inside, in b two levels down, and c is itself the mount point. The folders ab and d
// guard against comparing bare path prefixes: /volume1/a is a prefix of /volume1/ab, and
// /volume1/d of /volume1/dd. The encrypted folder e and the USB folder u stay listed although
// something is mounted inside them.
TEST(ListShare, MountTestHidesFoldersWithSomethingMountedInside) {
    Json::Value world = Parse(R"({"shares": [
        {"name": "a", "volume": "/volume1", "desc": ""},
        {"name": "ab", "volume": "/volume1", "desc": ""},
        {"name": "b", "volume": "/volume1", "desc": ""},
        {"name": "c", "volume": "/volume1", "desc": ""},
        {"name": "d", "volume": "/volume1", "desc": ""},
        {"name": "e", "volume": "/volume1", "desc": "", "encrypted": {"password": "pw-e", "mounted": true}},
        {"name": "u", "volume": "/volumeUSB1", "desc": "", "external": "usb"}],
      "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888, "readonly": false},
                  {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824,
                   "readonly": false, "external": "usb"}],
      "mounts": [{"path": "/volume1/a/disk", "fs": "ext4"},
                 {"path": "/volume1/b/x/y", "fs": "ext4"},
                 {"path": "/volume1/c", "fs": "ext4"},
                 {"path": "/volume1/dd", "fs": "ext4"},
                 {"path": "/volume1/e/in", "fs": "ext4"},
                 {"path": "/volumeUSB1/u/in", "fs": "ext4"}]})");
    TestRoot root(world);
    // Exceptions are compared with the whole path below the folder. "disk" brings back a, whose
    // mount is /volume1/a/disk, but "x" does not bring back b, whose mount is x/y; that takes
    // "x/y".
    const struct {
        const char* params;
        std::vector<std::string> names;
    } cases[] = {
        {R"({"check_mounted": false})", {"a", "ab", "b", "c", "d", "e", "u"}},
        {R"({"check_mounted": true})", {"ab", "d", "e", "u"}},
        {R"({"check_mounted": true, "check_mounted_exceptions": ["disk"]})", {"a", "ab", "d", "e", "u"}},
        {R"({"check_mounted": true, "check_mounted_exceptions": ["x"]})", {"ab", "d", "e", "u"}},
        {R"({"check_mounted": true, "check_mounted_exceptions": ["x/y", ""]})", {"ab", "b", "c", "d", "e", "u"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        Json::Value params = Parse(c.params);
        // Selecting all kinds keeps the kind filter out of the result, so a folder absent from the
        // reply is absent because of the mount test.
        params["shareType"] = "all";
        Json::Value body = Serve(&ShareHandler::ListShare, params);
        EXPECT_EQ(Names(body), c.names);
        // The total shrinks with the names, so the mount test has to run before the counting and
        // cannot be put off until the page is cut.
        EXPECT_EQ(body["data"]["total"].asUInt(), c.names.size());
    }
}

TEST(ListShare, AFailingMountTestLeavesTheFolderOut) {
    TestRoot root(TenFolders());
    // The second enumeration fails, which is the one for n01. A folder whose mounts cannot be
    // determined is hidden and not shown on the off chance, and the listing goes on with the rest:
    // 10 minus 1 is 9. The expected log line names the folder's path and the exceptions in use,
    // and carries 0x6A00, not the 0x0100 armed here.
    orve_standin::ArmFault("FSPathEnum", 0x0100, 2);
    orve_test::SyslogClear();
    Json::Value body = List(R"({"check_mounted": true, "check_mounted_exceptions": ["q"]})");
    EXPECT_EQ(body["data"]["total"].asInt(), 9);
    EXPECT_TRUE(orve_test::SyslogContains(R"(Fail to check ShareHasMountPoint(/volume1/n01, ["q"])[0x6A00)"))
        << orve_test::SyslogDump();
}

TEST(ListShare, ReplyCarriesRequestedKeysForThePageOnly) {
    TestRoot root(TenFolders());
    // Offset 1 with limit 1 leaves n01 alone on the page. The two words under "additional" come
    // back as keys of the same name on that folder.
    Json::Value body = List(R"({"offset": 1, "limit": 1, "additional": ["hidden", "support_snapshot"]})");
    ASSERT_EQ(body["data"]["shares"].size(), 1u);
    const Json::Value& share = body["data"]["shares"][0];
    EXPECT_EQ(share["name"].asString(), "n01");
    EXPECT_FALSE(share["hidden"].asBool());
    EXPECT_TRUE(share["support_snapshot"].asBool());
}

TEST(ListShare, BadOptionsStillListWithDefaults) {
    TestRoot root(std::string(orve_test::kShareWorld));
    // "additional" has to be an array, so the option check fails as a whole. The valid shareType
    // beside it is dropped too, which is why 11 folders are counted here and not the 13 that "all"
    // gives. The request itself still succeeds.
    Json::Value body = List(R"({"additional": "hidden", "shareType": "all"})");
    ASSERT_TRUE(body["success"].asBool());
    EXPECT_EQ(body["data"]["total"].asInt(), 11) << "the default kinds";
    EXPECT_FALSE(body["data"]["shares"][0].isMember("hidden"));
}

TEST(ListShare, WrongJsonTypesNeverThrow) {
    TestRoot root(TenFolders());
    // JsonCpp throws when a value is converted to a type it cannot take, so the handler has to
    // test types and ranges before it converts. 18446744073709551615 is 2 to the 64th minus 1,
    // which fits an unsigned 64-bit integer but no signed one, and 1e300 fits neither.
    const char* cases[] = {
        R"({"additional": [{}], "shareType": {}})",
        R"({"additional": [[], 1, null], "check_mounted_exceptions": [{}], "check_mounted": true})",
        R"({"substr": [], "offset": {}, "limit": []})",
        R"({"offset": -1e300, "limit": -1e300})",
        R"({"offset": 18446744073709551615})",
    };
    for (const char* params : cases) {
        SCOPED_TRACE(params);
        Json::Value body = List(params);
        EXPECT_TRUE(body["success"].asBool()) << body.toStyledString();
    }
}

// Error codes of list, by the platform call that fails and the option check.
TEST(ListShare, ErrorCodesByFailure) {
    // The same failing call gives two codes. With valid parameters the platform failure answers
    // 3300; when the option check has failed before it, the 403 stored by that check is kept. The
    // check alone is no failure, as the test of bad options shows, so its code surfaces here
    // because a later step fails. The log line is written in both cases.
    const struct {
        const char* fault;
        const char* params;
        int code;
        const char* log;
    } cases[] = {
        {"QARNCSzListAlloc", "{}", 3300, "QARNCSzListAlloc failed, orveerr=0x2900"},
        {"QARNShareEnum", "{}", 3300, "failed to enum share[0x2900"},
        {"QARNCSzListAlloc", R"({"additional": "x"})", 403, "QARNCSzListAlloc failed"},
        {"QARNShareEnum", R"({"check_mounted": 1})", 403, "failed to enum share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.params);
        TestRoot root(TenFolders());
        orve_standin::ArmFault(c.fault, 0x2900);
        orve_test::SyslogClear();
        Json::Value body = List(c.params);
        EXPECT_FALSE(body["success"].asBool());
        EXPECT_EQ(ErrorCode(body), c.code);
        // The reply carries the bare code, without details under "errors".
        EXPECT_TRUE(body["error"]["errors"].isNull());
        EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
    }
}

TEST(GetShare, AnswersTheFolderObject) {
    TestRoot root(std::string(orve_test::kShareWorld));
    // The lookup ignores case, and the reply carries the stored spelling "flags", not the one
    // asked for. The requested word and the key it fills can differ: "recyclebin" turns up as
    // enable_recycle_bin.
    Json::Value body = Get(R"({"name": "FLAGS", "additional": ["recyclebin"]})");
    ASSERT_TRUE(body["success"].asBool()) << body.toStyledString();
    EXPECT_EQ(body["data"]["name"].asString(), "flags");
    EXPECT_TRUE(body["data"]["enable_recycle_bin"].asBool());
    EXPECT_FALSE(body["data"].isMember("mask_permission_tab"));
}

// Error codes of get, by the failing step.
TEST(GetShare, ErrorCodesByFailure) {
    const struct {
        const char* fault;
        int error;
        const char* params;
        int code;
        const char* log;
    } cases[] = {
        {"", 0, "{}", 403, ""},
        {"", 0, R"({"name": 7})", 403, ""},
        {"", 0, R"({"name": ["plain"]})", 403, ""},
        {"", 0, R"({"name": "plain\u0000x"})", 403, ""},
        {"", 0, R"({"name": "nosuch\u0000"})", 403, ""},
        {"", 0, R"({"name": "nosuch"})", 402, "Error: Share[nosuch] is not exists."},
        {"ORVEShareGet", 0x1400, R"({"name": "plain"})", 402, "Error: Share[plain] is not exists."},
        {"ORVEShareGet", 0x0400, R"({"name": "plain"})", 3300, "Error: share[plain] get failed.[0x0400"},
        {"ORVEShareGet", 0x0400, R"({"name": "plain", "additional": "x"})", 403, "get failed."},
        {"QARNShareEncryptPathGet", 0x2900, R"({"name": "vault"})", 3300, "failed to get entity path of vault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.params) + " " + c.fault);
        TestRoot root(std::string(orve_test::kShareWorld));
        if (*c.fault) orve_standin::ArmFault(c.fault, c.error);
        orve_test::SyslogClear();
        Json::Value body = Get(c.params);
        EXPECT_FALSE(body["success"].asBool());
        EXPECT_EQ(ErrorCode(body), c.code);
        EXPECT_TRUE(body["error"]["errors"].isNull());
        if (*c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
    }
}

TEST(GetShare, WaitsForNoExclusiveLockLongerThanAllowed) {
    TestRoot root(std::string(orve_test::kShareWorld));
    // The environment belongs to the whole process, so the setting is removed again at the end to
    // keep it from the tests that follow.
    setenv("ORVE_WAIT_SCALE", "0.05", 1);
    const std::string lockPath = root.Real("/tmp/sharelock");
    Json::Value unlocked = Get(R"({"name": "plain"})");  // creates the lock file
    ASSERT_TRUE(unlocked["success"].asBool());
    // A flock lock belongs to the open file description. This separate open therefore competes
    // with the handler's own lock even though both run in the same process.
    int fd = open(lockPath.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes this fail at once if the first request still held its lock, so the line also
    // shows that a finished get lets go of it.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    orve_test::SyslogClear();
    Json::Value body = Get(R"({"name": "plain"})");
    EXPECT_EQ(ErrorCode(body), 3328);
    EXPECT_TRUE(orve_test::SyslogContains("ShLock failed.")) << orve_test::SyslogDump();

    // Shared lockers do not exclude each other.
    flock(fd, LOCK_UN);
    // Readers take the lock in shared mode, so a get must succeed while another reader holds it.
    // Closing the descriptor afterwards drops this lock.
    ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
    EXPECT_TRUE(Get(R"({"name": "plain"})")["success"].asBool());
    close(fd);
    unsetenv("ORVE_WAIT_SCALE");
}

TEST(GetShare, IsNotRefusedByTheEncryptionLockFile) {
    TestRoot root(std::string(orve_test::kShareWorld));
    // The mere presence of this file must not stop the two reading methods.
    root.WriteFile("/tmp/enc.share.lock", "");
    EXPECT_TRUE(Get(R"({"name": "plain"})")["success"].asBool());
    EXPECT_TRUE(List("{}")["success"].asBool());
}

TEST(GetShare, PhotoFolderMasksThePermissionTabWhenItsAclIsNotSetUp) {
    // The mask needs the package to be enabled on top of a photo folder in ACL mode with status 0.
    // The upper-case request shows that the folder name is compared without regard to case.
    Json::Value world = Parse(R"({"shares": [{"name": "photo", "volume": "/volume1", "desc": "", "acl_mode": true,
                                              "acl_status": 0}],
                                  "packages": {"Lumivault": {"enabled": true}}})");
    TestRoot root(world);
    EXPECT_TRUE(Get(R"({"name": "PHOTO"})")["data"]["mask_permission_tab"].asBool());

    // The same folder without the package. This root is built while the first is still in scope,
    // and the request below is answered from the newer one. The key is then left out altogether,
    // not set to false.
    TestRoot noPackage(Parse(R"({"shares": [{"name": "photo", "volume": "/volume1", "desc": "", "acl_mode": true,
                                             "acl_status": 0}]})"));
    EXPECT_FALSE(Get(R"({"name": "photo"})")["data"].isMember("mask_permission_tab"));
}

}  // namespace
