// The folder description of create, clone, set and validate_set: parameter
// checks, normalised names, the options of a new folder, the folder limit, the
// new folder's path and the recycle bin's rights.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>

#include "module_test_util.h"
#include "orve_standin.h"
#include "platform_holder.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// A handler serving one request with the given parameters.
class Handler {
public:
    // The method name "create" is fixed, although the tests also call the checks of clone and
    // others: those checks are called directly and get their input from `params`, which must be
    // JSON text.
    explicit Handler(const std::string& params)
        : request_("ORVE.Core.Share", "create", 1, "admin", Parse(params)), handler_(&request_, &response_) {}
    // Lets a test write handler->CheckShareParam(...) as if it held a ShareHandler pointer. The
    // pointer is valid only as long as this object.
    ShareHandler* operator->() { return &handler_; }

private:
    // The order of these members matters: handler_ is given the addresses of the two others, so
    // they must be constructed before it and destroyed after it, and C++ follows the order of
    // declaration.
    ORVE::APIRequest request_;
    ORVE::APIResponse response_;
    ShareHandler handler_;
};

// This is a printf format, not finished JSON: World puts true or false in place of %s. Any other
// percent sign added to the text would have to be doubled.
const char kVolumes[] = R"JSON({
  "device": {"vantlet": %s},
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 500},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1000, "free_bytes": 500}],
  "shares": [{"name": "public", "volume": "/volume1"}]
})JSON";

std::string World(bool vantlet) {
    // sizeof counts the closing zero. Replacing the two characters of %s with "false" adds three,
    // so the 8 extra bytes are enough. A longer insert would need a larger number, or snprintf
    // would cut the JSON short.
    char text[sizeof(kVolumes) + 8];
    snprintf(text, sizeof(text), kVolumes, vantlet ? "true" : "false");
    return text;
}

TEST(NormalizeShareName, ComposesOrAnswersEmpty) {
    TestRoot root;
    // The letter e followed by the combining accent CC 81 becomes the single character C3 A9, so 6
    // bytes shrink to 5. Names that look alike thus end up as the same bytes.
    EXPECT_EQ(NormalizeShareName("Cafe\xCC\x81"), "Caf\xC3\xA9");
    // 492 bytes is the longest name tested that passes, and one byte more is refused.
    EXPECT_EQ(NormalizeShareName(std::string(492, 'x')), std::string(492, 'x'));
    orve_test::SyslogClear();
    // Failure is reported as an empty string, not by an error code, so callers must test for it. A
    // byte FF can't occur in UTF-8 and fails in the same way.
    EXPECT_EQ(NormalizeShareName(std::string(493, 'x')), "");
    EXPECT_TRUE(orve_test::SyslogContains("Failed to normalize"));
    EXPECT_EQ(NormalizeShareName("bad\xFF"), "");
}

TEST(CheckShareParam, ReadsAndNormalisesBothNames) {
    TestRoot root{World(false)};
    Handler handler(R"({"name": "Cafe\u0301", "shareinfo": {"name": "Ne\u0301w", "vol_path": "/volume1"}})");
    std::string name;
    Json::Value shareinfo;
    ASSERT_TRUE(handler->CheckShareParam(name, shareinfo));
    // Both names come back composed, while the volume path is passed on as it was given.
    EXPECT_EQ(name, "Caf\xC3\xA9");
    EXPECT_EQ(shareinfo["name"].asString(), "N\xC3\xA9w");
    EXPECT_EQ(shareinfo["vol_path"].asString(), "/volume1");
}

TEST(CheckShareParam, RefusesMissingOrMistypedValues) {
    TestRoot root{World(false)};
    // The rows cover a value that is missing, one of the wrong type and one that is well formed
    // but unusable. A name with an embedded zero character is refused as well, since a C string
    // would end at that character. /volume9 has the right type but is not in the world.
    const struct {
        const char* params;
        const char* log;  // a line it logs, or ""
    } cases[] = {
        {R"({"shareinfo": {"name": "a", "vol_path": "/volume1"}})", ""},
        {R"({"name": 5, "shareinfo": {"name": "a", "vol_path": "/volume1"}})", ""},
        {R"({"name": "a\u0000b", "shareinfo": {"name": "a", "vol_path": "/volume1"}})", ""},
        {R"({"name": "a", "shareinfo": []})", ""},
        {R"({"name": "a", "shareinfo": {"vol_path": "/volume1"}})", "Missing 'name' in shareInfo object."},
        {R"({"name": "a", "shareinfo": {"name": 1, "vol_path": "/volume1"}})", "Missing 'name' in shareInfo object."},
        {R"({"name": "a", "shareinfo": {"name": "a"}})", "Missing 'vol_path' in shareInfo object."},
        {R"({"name": "a", "shareinfo": {"name": "a", "vol_path": true}})", "Missing 'vol_path' in shareInfo object."},
        {R"({"name": "a", "shareinfo": {"name": "a", "vol_path": "/volume9"}})", "Failed to get Dst Volume Info."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        orve_test::SyslogClear();
        // Each row gets its own handler and empty outputs, so nothing that an earlier refusal left
        // behind can influence it.
        Handler handler(c.params);
        std::string name;
        Json::Value shareinfo;
        EXPECT_FALSE(handler->CheckShareParam(name, shareinfo));
        if (*c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
    }
    // "name" of shareinfo is normalised before "vol_path" is looked at.
    Handler handler(R"({"name": "a", "shareinfo": {"name": "e\u0301"}})");
    std::string name;
    Json::Value shareinfo;
    // The call fails because vol_path is missing, and yet shareinfo has already been filled.
    // Callers must go by the return value and not by whether the outputs hold something.
    EXPECT_FALSE(handler->CheckShareParam(name, shareinfo));
    EXPECT_EQ(shareinfo["name"].asString(), "\xC3\xA9");
}

TEST(CheckShareParam, ReservesHomesAndWebOnVantletDevices) {
    // The rows show that either name is enough for a refusal, that case does not matter, and that
    // the rule holds on /volume1 but not on /volume2 of the same device. Without the vantlet flag
    // both names are accepted on /volume1 too.
    const struct {
        bool vantlet;
        const char* name;
        const char* infoName;
        const char* volume;
        bool accepted;
    } cases[] = {
        // A new name of "homes" is refused as the folder's own name is.
        {true, "HOMES", "x", "/volume1", false},  {true, "x", "homes", "/volume1", false},
        {true, "Web", "x", "/volume1", false},    {true, "x", "wEb", "/volume1", false},
        {true, "homes", "web", "/volume2", true}, {false, "homes", "web", "/volume1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.infoName + " on " + c.volume);
        // The device flag belongs to the world, so the root is built again for each row, and
        // before the handler that reads it.
        TestRoot root{World(c.vantlet)};
        Json::Value params;
        params["name"] = c.name;
        params["shareinfo"]["name"] = c.infoName;
        params["shareinfo"]["vol_path"] = c.volume;
        Handler handler(params.toStyledString());
        std::string name;
        Json::Value shareinfo;
        EXPECT_EQ(handler->CheckShareParam(name, shareinfo), c.accepted);
    }
}

// The two names are treated differently. The new name is composed, but the source name keeps its
// bytes as sent, because it has to find a folder that already exists: "Cafe" with a combining
// accent comes back unchanged.
TEST(CheckCloneShareParam, ReadsSourceNewNameAndSnapshot) {
    TestRoot root;
    const struct {
        const char* params;
        bool accepted;
        const char* source;
        const char* newName;
        // Optional: a request without "snapshot" is accepted and gives "", but one that is present
        // with the wrong type or an embedded zero character is refused.
        const char* snapshot;
    } cases[] = {
        {R"({"shareinfo": {"name": "Ne\u0301w", "name_org": "Cafe\u0301"}, "snapshot": "s1"})", true, "Cafe\xCC\x81",
         "N\xC3\xA9w", "s1"},
        {R"({"shareinfo": {"name": "n", "name_org": "o"}})", true, "o", "n", ""},
        {R"({"shareinfo": {"name": "n"}})", false, "", "", ""},
        {R"({"shareinfo": {"name_org": "o"}})", false, "", "", ""},
        {R"({"shareinfo": {"name": "n", "name_org": 3}})", false, "", "", ""},
        {R"({"shareinfo": {"name": "n", "name_org": "o"}, "snapshot": 7})", false, "", "", ""},
        {R"({"shareinfo": {"name": "n", "name_org": "o"}, "snapshot": "s\u0000x"})", false, "", "", ""},
        {R"({"shareinfo": "n"})", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        Handler handler(c.params);
        std::string source, newName, snapshot;
        Json::Value shareinfo;
        // The ASSERT ends the test on a wrong verdict, so the outputs below are compared only for
        // requests that were rightly accepted. After a refusal they are not looked at.
        ASSERT_EQ(handler->CheckCloneShareParam(source, newName, snapshot, shareinfo), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(newName, c.newName);
        EXPECT_EQ(snapshot, c.snapshot);
        // The composed name is also written back into shareinfo, so later steps that read it from
        // there see the same name.
        EXPECT_EQ(shareinfo["name"].asString(), c.newName);
    }
}

// A new record for "fresh" on /volume1 and the options applied to it.
struct Applied {
    // Stays false when even the default record can't be made, so an early return reads as a
    // failure.
    bool ok = false;
    ORVESHARE record{};
    _ORVESHAREARGS args{};
};

// Runs SetCreateShareParam on a default record and hands back copies of what it changed. With
// `withArgs` false the handler gets a null pointer in place of the arguments.
Applied Apply(const char* shareinfoText, bool withArgs = true) {
    Handler handler("{}");
    ORVESHARE_INIT init = {"fresh", "/volume1/fresh", nullptr, nullptr};
    ShareRecord record;
    Applied applied;
    if (ORVEShareDefaultGet(&init, record.addr()) < 0) return applied;
    // Allocated even when it is not handed over, so that a test can see that the arguments kept
    // their defaults.
    ShareArgs args(ORVEShareArgsAlloc());
    Json::Value shareinfo = Parse(shareinfoText);
    applied.ok = handler->SetCreateShareParam(shareinfo, record.get(), withArgs ? args.get() : nullptr);
    applied.record = *record.get();
    // The struct copy is shallow: these pointers lead to strings that belong to `record`, which
    // ends with this function. Setting them to null keeps a test from using them later.
    applied.record.szName = applied.record.szDesc = applied.record.szPath = nullptr;
    applied.args = *args.get();
    return applied;
}

TEST(SetCreateShareParam, CopiesTheOptionsThatHaveTheirType) {
    TestRoot root;
    Applied all = Apply(R"({"desc": "d", "hidden": true, "hide_unreadable": true, "enable_recycle_bin": true,
        "recycle_bin_admin_only": true, "advanceperm": {"disable_modify": true, "disable_download": true},
        "enable_share_cow": false, "enable_share_compress": true})");
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.record.browseable, 0);
    // The privileges are bits in one number. disable_list alone is 1, as the message "[1]" in
    // AFailingSetterEndsTheCopy shows; modify and download together make 6.
    EXPECT_EQ(all.record.fAdvPriv, 6u);
    // Hiding unreadable files, the recycle bin and its admin-only option each set a bit of
    // fStatus, and all three together give 0x700.
    EXPECT_EQ(all.record.fStatus, 0x700u);
    // The sense is turned round: enable_share_cow false must set blNodatacow to 1.
    EXPECT_EQ(all.args.blNodatacow, 1);
    EXPECT_EQ(all.args.blCompression, 1);

    Applied wrongTypes = Apply(R"({"desc": 1, "hidden": "yes", "hide_unreadable": 1, "enable_recycle_bin": "true",
        "recycle_bin_admin_only": [], "advanceperm": true, "encryption": "yes",
        "enable_share_cow": "no", "enable_share_compress": 1})");
    // An option of the wrong type is skipped as if it were absent and is not an error, so the
    // record keeps its defaults. This differs from CheckShareParam, which refuses mistyped values.
    ASSERT_TRUE(wrongTypes.ok);
    EXPECT_EQ(wrongTypes.record.browseable, 1);
    EXPECT_EQ(wrongTypes.record.fAdvPriv, 0u);
    EXPECT_EQ(wrongTypes.record.fStatus, 0u);
    EXPECT_EQ(wrongTypes.args.blNodatacow, 0);
    EXPECT_EQ(wrongTypes.args.blCompression, 0);

    Applied empty = Apply(R"({"advanceperm": {}})");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.record.fAdvPriv, 0u);

    // The copy-on-write and compression options live in the arguments, not in the record. With no
    // arguments given they are ignored, and the call still succeeds.
    Applied noArgs = Apply(R"({"enable_share_cow": false, "enable_share_compress": true})", false);
    ASSERT_TRUE(noArgs.ok);
    EXPECT_EQ(noArgs.args.blNodatacow, 0);
    EXPECT_EQ(noArgs.args.blCompression, 0);
}

TEST(SetCreateShareParam, EncryptionNeedsAValidPassword) {
    TestRoot root;
    // In fStatus 0x2 marks an encrypted folder and 0x4 adds the automatic mount, together 0x6. A
    // password that is present is checked even when encryption is false, so "short" fails there
    // too. Automatic mounting without encryption is refused when it is a real true, but the text
    // "yes" is skipped as a wrong type.
    const struct {
        const char* shareinfo;
        bool ok;
        unsigned int status;
        const char* log;
    } cases[] = {
        {R"({"encryption": true, "enc_passwd": "good password", "enc_auto_mount": true})", true, 0x6, ""},
        {R"({"encryption": true, "enc_passwd": "good password"})", true, 0x2, ""},
        {R"({"encryption": true})", false, 0, "failed to set encryption share, loss parameter"},
        {R"({"encryption": true, "enc_passwd": 12345678})", false, 0, "loss parameter"},
        {R"({"encryption": true, "enc_passwd": "short"})", false, 0, "invalid password"},
        {R"({"encryption": false, "enc_passwd": "short"})", false, 0, "invalid password"},
        {R"({"encryption": false, "enc_passwd": "good password", "enc_auto_mount": true})", false, 0,
         "can't set auto mount on normal share"},
        {R"({"encryption": false})", true, 0, ""},
        {R"({"encryption": false, "enc_auto_mount": "yes"})", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareinfo);
        orve_test::SyslogClear();
        Applied applied = Apply(c.shareinfo);
        EXPECT_EQ(applied.ok, c.ok);
        // The status of a refused request is not compared: the copy may have stopped halfway, and
        // such a record is not meant to be used.
        if (c.ok) {
            EXPECT_EQ(applied.record.fStatus, c.status);
        }
        if (*c.log) {
            EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
        }
        // Checked for accepted and refused rows alike: the password must not reach the log on
        // either path.
        EXPECT_FALSE(orve_test::SyslogContains("good password"));
    }
}

TEST(SetCreateShareParam, AFailingSetterEndsTheCopy) {
    TestRoot root;
    // The request below holds a value for each option, most of them false, because a setter must
    // also run for false. The automatic mount is not in the request, yet its setter is expected to
    // run as soon as encryption is on. The log texts must match the handler's messages letter for
    // letter.
    const struct {
        const char* fault;
        const char* log;
    } cases[] = {
        {"QARNShareDescriptionSet", "failed to set share desc"},
        {"QARNShareBrowseableSet", "failed to set browseable"},
        {"QARNShareHideUnreadableSet", "failed to set hide unreadable"},
        {"QARNShareRecycleStatusSet", "failed to set enable_recycle_bin"},
        {"QARNShareRecycleAdminOnlyStatusSet", "failed to set recycle bin dmin only"},
        {"QARNShareAdvancePrivSet", "Error: Invalid advance privalage: [1]."},
        {"QARNShareIsEncryptionSet", "failed to set encryption"},
        {"QARNShareIsAutoDecryptSet", "failed to set autodecrypt"},
        {"ORVEShareEncIsValidPassword", "invalid password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        orve_test::SyslogClear();
        orve_standin::ArmFault(c.fault, 0x0D00);
        Applied applied = Apply(R"({"desc": "d", "hidden": false, "hide_unreadable": false, "enable_recycle_bin": false,
            "recycle_bin_admin_only": false, "advanceperm": {"disable_list": true}, "encryption": true,
            "enc_passwd": "good password"})");
        // Cleared straight after the call, so the fault can't reach the next row if a check below
        // fails.
        orve_standin::ClearFaults();
        EXPECT_FALSE(applied.ok);
        EXPECT_TRUE(orve_test::SyslogContains(c.log)) << orve_test::SyslogDump();
    }
}

TEST(SetCreateShareParam, LeavesAnExistingRecycleBinAlone) {
    TestRoot root;
    // Writing a file is the way to create the #recycle folder around it.
    root.WriteFile("/volume1/fresh/#recycle/x", "");
    // 0755 is neither of the modes that SetRecycleBinACL gives, 0700 and 0777, so any change of
    // rights by the option would show.
    chmod(root.Real("/volume1/fresh/#recycle").c_str(), 0755);
    ASSERT_TRUE(Apply(R"({"recycle_bin_admin_only": true})").ok);
    struct stat st;
    ASSERT_EQ(stat(root.Real("/volume1/fresh/#recycle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(SetRecycleBinACL, SetsTheRightsOfAnExistingBinOnly) {
    TestRoot root;
    Handler handler("{}");
    EXPECT_TRUE(handler->SetRecycleBinACL("/volume1/public", true));  // no bin: nothing to do
    // The fault is armed while there is no bin yet. The next call must still succeed, which proves
    // that it returns before it reaches the platform function.
    orve_standin::ArmFault("ORVERecycleACLChmodBin", 0x0D00);
    EXPECT_TRUE(handler->SetRecycleBinACL("/volume1/public", true));
    root.WriteFile("/volume1/public/#recycle/x", "");
    orve_test::SyslogClear();
    // The same call fails now, since the bin exists and the armed fault is reached. The error code
    // given to ArmFault appears in the log line.
    EXPECT_FALSE(handler->SetRecycleBinACL("/volume1/public", true));
    EXPECT_TRUE(orve_test::SyslogContains("failed to set recycle bin[0x0D00"));
    orve_standin::ClearFaults();
    EXPECT_TRUE(handler->SetRecycleBinACL("/volume1/public", true));
    struct stat st;
    ASSERT_EQ(stat(root.Real("/volume1/public/#recycle").c_str(), &st), 0);
    // Admin only gives 0700 and the open setting gives 0777. The second call must widen the rights
    // again, so the mode is set outright each time.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(handler->SetRecycleBinACL("/volume1/public", false));
    ASSERT_EQ(stat(root.Real("/volume1/public/#recycle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

// Removes the key from the world's database, because a limit that is not set is a different case
// from any value that SetConf could store.
void UnsetConf(const TestRoot& root, const char* key) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Real("/var/orve-standin/world.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "DELETE FROM conf WHERE key = ?1", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_text(stmt, 1, key, -1, SQLITE_TRANSIENT);
    // DELETE ends with SQLITE_DONE whether or not a row matched, so this checks that the statement
    // ran and not that the key was there.
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// A world of `count` folders on /volume1 and three on external disks, which do
// not count.
Json::Value Folders(int count) {
    Json::Value world = Parse(R"({"volumes": [
        {"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 500},
        {"path": "/volumeUSB1", "fs": "vfat", "size_bytes": 1000, "free_bytes": 500, "external": "usb"}],
      "shares": [{"name": "usb", "volume": "/volumeUSB1", "external": "usb"},
                 {"name": "sata", "volume": "/volumeUSB1", "external": "sata"}]})");
    // The counted folders are named f0, f1 and so on. They stand between the external ones, two
    // before and one after, so the count can't simply stop at the first external folder.
    for (int i = 0; i < count; ++i) {
        Json::Value share;
        share["name"] = "f" + std::to_string(i);
        share["volume"] = "/volume1";
        world["shares"].append(share);
    }
    world["shares"].append(Parse(R"({"name": "sd", "volume": "/volumeUSB1", "external": "sd"})"));
    return world;
}

TEST(OverShareMax, CountsTheFoldersAgainstMaxshares) {
    // Reaching the limit already counts as over: 3 folders with a limit of 3 leave no room for
    // another. With no setting the limit is 16, so 16 folders are over and 15 are not. Text is
    // read by its leading digits: "2x" works as 2 and leaves room beside one folder, whereas
    // "many" has none, and a single folder is then already too much.
    const struct {
        int folders;  // on /volume1
        const char* maxshares;
        bool over;
    } cases[] = {
        {16, nullptr, true}, {15, nullptr, false}, {3, "3", true}, {3, "4", false}, {1, "many", true}, {1, "2x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folders) + " " + (c.maxshares ? c.maxshares : "unset"));
        // The root must exist before the setting is changed, since both branches below write into
        // the world it has just built.
        TestRoot root(Folders(c.folders));
        if (c.maxshares)
            orve_standin::SetConf("maxshares", c.maxshares);
        else
            UnsetConf(root, "maxshares");
        Handler handler("{}");
        EXPECT_EQ(handler->OverShareMax(), c.over);
    }
}

TEST(OverShareMax, AFailedCountIsNotOverTheLimit) {
    // 20 folders against a limit of 2 would clearly be over, so a false below can come only from
    // the failed count.
    TestRoot root(Folders(20));
    orve_standin::SetConf("maxshares", "2");
    Handler handler("{}");
    orve_standin::ArmFault("ORVEShareEnum", 0x1000);
    // When the folders can't be counted, the limit does not hold up the request.
    EXPECT_FALSE(handler->OverShareMax());
    orve_standin::ArmFault("QARNCSzListAlloc", 0x0100);
    orve_test::SyslogClear();
    EXPECT_FALSE(handler->OverShareMax());
    // The code is logged in hex without leading zeros, so 0x0100 appears as 100.
    EXPECT_TRUE(orve_test::SyslogContains("QARNCSzListAlloc failed [100]"));
}

TEST(GetShareBinPath, PutsFoldersUnderSharebinOnVantletDevices) {
    for (bool vantlet : {false, true}) {
        TestRoot root{World(vantlet)};
        Handler handler("{}");
        std::string path;
        // The path is joined from the parts as they are: nothing is trimmed, so a volume ending in
        // a slash gives a double slash, and an empty volume gives a path at the root. `path` is
        // used for all three calls and must be replaced each time, not added to.
        handler->GetShareBinPath("N", "/volume1", path);
        EXPECT_EQ(path, vantlet ? "/volume1/@sharebin/N" : "/volume1/N");
        handler->GetShareBinPath("N", "/volume1/", path);
        EXPECT_EQ(path, vantlet ? "/volume1//@sharebin/N" : "/volume1//N");
        handler->GetShareBinPath("N", "", path);
        EXPECT_EQ(path, vantlet ? "/@sharebin/N" : "/N");
    }
}

}  // namespace
