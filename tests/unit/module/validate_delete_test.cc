// ORVE.Core.Share validate_delete: the warnings of each kind of folder, in the
// order of the checks, blocking ones answered as 3307.
#include <gtest/gtest.h>

#include <string>

#include "module_test_util.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

const char kWorld[] = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824, "external": "usb"}
  ],
  "orveinfo": {"userHomeEnable": "yes", "ftpanonymouslogin": "yes", "ftpanonymouschroot": "yes",
               "ftpanonymousroot": "FtpRoot"},
  "conf": {"cardmirror": "yes", "plugmirror": "YES"},
  "copy": {"usb": {"dest": "usbdst", "default": "USBCopy"}, "sd": {"dest": "sddst", "default": "SDDST"}},
  "services": {
    "mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["served", "usbdst"]},
    "hidden": {"enabled": true, "controllable": false, "display": "Hidden", "uses": ["plain"]}
  },
  "mounts": [{"path": "/volume1/mounted/disk", "fs": "ext4"}, {"path": "/volume1/vault", "fs": "ecryptfs"}],
  "feasibility": [{"operation": 0, "mode": "hard", "name": "plain", "result": 1, "findings": ["h1"]},
                  {"operation": 0, "mode": "soft", "name": "plain", "result": 2, "findings": ["s1", "s2"]}],
  "shares": [
    {"name": "plain", "volume": "/volume1"},
    {"name": "browsed", "volume": "/volume1", "snapshot_browsing": true},
    {"name": "homes", "volume": "/volume1"},
    {"name": "ftproot", "volume": "/volume1"},
    {"name": "served", "volume": "/volume1"},
    {"name": "mounted", "volume": "/volume1"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret-1", "mounted": true}},
    {"name": "clus", "volume": "/volume1", "cluster": true},
    {"name": "clusext", "volume": "/volumeUSB1", "cluster": true, "external": "usb"},
    {"name": "usbdst", "volume": "/volume1"},
    {"name": "USBCopy", "volume": "/volume1"},
    {"name": "sddst", "volume": "/volume1"},
    {"name": "stick", "volume": "/volumeUSB1", "external": "usb"}
  ]
})";

Json::Value Validate(const Json::Value& params) { return Serve(&ShareHandler::PreActionDeteleteShare, params); }
Json::Value Validate(const char* params) { return Validate(Parse(params)); }

TEST(ValidateDelete, WarningsOfEachKindOfFolder) {
    TestRoot root{std::string(kWorld)};
    const struct {
        const char* params;
        const char* reply;
    } cases[] = {
        {R"({"name": "missing"})", R"({"success": true})"},
        {R"({"name": "clus"})", R"({"success": false, "error": {"code": 3307, "errors": {"warning_cluster_share": ["clus"]}}})"},
        {R"({"name": "clusext"})",
         R"({"success": false, "error": {"code": 3307, "errors": {"warning_cluster_share": ["clusext"]}}})"},
        {R"({"name": "mounted"})",
         R"({"success": false, "error": {"code": 3307, "errors": {"warning_mount_point": ["mounted"]}}})"},
        {R"({"name": "vault"})", R"({"success": true})"},
        {R"({"name": "stick"})", R"({"success": false, "error": {"code": 3307, "errors": {"warning_external": ["stick"]}}})"},
        {R"({"name": "HOMES"})", R"({"success": false, "error": {"code": 3307, "errors": {"warning_homes": ["HOMES"]}}})"},
        {R"({"name": "ftproot"})",
         R"({"success": false, "error": {"code": 3307, "errors": {"warning_ftp_anonymousroot": ["ftproot"]}}})"},
        {R"({"name": "UsbDst"})", R"({"success": true, "data": {"warning_usb_default_destination": "USBCopy",
                                                                  "warning_usb_destination": "UsbDst"}})"},
        {R"({"name": "sddst"})", R"({"success": true, "data": {"warning_sd_destination": "sddst"}})"},
        {R"({"name": "served"})", R"({"success": true, "data": {"warning_disable_service":
                                         [{"share": "served", "services": ["Media Server"]}]}})"},
        {R"({"name": "plain"})", R"({"success": true, "data": {"hard": {"plain": ["h1"]},
                                                                 "soft": {"plain": ["s1", "s2"]}}})"},
        {R"({"name": ["ftproot", "served", "missing", "plain"]})",
         R"({"success": false, "error": {"code": 3307, "errors": {
             "warning_ftp_anonymousroot": ["ftproot"],
             "warning_disable_service": [{"share": "served", "services": ["Media Server"]}],
             "hard": {"plain": ["h1"]}, "soft": {"plain": ["s1", "s2"]}}}})"},
        {R"({"name": []})", R"({"success": true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Validate(c.params), Parse(c.reply)) << c.params;
    // Nothing was changed.
    EXPECT_EQ(orve_standin::ServiceReloads(8), 0);
}

// The folder's own bound snapshot directory is no mount point, and the dry run
// leaves it bound.
TEST(ValidateDelete, SnapshotDirectoryIsUnboundForTheTestAndBoundAgain) {
    TestRoot root{std::string(kWorld)};
    EXPECT_EQ(Validate(R"({"name": "browsed"})"), Parse(R"({"success": true})"));
    PORVESHARE record = nullptr;
    ASSERT_EQ(ORVEShareGet("browsed", &record), 0);
    EXPECT_TRUE(record->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    ORVEShareFree(record);

    // Left bound, the snapshot directory would count.
    orve_standin::ArmFault("ORVEShareSnapUnbind", 0xD900);
    EXPECT_EQ(Validate(R"({"name": "browsed"})"),
              Parse(R"({"success": false, "error": {"code": 3307, "errors": {"warning_mount_point": ["browsed"]}}})"));
    orve_standin::ClearFaults();
    orve_test::SyslogClear();
    orve_standin::ArmFault("ORVEShareSnapBind", 0x1000);
    EXPECT_EQ(Validate(R"({"name": "browsed"})"), Parse(R"({"success": true})"));
    EXPECT_TRUE(orve_test::SyslogContains("Failed to bind mount share [browsed] snapshot directory [0x1000"))
        << orve_test::SyslogDump();
}

TEST(ValidateDelete, CopyChecksNeedTheirServiceOn) {
    TestRoot root{std::string(kWorld)};
    orve_standin::SetConf("plugmirror", "no");
    orve_standin::SetConf("cardmirror", "");
    EXPECT_EQ(Validate(R"({"name": "usbdst"})"),
              Parse(R"({"success": true, "data": {"warning_disable_service":
                          [{"share": "usbdst", "services": ["Media Server"]}]}})"));
    EXPECT_EQ(Validate(R"({"name": "sddst"})"), Parse(R"({"success": true})"));
}

TEST(ValidateDelete, AnonymousRootNeedsLoginAndChroot) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/etc/orveinfo.conf",
                   "ftpanonymouslogin=\"no\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"ftproot\"\n");
    EXPECT_EQ(Validate(R"({"name": "ftproot"})"), Parse(R"({"success": true})"));
}

TEST(ValidateDelete, BadNamesAnswer3300) {
    TestRoot root{std::string(kWorld)};
    Json::Value nul;
    nul["name"] = std::string("clus\0x", 6);
    for (const Json::Value& params : {Parse("{}"), Parse(R"({"name": 1})"), Parse(R"({"name": ["clus", 2]})"), nul})
        EXPECT_EQ(Validate(params), Parse(R"({"success": false, "error": {"code": 3300}})")) << params;
}

// A check that cannot run logs and leaves the folder to the next check.
TEST(ValidateDelete, FailingChecksGoOn) {
    const struct {
        const char* name;
        const char* fault;
        int error;
        const char* reply;
        const char* log;
    } cases[] = {
        {"clus", "QARNShareIsClusterGet", 0x1000, R"({"success": true})", "failed to check share[clus] is cluster or not"},
        {"mounted", "ORVEFSHasMountPoint", 0x6A00, R"({"success": true})",
         "Fail to check ORVEFSHasMountPoint(/volume1/mounted)[0x6A00"},
        {"mounted", "ORVEShareSnapUnbind", 0x1000, R"({"success": true})",
         "failed to check share[mounted] have mount point or not"},
        // The snapshot directory that is not bound is no failure.
        {"mounted", "ORVEShareSnapUnbind", 0xD900,
         R"({"success": false, "error": {"code": 3307, "errors": {"warning_mount_point": ["mounted"]}}})", nullptr},
        {"missing", "QARNShareIsExist", 0x1000, R"({"success": true})", "failed to check share[missing] is cluster"},
        {"plain", "ORVEFeasibilityCheck", 0x1000, R"({"success": true})",
         "Feasibility check share delete [plain] internal error."},
        {"usbdst", "PlugMirrorGetDestFolder", 0x1000,
         R"({"success": true, "data": {"warning_disable_service": [{"share": "usbdst", "services": ["Media Server"]}]}})",
         nullptr},
        {"usbdst", "PlugMirrorCheckDefFolderExist", 0x1000,
         R"({"success": true, "data": {"warning_usb_destination": "usbdst"}})", nullptr},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        orve_test::SyslogClear();
        orve_standin::ArmFault(c.fault, c.error);
        EXPECT_EQ(Validate(Json::Value(Parse(std::string("{\"name\": \"") + c.name + "\"}"))), Parse(c.reply))
            << c.fault;
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << c.fault << "\n" << orve_test::SyslogDump();
        }
    }
}

}  // namespace
