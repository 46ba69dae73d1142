// ORVE.Core.Share validate_set: the preview of a rename, a move, an encryption
// conversion and their services to pause, and the renames it refuses.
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
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888}
  ],
  "orveinfo": {"userHomeEnable": "yes"},
  "conf": {"netbkp": "yes"},
  "services": {
    "rsyncd": {"enabled": true},
    "mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["plain", "vault"]},
    "indexd": {"enabled": true, "controllable": true, "display": "Indexing", "uses": ["plain"]},
    "fixed": {"enabled": true, "controllable": false, "display": "Fixed", "uses": ["plain"]}
  },
  "feasibility": [
    {"operation": 1, "mode": "hard", "name": "plain", "result": 1, "findings": ["rename-hard"]},
    {"operation": 2, "mode": "soft", "name": "plain", "result": 1, "findings": ["move-soft"]},
    {"operation": 17, "mode": "hard", "name": "plain", "result": 1, "findings": ["transform-hard"]},
    {"operation": 36, "mode": "soft", "name": "plain", "result": 1, "findings": ["drop-soft"]},
    {"operation": 36, "mode": "soft", "name": "vault", "result": 1, "findings": ["vault-drop"]}
  ],
  "shares": [
    {"name": "plain", "volume": "/volume1"},
    {"name": "homes", "volume": "/volume1"},
    {"name": "NetBackup", "volume": "/volume1"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret-1", "mounted": true}}
  ]
})";

Json::Value ValidateSet(const std::string& params) {
    return Serve(&ShareHandler::PreActionUpdateShare, Parse(params));
}

// The feasibility operations asked, in order, as "operation/mode".
std::string Asked() {
    std::string out;
    for (const auto& call : orve_standin::FeasibilityCalls()) {
        out += out.empty() ? "" : " ";
        out += std::to_string(call["operation"].asInt()) + "/" + std::to_string(call["mode"].asInt());
        for (Json::ArrayIndex i = 1; i < call["args"].size(); ++i) out += ":" + call["args"][i].asString();
    }
    return out;
}

TEST(ValidateSet, PreviewsWhatTheChangeDisturbs) {
    const struct {
        const char* params;
        const char* reply;
        const char* asked;
    } cases[] = {
        // Attributes only: nothing to preview, no feasibility check.
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1", "desc": "x"}})",
         R"({"success": true})", ""},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1/"}})", R"({"success": true})", ""},
        {R"({"name": "plain", "shareinfo": {"name": "plain2", "vol_path": "/volume1"}})",
         R"({"success": true, "data": {"hard": {"plain": ["rename-hard"]},
                                       "warning_pause_service": ["Indexing", "Media Server"]}})",
         "1/1:plain2 1/2:plain2"},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})",
         R"({"success": true, "data": {"soft": {"plain": ["move-soft", "drop-soft"]},
                                       "warning_pause_service": ["Indexing", "Media Server"]}})",
         "2/1:/volume1:/volume2 2/2:/volume1:/volume2 36/1 36/2"},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1", "encryption": true}})",
         R"({"success": true, "data": {"hard": {"plain": ["transform-hard"]}, "soft": {"plain": ["drop-soft"]},
                                       "warning_pause_service": ["Indexing", "Media Server"],
                                       "warning_share_encryption": true}})",
         "17/1:encryption 17/2:encryption 36/1 36/2"},
        {R"({"name": "vault", "shareinfo": {"name": "vault", "vol_path": "/volume1", "encryption": false}})",
         R"({"success": true, "data": {"soft": {"vault": ["vault-drop"]}, "warning_pause_service": ["Media Server"]}})",
         "17/1:decryption 17/2:decryption 36/1 36/2"},
        // An absent or non-boolean "encryption" keeps the folder as it is.
        {R"({"name": "vault", "shareinfo": {"name": "vault", "vol_path": "/volume1"}})", R"({"success": true})", ""},
        {R"({"name": "vault", "shareinfo": {"name": "vault", "vol_path": "/volume1", "encryption": "no"}})",
         R"({"success": true})", ""},
        {R"({"name": "vault", "shareinfo": {"name": "vault", "vol_path": "/volume1", "encryption": true}})",
         R"({"success": true})", ""},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        EXPECT_EQ(ValidateSet(c.params), Parse(c.reply)) << c.params;
        EXPECT_EQ(Asked(), c.asked) << c.params;
    }
}

TEST(ValidateSet, RefusesProtectedRenames) {
    const struct {
        const char* params;
        const char* reply;
    } cases[] = {
        {R"({"name": "homes", "shareinfo": {"name": "homes2", "vol_path": "/volume1"}})",
         R"({"success": false, "error": {"code": 3300, "errors": {"warning_homes": ["homes"]}}})"},
        {R"({"name": "NETBACKUP", "shareinfo": {"name": "nb", "vol_path": "/volume1"}})",
         R"({"success": false, "error": {"code": 3300, "errors": {"warning_package": ["netbackup"],
                                                                   "warning_disable_package": ["netbackup"]}}})"},
        // Keeping the name is no rename.
        {R"({"name": "homes", "shareinfo": {"name": "homes", "vol_path": "/volume1"}})", R"({"success": true})"},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        EXPECT_EQ(ValidateSet(c.params), Parse(c.reply)) << c.params;
    }
}

TEST(ValidateSet, NetbackupRuleNeedsRsyncAndTheSetting) {
    const struct {
        const char* conf;
        const char* fault;
    } cases[] = {{"no", nullptr}, {"yes", "QARNServiceIsEnabled"}};
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        orve_standin::SetConf("netbkp", c.conf);
        if (c.fault) orve_standin::ArmFault(c.fault, 0x1000);
        const Json::Value body = ValidateSet(R"({"name": "netbackup", "shareinfo": {"name": "nb", "vol_path": "/volume1"}})");
        EXPECT_TRUE(body["success"].asBool()) << c.conf << " " << (c.fault ? c.fault : "") << body;
    }
}

// A service whose state cannot be read is not taken for enabled.
TEST(ValidateSet, FailedServiceQueryIsNoEnabledService) {
    TestRoot root{std::string(kWorld)};
    orve_standin::ArmFault("QARNServiceIsEnabled", 0x1000);
    EXPECT_EQ(ValidateSet(R"({"name": "plain", "shareinfo": {"name": "plain2", "vol_path": "/volume1"}})"),
              Parse(R"({"success": true, "data": {"hard": {"plain": ["rename-hard"]}}})"));
}

TEST(ValidateSet, ServiceWithoutDisplayNameIsListedByItsId) {
    TestRoot root{std::string(kWorld)};
    orve_standin::ArmFault("QARNServicecfgDisplayNameGet", 0x0D00, 2);
    const Json::Value body =
        ValidateSet(R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})");
    EXPECT_EQ(body["data"]["warning_pause_service"], Parse(R"(["Indexing", "mediad"])"));
}

TEST(ValidateSet, FailuresMapToCodes) {
    const struct {
        const char* params;
        const char* fault;
        int nth;
        int code;
        const char* log;
    } cases[] = {
        {R"({"name": "plain"})", nullptr, 0, 403, nullptr},
        {R"({"name": "plain", "shareinfo": {"vol_path": "/volume1"}})", nullptr, 0, 403, "Missing 'name'"},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1"}})", "QARNCSzListAlloc", 0, 3300,
         "Alloc list failed[0x0100"},
        {R"({"name": "plain", "shareinfo": {"name": "p2", "vol_path": "/volume1"}})", "ORVEFeasibilityCheck", 1, 3300,
         "Feasibility check share rename [plain] internal error."},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})", "ORVEFeasibilityCheck", 1,
         3300, "Feasibility check share move [plain] internal error."},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})", "ORVEFeasibilityCheck", 3,
         3300, "Feasibility check share snapshot drop [plain] internal error."},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume1", "encryption": true}})",
         "ORVEFeasibilityCheck", 1, 3300, "Feasibility check share transform [plain] internal error."},
        {R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})",
         "ORVEServiceResourceReverseTraversal", 0, 3300, "Service Resource Traversal [plain] failed[0x0100"},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kWorld)};
        orve_test::SyslogClear();
        if (c.fault) orve_standin::ArmFault(c.fault, 0x0100, c.nth);
        EXPECT_EQ(ValidateSet(c.params),
                  Parse("{\"success\": false, \"error\": {\"code\": " + std::to_string(c.code) + "}}"))
            << c.params << " " << (c.fault ? c.fault : "");
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << c.params << "\n" << orve_test::SyslogDump();
        }
    }
}

// A folder or volume that cannot be read only skips its check.
TEST(ValidateSet, UnreadableFolderSkipsTheMoveCheck) {
    const char* const faults[] = {"VolumePathParseEx", "ORVEShareGet"};
    for (const char* fault : faults) {
        TestRoot root{std::string(kWorld)};
        orve_test::SyslogClear();
        orve_standin::ArmFault(fault, 0x1000, std::string(fault) == "ORVEShareGet" ? 2 : 0);
        const Json::Value body =
            ValidateSet(R"({"name": "plain", "shareinfo": {"name": "plain", "vol_path": "/volume2"}})");
        EXPECT_EQ(body, Parse(R"({"success": true, "data": {"warning_pause_service": ["Indexing", "Media Server"]}})"))
            << fault;
        EXPECT_EQ(Asked(), "") << fault;
    }
}

}  // namespace
