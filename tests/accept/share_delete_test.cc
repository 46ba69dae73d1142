// ORVE.Core.Share delete, validate_delete and validate_set through orve-webapi:
// folders deleted with their data, names left out with their warnings, the
// warning objects of a table of worlds, and platform failures armed through
// ORVE_FAULTS mapped to the error codes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"
#include "world_fixture.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Parse;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// Two folders are there to be refused: stick because it lies on an external USB volume, and homes
// because userHomeEnable is yes. The folders public and docs can be deleted.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
              {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824,
               "external": "usb"}],
  "orveinfo": {"userHomeEnable": "yes"},
  "shares": [{"name": "public", "volume": "/volume1"}, {"name": "docs", "volume": "/volume1"},
             {"name": "homes", "volume": "/volume1"},
             {"name": "stick", "volume": "/volumeUSB1", "external": "usb"}]
})";

// Each test sends its requests through Request and then asks Listed and Exists what is left, so a
// deletion is checked both in the folder records and on disk.
class ShareDelete : public orve_accept::WorldTest {
protected:
    ShareDelete() : WorldTest(kWorld) {}

    Json::Value Request(const std::string& method, const std::string& params, const Environment& env = {}) const {
        return Reply(scratch_.Request("ORVE.Core.Share", 1, method, {"--params", params}, env));
    }

    // A folder counts as listed when get succeeds for it; a get that fails for another reason
    // reads as not listed too. The name is pasted into the JSON unescaped, so it must hold no
    // quote or backslash.
    bool Listed(const std::string& name) const {
        const Json::Value reply = Request("get", "{\"name\": \"" + name + "\"}");
        return reply["success"].asBool();
    }
};

TEST_F(ShareDelete, DeletesFoldersAndAnswersTheNamesLeftOut) {
    // A mixed list succeeds as a whole: public is deleted, while stick and homes stay and are
    // named in data under the reason they were left out.
    EXPECT_EQ(Request("delete", R"({"name": ["public", "stick", "homes"]})"),
              Parse(R"({"success": true, "data": {"warning_external": ["stick"], "warning_homes": ["homes"]}})"));
    EXPECT_FALSE(Listed("public"));
    EXPECT_FALSE(Exists("/volume1/public"));
    EXPECT_TRUE(Listed("stick"));
    EXPECT_TRUE(Listed("homes"));
    // A single name may be given as a plain string, and when nothing is left out the reply has no
    // data key. An empty array also succeeds.
    EXPECT_EQ(Request("delete", R"({"name": "docs"})"), Parse(R"({"success": true})"));
    EXPECT_EQ(Request("delete", R"({"name": []})"), Parse(R"({"success": true})"));
}

TEST_F(ShareDelete, ErrorCodes) {
    const struct {
        const char* params;
        const char* faults;
        int code;
    } cases[] = {
        {R"({"name": [1]})", "", 403},
        {R"({"name": "public\u0000x"})", "", 403},
        {R"({"names": "public"})", "", 403},
        {R"({"name": "public"})", "QARNCSzListAlloc=0x0100", 3300},
        {R"({"name": "public"})", "QARNCMResultAlloc=0x0100", 3300},
        {R"({"name": "public"})", "ORVEShareDelete=0x1000", 3300},
        {R"({"name": "stick"})", "", 3300},
        {R"({"name": "missing"})", "", 402},
        {R"({"name": ["missing", "gone"]})", "", 402},
    };
    for (const auto& c : cases) {
        // A new environment for each row keeps one row's fault from reaching the next.
        Environment env;
        if (*c.faults) env.push_back({"ORVE_FAULTS", c.faults});
        // The whole reply is compared, so an extra key beside the code would fail the row.
        EXPECT_EQ(Request("delete", c.params, env),
                  Parse("{\"success\": false, \"error\": {\"code\": " + std::to_string(c.code) + "}}"))
            << c.params << " " << c.faults;
    }
    // One look after the loop is enough: had any row deleted public, it would be gone by now.
    EXPECT_TRUE(Listed("public"));
}

TEST_F(ShareDelete, LockHeldByAnEncryptionJobAnswers3328) {
    const std::string lock = scratch_.RealPath("/tmp/enc.share.lock");
    // Only the file's presence counts. It is empty, nothing locks it, and it is closed again
    // before the request is sent.
    FILE* file = fopen(lock.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    const Json::Value reply = Request("delete", R"({"name": "public"})");
    EXPECT_EQ(reply["error"]["code"], Json::Value(3328)) << JsonText::ToString(reply);
    // This get runs while the lock file is still there, so it also shows that the file does not
    // stop reading.
    EXPECT_TRUE(Listed("public"));
}

// ---- validate_delete and validate_set on a table of worlds ----

const char kBaseShares[] = R"([
  {"name": "plain", "volume": "/volume1"}, {"name": "homes", "volume": "/volume1"},
  {"name": "netbackup", "volume": "/volume1"}, {"name": "stick", "volume": "/volumeUSB1", "external": "usb"},
  {"name": "clus", "volume": "/volume1", "cluster": true},
  {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret-1", "mounted": true}}
])";

// One row is one world, one request and the full reply expected for it. The test sets volumes and
// shares itself after parsing the row, so a row that gave either key would see it replaced.
struct WorldCase {
    const char* world;  // keys laid over the base world
    const char* method;
    const char* params;
    // Findings that refuse the request stand under error.errors, while those that only inform
    // stand under data of a successful reply.
    const char* reply;
};

// The same finding has a different code per method: warning_homes comes with 3307 from
// validate_delete and 3300 from validate_set. Names match without regard to case, as NetBackup
// finds netbackup, and "/volume1/" counts as the same volume as "/volume1". A mount below plain
// refuses its deletion, but one below the encrypted vault does not. Missing names are passed over:
// the default destination "missing" brings no warning, and a list of stick and missing reports
// stick alone.
const WorldCase kWorldCases[] = {
    {R"({"orveinfo": {"ftpanonymouslogin": "yes", "ftpanonymouschroot": "yes", "ftpanonymousroot": "plain"}})",
     "validate_delete", R"({"name": "plain"})",
     R"({"success": false, "error": {"code": 3307, "errors": {"warning_ftp_anonymousroot": ["plain"]}}})"},
    {R"({"orveinfo": {"userHomeEnable": "yes"}})", "validate_delete", R"({"name": "homes"})",
     R"({"success": false, "error": {"code": 3307, "errors": {"warning_homes": ["homes"]}}})"},
    {R"({"orveinfo": {"userHomeEnable": "yes"}})", "validate_set",
     R"({"name": "homes", "shareinfo": {"name": "home2", "vol_path": "/volume1"}})",
     R"({"success": false, "error": {"code": 3300, "errors": {"warning_homes": ["homes"]}}})"},
    {R"({"services": {"mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["plain"]}}})",
     "validate_delete", R"({"name": "plain"})",
     R"({"success": true, "data": {"warning_disable_service": [{"share": "plain", "services": ["Media Server"]}]}})"},
    {R"({"services": {"mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["plain"]}}})",
     "validate_set", R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1", "encryption": true}})",
     R"({"success": true, "data": {"warning_pause_service": ["Media Server"], "warning_share_encryption": true}})"},
    {R"({"services": {"rsyncd": {"enabled": true}}, "conf": {"netbkp": "yes"}})", "validate_set",
     R"({"name": "NetBackup", "shareinfo": {"name": "nb", "vol_path": "/volume1"}})",
     R"({"success": false, "error": {"code": 3300, "errors": {"warning_package": ["netbackup"],
                                                               "warning_disable_package": ["netbackup"]}}})"},
    {R"({"mounts": [{"path": "/volume1/plain/disk", "fs": "ext4"}]})", "validate_delete", R"({"name": "plain"})",
     R"({"success": false, "error": {"code": 3307, "errors": {"warning_mount_point": ["plain"]}}})"},
    {R"({"mounts": [{"path": "/volume1/vault/disk", "fs": "ext4"}]})", "validate_delete", R"({"name": "vault"})",
     R"({"success": true})"},
    {"{}", "validate_delete", R"({"name": "clus"})",
     R"({"success": false, "error": {"code": 3307, "errors": {"warning_cluster_share": ["clus"]}}})"},
    {R"({"conf": {"plugmirror": "yes"}, "copy": {"usb": {"dest": "plain", "default": "homes"}}})", "validate_delete",
     R"({"name": "plain"})",
     R"({"success": true, "data": {"warning_usb_destination": "plain", "warning_usb_default_destination": "homes"}})"},
    {R"({"conf": {"cardmirror": "yes"}, "copy": {"sd": {"dest": "plain", "default": "missing"}}})", "validate_delete",
     R"({"name": "plain"})", R"({"success": true, "data": {"warning_sd_destination": "plain"}})"},
    {"{}", "validate_delete", R"({"name": ["stick", "missing"]})",
     R"({"success": false, "error": {"code": 3307, "errors": {"warning_external": ["stick"]}}})"},
    {R"({"feasibility": [{"operation": 0, "mode": "soft", "name": "plain", "result": 1, "findings": ["busy"]}]})",
     "validate_delete", R"({"name": "plain"})", R"({"success": true, "data": {"soft": {"plain": ["busy"]}}})"},
    {R"({"feasibility": [{"operation": 1, "mode": "hard", "name": "plain", "result": 1, "findings": ["in use"]}]})",
     "validate_set", R"({"name": "plain", "shareinfo": {"name": "plain2", "vol_path": "/volume1"}})",
     R"({"success": true, "data": {"hard": {"plain": ["in use"]}}})"},
    {"{}", "validate_set", R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1/"}})",
     R"({"success": true})"},
    {R"({"device": {"vantlet": true}})", "validate_set",
     R"({"name": "plain", "shareinfo": {"name": "Homes", "vol_path": "/volume1"}})",
     R"({"success": false, "error": {"code": 3120}})"},
    {R"({"device": {"vantlet": true}})", "validate_set",
     R"({"name": "plain", "shareinfo": {"name": "web", "vol_path": "/volume1"}})",
     R"({"success": false, "error": {"code": 3313}})"},
};

// No fixture is used, since each row needs a world of its own.
TEST(SharePreviewWorlds, WarningObjectsOfEachWorld) {
    for (const WorldCase& c : kWorldCases) {
        // A new scratch root for each row keeps one world's state out of the next.
        Scratch scratch;
        Json::Value world = Parse(c.world);
        world["volumes"] = Parse(R"([{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776,
                                      "free_bytes": 549755813888},
                                     {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824,
                                      "free_bytes": 1073741824, "external": "usb"}])");
        world["shares"] = Parse(kBaseShares);
        const std::string file = scratch.WriteLocalFile("world.json", JsonText::ToString(world));
        // The world is handed over in the same call that is tested, so one request both loads it
        // and answers.
        const WebapiResult result =
            scratch.Request("ORVE.Core.Share", 1, c.method, {"--world", file, "--params", c.params});
        EXPECT_EQ(result.reply, Parse(c.reply)) << c.world << " " << c.method << " " << c.params << "\n"
                                                << Describe(result);
    }
}

TEST(SharePreviewWorlds, FaultsMapToCodes) {
    // A failed probe is not always an error: with both the cluster query and the mount point query
    // failing, validate_delete still succeeds and gives no warning. A failed feasibility check or
    // list allocation makes validate_set answer 3300. A name list holding a non-string gives 3300
    // here, where delete answers 403.
    const struct {
        const char* method;
        const char* params;
        const char* faults;
        const char* reply;
    } cases[] = {
        {"validate_delete", R"({"name": [true]})", "", R"({"success": false, "error": {"code": 3300}})"},
        {"validate_delete", R"({"name": "plain"})", "QARNShareIsClusterGet=0x1000,ORVEFSHasMountPoint=0x6A00",
         R"({"success": true})"},
        {"validate_set", R"({"name": "plain", "shareinfo": "plain"})", "", R"({"success": false, "error": {"code": 403}})"},
        {"validate_set", R"({"name": "plain", "shareinfo": {"name": "p2", "vol_path": "/volume1"}})",
         "ORVEFeasibilityCheck=0x0100", R"({"success": false, "error": {"code": 3300}})"},
        {"validate_set", R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1"}})",
         "QARNCSzListAlloc=0x0100", R"({"success": false, "error": {"code": 3300}})"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        // The value starts as null and turns into an object when the first key is assigned.
        Json::Value world;
        world["shares"] = Parse(kBaseShares);
        world["volumes"] = Parse(R"([{"path": "/volume1", "fs": "btrfs", "size_bytes": 10, "free_bytes": 5},
                                     {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 10, "free_bytes": 5,
                                      "external": "usb"}])");
        const std::string file = scratch.WriteLocalFile("world.json", JsonText::ToString(world));
        // The world is loaded by a request without faults, so the fault armed below meets only the
        // call under test. That later call passes no --world and works on what this one left in
        // the scratch root. If loading fails, ASSERT ends the whole test, not just this row.
        ASSERT_TRUE(scratch.Request("ORVE.Core.Share", 1, "list", {"--world", file}).reply["success"].asBool());
        Environment env;
        if (*c.faults) env.push_back({"ORVE_FAULTS", c.faults});
        const WebapiResult result = scratch.Request("ORVE.Core.Share", 1, c.method, {"--params", c.params}, env);
        EXPECT_EQ(result.reply, Parse(c.reply)) << c.method << " " << c.params << " " << c.faults << "\n"
                                                << Describe(result);
    }
}

}  // namespace
