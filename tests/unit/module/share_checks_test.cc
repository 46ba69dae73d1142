// The folder checks that delete, validate_delete, validate_set and set share:
// cluster flag, services using a folder, the "homes" rule, and whether a change
// is more than attributes.
#include <gtest/gtest.h>

#include <string>

#include "module_test_util.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// The services differ so that each condition is tested alone: backupd is enabled but not
// controllable, syncd is controllable but not enabled, and only mediad and webdavd meet both. No
// service uses clus, and vault is the one encrypted folder.
const char kChecksWorld[] = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888}
  ],
  "orveinfo": {"userHomeEnable": "yes"},
  "services": {
    "mediad": {"enabled": true, "controllable": true, "display": "Media Server", "uses": ["plain"]},
    "backupd": {"enabled": true, "controllable": false, "display": "Backup", "uses": ["plain"]},
    "syncd": {"enabled": false, "controllable": true, "display": "Sync", "uses": ["plain"]},
    "webdavd": {"enabled": true, "controllable": true, "display": "WebDAV", "uses": ["plain", "vault"]}
  },
  "shares": [
    {"name": "plain", "volume": "/volume1"},
    {"name": "clus", "volume": "/volume1", "cluster": true},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret-1", "mounted": true}}
  ]
})";

// A handler for calling the checks directly.
struct Handler {
    // The handler keeps pointers to the request and the response, so both are declared before it
    // and outlive it.
    ORVE::APIRequest request{"ORVE.Core.Share", "test", 1, "admin", Json::Value(Json::objectValue)};
    ORVE::APIResponse response;
    ShareHandler handler{&request, &response};
};

// Separators are dropped from the end of either path, however many there are. What remains must
// match in full: "/volume1" is a prefix of "/volume10" but not the same volume.
TEST(ShareChecks, SameVolumeIgnoresTrailingSeparators) {
    EXPECT_TRUE(ShareHandler::IsSameVolume("/volume1/", "/volume1"));
    EXPECT_TRUE(ShareHandler::IsSameVolume("/volume1", "/volume1//"));
    EXPECT_FALSE(ShareHandler::IsSameVolume("/volume1", "/volume10"));
    EXPECT_FALSE(ShareHandler::IsSameVolume("/volume1", "/volume2"));
}

TEST(ShareChecks, EncryptionConversionKeepsAnAbsentOrNonBooleanRequest) {
    // The state is 1 for an encrypted folder and 0 for a plain one. A word comes back only when a
    // boolean request differs from the state: true with 0 gives "encryption", false with 1 gives
    // "decryption". The number 0 is not taken as false, and an array counts as having no request.
    const struct {
        const char* shareinfo;
        int state;
        const char* word;
    } cases[] = {
        {R"({"encryption": true})", 0, "encryption"}, {R"({"encryption": true})", 1, ""},
        {R"({"encryption": false})", 1, "decryption"}, {R"({"encryption": false})", 0, ""},
        {R"({})", 1, ""},                              {R"({"encryption": "no"})", 1, ""},
        {R"({"encryption": 0})", 1, ""},               {R"([true])", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ShareHandler::EncryptionConversion(Parse(c.shareinfo), c.state), c.word)
            << c.shareinfo << " state " << c.state;
}

TEST(ShareChecks, ServicesNeedPauseOnlyForMoreThanAttributes) {
    TestRoot root{std::string(kChecksWorld)};
    // A pause is needed when the name, the volume or the encryption state would change. A new
    // description or a trailing slash changes none of them. For encryption, the folder's present
    // state decides: false means nothing for plain but decrypts vault, and true is the reverse. A
    // folder that does not exist needs no pause.
    const struct {
        const char* name;
        const char* shareinfo;
        bool pause;
    } cases[] = {
        {"plain", R"({"name": "plain", "vol_path": "/volume1", "desc": "new"})", false},
        {"plain", R"({"name": "plain", "vol_path": "/volume1/"})", false},
        {"plain", R"({"name": "plain2", "vol_path": "/volume1"})", true},
        {"plain", R"({"name": "plain", "vol_path": "/volume2"})", true},
        // A volume that does not exist gives no new path, which differs.
        {"plain", R"({"name": "plain", "vol_path": "/volume9"})", true},
        {"plain", R"({"name": "plain", "vol_path": "/volume1", "encryption": true})", true},
        {"plain", R"({"name": "plain", "vol_path": "/volume1", "encryption": false})", false},
        {"vault", R"({"name": "vault", "vol_path": "/volume1"})", false},
        {"vault", R"({"name": "vault", "vol_path": "/volume1", "encryption": "no"})", false},
        {"vault", R"({"name": "vault", "vol_path": "/volume1", "encryption": false})", true},
        {"vault", R"({"name": "vault", "vol_path": "/volume1", "encryption": true})", false},
        {"missing", R"({"name": "missing", "vol_path": "/volume1"})", false},
    };
    for (const auto& c : cases) {
        Handler h;
        EXPECT_EQ(h.handler.DoesServiceNeedPause(c.name, Parse(c.shareinfo)), c.pause) << c.name << " " << c.shareinfo;
    }
}

// The request used here would decrypt vault, which needs a pause when everything can be read. The
// false answer can therefore only come from the armed fault.
TEST(ShareChecks, ServicesNeedPauseAnswersFalseWhenTheFolderCannotBeRead) {
    const struct {
        const char* fault;
        const char* log;
    } cases[] = {
        {"ORVEShareGet", "ORVEShareGet(vault) failed.[0x1000"},
        {"QARNShareIsEncryptionGet", nullptr},
    };
    for (const auto& c : cases) {
        TestRoot root{std::string(kChecksWorld)};
        orve_test::SyslogClear();
        orve_standin::ArmFault(c.fault, 0x1000);
        Handler h;
        EXPECT_FALSE(h.handler.DoesServiceNeedPause("vault", Parse(R"({"name": "vault", "vol_path": "/volume1",
                                                                       "encryption": false})")))
            << c.fault;
        // A null log marks a failure for which only the answer is checked, not the system log.
        if (c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
    }
}

TEST(ShareChecks, ServicesUsingAFolderAreTheEnabledControllableOnes) {
    TestRoot root{std::string(kChecksWorld)};
    Json::Value out;
    // Of the four services listed for plain, two qualify. They are reported by display name, not
    // by service id.
    ASSERT_TRUE(ShareHandler::IsServiceUsingShare("plain", out));
    EXPECT_EQ(out, Parse(R"({"share": "plain", "services": ["Media Server", "WebDAV"]})"));

    // A display name that cannot be read leaves the service out.
    orve_test::SyslogClear();
    orve_standin::ArmFault("QARNServicecfgDisplayNameGet", 0x0D00, 1);
    // Emptied before the next call so that the names found earlier cannot pass for new ones.
    out = Json::Value();
    // Still true, because one service is left to report: a failed name lookup costs only its own
    // entry.
    ASSERT_TRUE(ShareHandler::IsServiceUsingShare("plain", out));
    EXPECT_EQ(out["services"], Parse(R"(["WebDAV"])"));
    EXPECT_TRUE(orve_test::SyslogContains("Failed to get display name of [mediad][0x0D00"));

    out = Json::Value();
    EXPECT_FALSE(ShareHandler::IsServiceUsingShare("clus", out));
    // When no service uses the folder, the output is left untouched, so a caller can tell from the
    // return value alone whether there is anything to show.
    EXPECT_TRUE(out.isNull());
    orve_standin::ArmFault("QARNCSzListAlloc", 0x0100);
    // Failing to get the list of services gives the same answer as finding none: false.
    EXPECT_FALSE(ShareHandler::IsServiceUsingShare("plain", out));
}

TEST(ShareChecks, ClusterFlag) {
    TestRoot root{std::string(kChecksWorld)};
    // The answer tells whether the flag could be read, and cluster holds the flag itself. In the
    // last row the folder is in a cluster, but a failed read reports false for both.
    const struct {
        const char* name;
        const char* fault;
        bool answer, cluster;
    } cases[] = {
        {"clus", nullptr, true, true},
        {"plain", nullptr, true, false},
        {"missing", nullptr, false, false},
        {"clus", "QARNShareIsClusterGet", false, false},
    };
    for (const auto& c : cases) {
        // Clears the fault of the previous case, since one root serves the whole table.
        orve_standin::ClearFaults();
        if (c.fault) orve_standin::ArmFault(c.fault, 0x1000);
        Handler h;
        std::string name = c.name;
        // Starts as true so that a false afterwards proves the check wrote it, even where the
        // check itself failed.
        bool cluster = true;
        EXPECT_EQ(h.handler.CheckIsClusterShare(name, cluster), c.answer) << c.name;
        EXPECT_EQ(cluster, c.cluster) << c.name;
    }
}

TEST(ShareChecks, HomesIsProtectedWhileUserHomesAreOn) {
    TestRoot root{std::string(kChecksWorld)};
    Handler h;
    // One object is passed to all the calls: it has to stay empty through the allowed names and is
    // filled only by the refusal.
    Json::Value warnings(Json::objectValue);
    EXPECT_TRUE(h.handler.CheckDeleteRename("plain", warnings));
    EXPECT_TRUE(h.handler.CheckDeleteRename("homesick", warnings));
    EXPECT_TRUE(warnings.empty());
    // The name is matched without regard to case but as a whole, which is why "homesick" passed
    // above. The warning repeats the spelling the caller used.
    EXPECT_FALSE(h.handler.CheckDeleteRename("HoMeS", warnings));
    EXPECT_EQ(warnings, Parse(R"({"warning_homes": ["HoMeS"]})"));

    // The same handler gives a different answer after this write, so the setting is read at the
    // time of the check and not kept from an earlier call.
    root.WriteFile("/etc/orveinfo.conf", "userHomeEnable=\"YES\"\n");
    EXPECT_TRUE(h.handler.CheckDeleteRename("homes", warnings)) << "the value must be exactly \"yes\"";
}

}  // namespace
