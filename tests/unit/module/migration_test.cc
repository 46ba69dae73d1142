// ORVE.Core.Share.Migration in process: the check's findings, the parameter
// tests, the conversion of one folder, the migration's and the survey's walks and
// their progress records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module_test_util.h"
#include "orve_standin.h"
#include "platform_holder.h"
#include "share_migration_handler.h"
#include "syslog_capture.h"
#include "test_root.h"
#include "vkr_task.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

const char kApi[] = "ORVE.Core.Share.Migration";

// Users ann (uid 2001), bob (2002), the administrator admin (1024) and the
// groups staff (3001) and administrators (101).
Json::Value World(const char* shares) {
    // The second volume is vfat so that a folder can be placed where access lists are not
    // supported; the check reports it under not_support. The ids matter, because stored entries
    // name accounts by number and not by name.
    Json::Value world = Parse(R"({
      "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
                  {"path": "/volume2", "fs": "vfat", "size_bytes": 1073741824, "free_bytes": 1073741824}],
      "users": [{"name": "admin", "uid": 1024, "groups": ["administrators"]},
                {"name": "ann", "uid": 2001, "groups": ["staff"]}, {"name": "bob", "uid": 2002}],
      "groups": [{"name": "administrators", "gid": 101}, {"name": "staff", "gid": 3001}]
    })");
    world["shares"] = Parse(shares);
    return world;
}

// Like the helpers of the other tests, but under the migration API's name. The method is passed as
// a member pointer so that tables of cases can mix methods.
Json::Value Call(void (ShareMigrationHandler::*method)(), const std::string& params) {
    return Serve(method, Parse(params), kApi);
}

// A handler on its own request, for calling its operations one by one.
struct Handler {
    explicit Handler(const std::string& params = "{}")
        : request(kApi, "test", 1, "admin", Parse(params)), handler(&request, &response) {}
    // The order of these members matters: the handler is constructed from the addresses of the
    // request and the response, so both must be built before it and destroyed after it.
    ORVE::APIRequest request;
    ORVE::APIResponse response;
    ShareMigrationHandler handler;
};

// The list stored on an item in the platform's text form: "orve-acl 1" (with the
// flag word, when set) and one line "KIND ID PERM INHERIT ALLOW" per entry; ""
// when it carries none.
std::string StoredAcl(const std::string& realPath) {
    // The l variant reads the attribute of a symbolic link itself and does not follow it, which
    // lets the walks' tests tell a link from its target. A missing attribute and a list of more
    // than 4096 bytes both come back as empty text.
    char buf[4096];
    ssize_t n = lgetxattr(realPath.c_str(), "user.orve.acl", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

const std::string kHeader = "orve-acl 1";

// Builds one line of the stored text with the newline in front, so that entries can simply be
// added to kHeader. Entry(4, 3001, 0x75, 6, 1) gives "4 3001 0x75 0x6 1". Kind 1 is used with user
// ids and kind 4 with group ids; the last number is 1 for allow and 0 for deny.
std::string Entry(int kind, int id, unsigned perm, int inherit, int allow) {
    char line[64];
    snprintf(line, sizeof line, "\n%d %d 0x%x 0x%x %d", kind, id, perm, inherit, allow);
    return line;
}

// Writes the attribute directly, past the platform's ACL calls, so a test can set up a list while
// faults are armed on those calls. Flag 0 creates the attribute or replaces an existing one.
void WriteAcl(const std::string& systemPath, const std::string& text) {
    ASSERT_EQ(0, setxattr(orve_standin::RealPath(systemPath).c_str(), "user.orve.acl", text.data(), text.size(), 0));
}

// ---- check ----

TEST(MigrationCheck, ReasonsFollowTheOrderOfTheTests) {
    std::string many;  // 200 resolvable users: exactly the most a list may hold
    Json::Value world = World(R"([
      {"name": "migrated", "volume": "/volume1", "acl_mode": true},
      {"name": "locked", "volume": "/volume1", "encrypted": {"password": "pw-locked", "mounted": false}},
      {"name": "opened", "volume": "/volume1", "encrypted": {"password": "pw-opened", "mounted": true}},
      {"name": "flat", "volume": "/volume2"},
      {"name": "service", "volume": "/volume1", "support_acl": false},
      {"name": "remote", "volume": "/volume1"},
      {"name": "remote2", "volume": "/volume1"},
      {"name": "exact", "volume": "/volume1"},
      {"name": "atmax", "volume": "/volume1"},
      {"name": "overmax", "volume": "/volume1"},
      {"name": "plain", "volume": "/volume1"},
      {"name": "nodir", "volume": "/volume1"}
    ])");
    std::string names;
    // Registers u0 to u199 as real accounts, because names that resolve to no account are not
    // counted and could not fill a list.
    for (int i = 0; i < 200; ++i) {
        Json::Value user;
        user["name"] = "u" + std::to_string(i);
        world["users"].append(user);
        names += (i ? "," : "") + user["name"].asString();
    }
    // The indexes follow the array above: 8 is atmax and 9 is overmax. A folder inserted before
    // them would shift both.
    Json::Value& atmax = world["shares"][8];
    Json::Value& overmax = world["shares"][9];
    atmax["privileges"]["rw"] = Json::Value(Json::arrayValue);
    overmax["privileges"]["rw"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 200; ++i) {
        atmax["privileges"]["rw"].append("u" + std::to_string(i));
        overmax["privileges"]["rw"].append("u" + std::to_string(i));
    }
    atmax["privileges"]["ro"].append("nobody-here");  // names no account: not counted
    // The 201st valid name, one more than a list may hold. This single account is what separates
    // overmax, which is refused, from atmax, which passes.
    overmax["privileges"]["ro"].append("ann");
    // A mount point inside "remote", one that is the path of "exact"; "remote2" only
    // shares the prefix of "remote"'s path.
    world["cifs_mounts"] = Parse(R"(["/volume1/remote/far", "/volume1/remote2x", "/volume1/exact"])");
    TestRoot root(world);
    // A folder whose directory the platform cannot read.
    ASSERT_EQ(0, rmdir(root.Real("/volume1/nodir").c_str()));

    // "locked" is asked for twice and reported once. Each refused folder stands under one reason
    // and again in fail_shares, which keeps the order of the request. The path of remote2 begins
    // with the same characters as that of remote but has no mount inside, so it is absent.
    Json::Value body = Call(&ShareMigrationHandler::CheckShareACL,
                            R"({"shares": ["migrated", "locked", "opened", "flat", "service", "remote", "remote2",
                                           "exact", "atmax", "overmax", "plain", "nodir", "gone", "locked"]})");
    EXPECT_EQ(3300, ErrorCode(body));
    EXPECT_EQ(Parse(R"({"migrated_before": ["migrated"], "umount_enc": ["locked"], "not_support": ["flat"],
                        "service_share": ["service"], "cifs_share": ["remote", "exact"], "acl_exceed": ["overmax"],
                        "other": ["nodir", "gone"],
                        "fail_shares": ["migrated", "locked", "flat", "service", "remote", "exact", "overmax",
                                        "nodir", "gone"]})"),
              body["error"]["errors"]);

    // When no folder is refused the reply is a bare success without data. "opened" passes because
    // its encrypted folder is mounted, and atmax because 200 is still allowed.
    EXPECT_EQ(Parse(R"({"success": true})"),
              Call(&ShareMigrationHandler::CheckShareACL, R"({"shares": ["opened", "remote2", "atmax", "plain"]})"));
}

TEST(MigrationCheck, PlatformFailuresRefuseWithOther) {
    // The privilege list is there for a reason: the calls that split and collect names can only be
    // made to fail if there are names to work on.
    TestRoot root(World(R"([{"name": "plain", "volume": "/volume1", "privileges": {"rw": ["ann"]}}])"));
    const struct {
        const char* function;
        int error;
    } faults[] = {{"ORVEShareGet", 0x1000},       {"QARNShareIsEncryptedGet", 0x1000},
                  {"QARNShareIsWinShareGet", 0x1000}, {"ORVEACLAlloc", 0x0100},
                  {"QARNCStrSep", 0x0D00},         {"QARNCSzListAlloc", 0x0100}};
    for (const auto& fault : faults) {
        // An armed fault would otherwise stay in force in the next round and hide which call
        // caused the refusal.
        orve_standin::ClearFaults();
        orve_standin::ArmFault(fault.function, fault.error);
        Json::Value body = Call(&ShareMigrationHandler::CheckShareACL, R"({"shares": ["plain"]})");
        EXPECT_EQ(Parse(R"({"other": ["plain"], "fail_shares": ["plain"]})"), body["error"]["errors"]) << fault.function;
    }
    // A list in force that cannot be read.
    orve_standin::ClearFaults();
    // The folder needs a stored list for this fault to matter, since the rounds above ran on a
    // path that had none.
    WriteAcl("/volume1/plain", kHeader + Entry(4, 3001, 0x75, 6, 1));
    orve_standin::ArmFault("ORVEACLGet", 0x1A00);
    EXPECT_EQ(Parse(R"({"other": ["plain"], "fail_shares": ["plain"]})"),
              Call(&ShareMigrationHandler::CheckShareACL, R"({"shares": ["plain"]})")["error"]["errors"]);
}

TEST(MigrationCheck, CountsOnAPathWithAListOnlyItsEntriesNoAccessAndAdministrators) {
    Json::Value world = World(R"([{"name": "kept", "volume": "/volume1",
                                   "privileges": {"na": ["bob"], "rw": ["ann", "admin", "@administrators"],
                                                  "ro": ["@staff"]}}])");
    TestRoot root(world);
    Handler h;
    EXPECT_EQ(0, h.handler.CountValidName(""));
    // Unknown names are skipped, both users and groups, so two of the four count. CountValidAdmin
    // narrows this further to administrators: admin and @administrators count, while ann and
    // @staff exist but do not.
    EXPECT_EQ(2, h.handler.CountValidName("ann,@staff,ghost,@ghosts"));
    EXPECT_EQ(2, h.handler.CountValidAdmin("ann,admin,@staff,@administrators"));
    std::string list = kHeader;
    // These 198 entries alone are within the limit of 200. The folder is refused because bob's
    // denial and the two administrator names come on top; ann and @staff add no entry on a path
    // that has a list, so they are left out of the sum. The 117 is the 0x75 used elsewhere for
    // reading.
    for (int i = 0; i < 198; ++i) list += Entry(1, 5000 + i, 117, 6, 1);
    WriteAcl("/volume1/kept", list);  // 198 + bob + admin + administrators = 201
    EXPECT_EQ(Parse(R"({"acl_exceed": ["kept"], "fail_shares": ["kept"]})"),
              Call(&ShareMigrationHandler::CheckShareACL, R"({"shares": ["kept"]})")["error"]["errors"]);
}

// ---- parameters ----

TEST(MigrationParameters, WrongValuesAnswerAnErrorAndNeverThrow) {
    TestRoot root(World(R"([{"name": "plain", "volume": "/volume1"}])"));
    const struct {
        void (ShareMigrationHandler::*method)();
        const char* params;
        int code;
    } cases[] = {
        {&ShareMigrationHandler::CheckShareACL, R"({})", 3300},
        {&ShareMigrationHandler::CheckShareACL, R"({"shares": "plain"})", 3300},
        {&ShareMigrationHandler::CheckShareACL, R"({"shares": []})", 3300},
        {&ShareMigrationHandler::CheckShareACL, R"({"shares": ["plain", 7]})", 3300},
        {&ShareMigrationHandler::CheckShareACL, R"({"shares": ["plain\u0000x"]})", 3300},
        {&ShareMigrationHandler::CheckShareACL, R"({"shares": [{"name": "plain"}]})", 3300},
        {&ShareMigrationHandler::MigrateStatus, R"({})", 114},
        {&ShareMigrationHandler::MigrateStatus, R"({"task_id": ""})", 114},
        {&ShareMigrationHandler::MigrateStatus, R"({"task_id": 12})", 3300},
        {&ShareMigrationHandler::MigrateStatus, R"({"task_id": ["a"]})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "Migrate", "shares": ["plain"], "migrate_method": 0})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": 2, "shares": ["plain"], "migrate_method": 0})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "migrate", "migrate_method": 0})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "migrate", "shares": [1], "migrate_method": 0})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "migrate", "shares": ["plain"]})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "migrate", "shares": ["plain"], "migrate_method": "1"})", 3300},
        {&ShareMigrationHandler::MigrateStart, R"({"polling": "suggestion", "shares": {}})", 3300},
        {&ShareMigrationHandler::MigrateStop, R"({"polling": "MIGRATE"})", 3300},
        {&ShareMigrationHandler::MigrateStop, R"({})", 3300},
        {&ShareMigrationHandler::MigrateList, R"({"polling": ["migrate"]})", 3300},
        {&ShareMigrationHandler::MigrateList, R"({"polling": "migrate\u0000"})", 3300},
    };
    for (const auto& c : cases) {
        Json::Value body = Call(c.method, c.params);
        EXPECT_EQ(c.code, ErrorCode(body)) << c.params;
        // Parameter errors carry no details. That is how a caller tells them from the 3300 of
        // CheckShareACL, which lists the refused folders under "errors".
        EXPECT_TRUE(body["error"]["errors"].isNull()) << c.params;
    }
}

TEST(MigrationParameters, PollingWordsAndKinds) {
    TestRoot root;
    // The word must match exactly, case included. The result -1 stands for a missing, unknown or
    // mistyped value alike, so callers need one test for all of them.
    const struct {
        const char* params;
        int kind;
    } cases[] = {{R"({"polling": "migrate"})", 2}, {R"({"polling": "suggestion"})", 1},
                 {R"({"polling": "Migrate"})", -1}, {R"({"polling": ""})", -1},
                 {R"({"polling": 2})", -1},         {R"({})", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.kind, Handler(c.params).handler.CheckPollingParam("polling")) << c.params;
}

// ---- conversion ----

class Conversion : public ::testing::Test {
protected:
    // The privileges are pasted into the world as JSON text, so each test can state its own lists
    // in one line. Users, groups and volumes come from World.
    void Make(const char* privileges) {
        root_.reset(new TestRoot(World(
            (std::string(R"([{"name": "pub", "volume": "/volume1", "privileges": )") + privileges + "}]").c_str())));
    }
    std::string RootAcl() const { return StoredAcl(root_->Real("/volume1/pub")); }
    std::unique_ptr<TestRoot> root_;
};

TEST_F(Conversion, AFreshPathGetsDefaultsRulesThenOneEntryPerValidName) {
    Make(R"({"na": ["bob", "ghost"], "rw": ["@staff", "admin"], "ro": ["ann", "@nogroup"]})");
    // The lines try the matching of folder names: "public" and "pubs" contain "pub" but are other
    // folders, "PUB" matches without regard to case, and the blank line and the rule-less "pub:"
    // are skipped. One rule remains, the denial for staff.
    root_->WriteFile("/usr/orve/etc/private/migrate_share.conf",
                     "public:user:bob:allow:rw\n\nPUB:group:staff:deny:0x20:0\npub:\npubs:user:ann:allow:ro\n");
    Handler h;
    ASSERT_TRUE(h.handler.ConvertShare("pub"));
    // The order is part of the contract: the default entry, then the rule from the file, then the
    // lists in the order no access, read-write, read-only. No access becomes a denial of 0x1FFF,
    // read-write allows 0x7FF and read-only 0x75. ghost and @nogroup resolve to no account and
    // leave no entry.
    EXPECT_EQ(kHeader + Entry(2, 0, 0x7FF, 6, 1) + Entry(4, 3001, 0x20, 0, 0) + Entry(1, 2002, 0x1FFF, 6, 0) +
                  Entry(4, 3001, 0x7FF, 6, 1) + Entry(1, 1024, 0x7FF, 6, 1) + Entry(1, 2001, 0x75, 6, 1),
              RootAcl());
    // Run again (a retry after a failed walk): nothing is added twice.
    const std::string once = RootAcl();
    ASSERT_TRUE(h.handler.ConvertShare("pub"));
    EXPECT_EQ(once, RootAcl());
}

TEST_F(Conversion, TheOldDefaultListIsEmptiedAndConvertedAsFresh) {
    Make(R"({"rw": ["bob"]})");
    const std::string everyone = Entry(8, 77, 0x3FF, 6, 1), guest = Entry(1, 1025, 0x1FFF, 6, 0);
    // The pair is recognized in either order. The id of the kind 8 entry is not compared: 77 here
    // and 0 in a later test are both accepted.
    for (const std::string& old : {kHeader + everyone + guest, kHeader + guest + everyone}) {
        WriteAcl("/volume1/pub", old);
        Handler h;
        ASSERT_TRUE(h.handler.ConvertShare("pub"));
        EXPECT_EQ(kHeader + Entry(2, 0, 0x7FF, 6, 1) + Entry(1, 2002, 0x7FF, 6, 1), RootAcl());
    }
    // A third entry, or one changed field, keeps the list: bob is no administrator, so nothing is added.
    for (const std::string& kept : {kHeader + everyone + guest + Entry(1, 2001, 0x75, 6, 1),
                                    kHeader + Entry(8, 77, 0x3FF, 4, 1) + guest}) {
        WriteAcl("/volume1/pub", kept);
        Handler h;
        ASSERT_TRUE(h.handler.ConvertShare("pub"));
        EXPECT_EQ(kept + Entry(2, 0, 0x7FF, 6, 1), RootAcl());
    }
}

TEST_F(Conversion, OnAPathWithAListThePrivilegesOnlyRestrict) {
    Make(R"({"na": ["bob", "ann"], "rw": ["ann", "admin"], "ro": ["@staff"]})");
    // bob is denied in full already; staff is allowed a little more than read-only,
    // and has an entry that reading-only cuts to nothing.
    WriteAcl("/volume1/pub", kHeader + Entry(1, 2002, 0x1FFF, 6, 0) + Entry(4, 3001, 0x7F, 6, 1) +
                                 Entry(4, 3001, 0x2, 6, 1) + Entry(2, 0, 0x7FF, 6, 1));
    Handler h;
    ASSERT_TRUE(h.handler.ConvertShare("pub"));
    // Reading-only masks the allowed bits: for staff 0x7F and 0x75 leave 0x75, and 0x2 and 0x75
    // leave 0, so the second entry goes. bob's full denial is already there and is not repeated.
    // ann gets a denial from the no-access list, and her read-write privilege adds nothing because
    // she is no administrator. admin is one and gets his entry.
    EXPECT_EQ(kHeader + Entry(1, 2002, 0x1FFF, 6, 0) + Entry(4, 3001, 0x75, 6, 1) + Entry(2, 0, 0x7FF, 6, 1) +
                  Entry(1, 2001, 0x1FFF, 6, 0) + Entry(1, 1024, 0x7FF, 6, 1),
              RootAcl());
}

TEST_F(Conversion, RunTwiceOnAListInForceItGivesTheSameListWithNoEntryTwice) {
    Make(R"({"na": ["bob"], "rw": ["ann", "admin"], "ro": ["ann"]})");
    // ann may write by one entry and read by another: cut to read-only, they are one.
    WriteAcl("/volume1/pub", kHeader + Entry(1, 2001, 0x7FF, 6, 1) + Entry(1, 2002, 0x20, 6, 1) +
                                 Entry(1, 2001, 0x75, 6, 1));
    // ann's 0x7FF is cut to 0x75 and then equals her other entry, so one of the two remains, in
    // the first place. bob's allowed 0x20 is kept and his denial is added behind it. A second run
    // must find each of these entries present and change nothing; a retry after an interrupted
    // migration depends on that.
    const std::string once = kHeader + Entry(1, 2001, 0x75, 6, 1) + Entry(1, 2002, 0x20, 6, 1) +
                             Entry(2, 0, 0x7FF, 6, 1) + Entry(1, 2002, 0x1FFF, 6, 0) + Entry(1, 1024, 0x7FF, 6, 1);
    for (int run = 0; run < 2; ++run) {
        Handler h;
        ASSERT_TRUE(h.handler.ConvertShare("pub"));
        EXPECT_EQ(once, RootAcl()) << "run " << run;
    }
}

TEST_F(Conversion, AFolderInAclModeIsLeftAloneAndARefusedRuleFails) {
    Make(R"({"rw": ["bob"]})");
    // The rule names a user that does not exist. Unlike an unknown name in a privilege list, which
    // is skipped, a bad rule fails the whole conversion.
    root_->WriteFile("/usr/orve/etc/private/migrate_share.conf", "pub:user:nobody:allow:rw\n");
    Handler h;
    EXPECT_FALSE(h.handler.ConvertShare("pub"));
    EXPECT_TRUE(orve_test::SyslogContains("ORVEACLAceFromStr [user:nobody:allow:rw] fail"));
    EXPECT_EQ("", RootAcl());  // nothing written on failure
    // Marking the folder puts it into ACL mode. The next conversion then succeeds without touching
    // the root, although the refused rule is still in the file: a folder already in that mode is
    // left before its rules are read.
    ASSERT_TRUE(h.handler.SetShareStatus("pub"));
    EXPECT_TRUE(h.handler.ConvertShare("pub"));
    EXPECT_EQ("", RootAcl());
    ShareRecord share;
    ASSERT_EQ(0, ORVEShareGet("pub", share.addr()));
    // The mark also empties the privilege lists, so the old rights and the new list are not both
    // in force.
    EXPECT_STREQ("", share->szReadWrite);
    EXPECT_EQ(1, ORVEACLIsApply("/volume1/pub"));
}

TEST_F(Conversion, EntryFailuresAreReported) {
    Make(R"({"rw": ["bob"]})");
    // ORVEUserGet stands last because it is the one whose conversion succeeds and writes a list.
    // The rounds before it fail and start from a root that has not been converted.
    const char* const faults[] = {"ORVEACLAceAlloc", "ORVEACLAceAppend", "ORVEShareDefaultAclGet", "ORVEACLSet",
                                  "ORVEUserGet"};
    for (const char* fault : faults) {
        orve_standin::ClearFaults();
        orve_standin::ArmFault(fault, 0x0100);
        Handler h;
        // A user that cannot be looked up is left out, as one that does not exist.
        EXPECT_EQ(std::string(fault) == "ORVEUserGet", h.handler.ConvertShare("pub")) << fault;
    }
}

TEST_F(Conversion, FailuresOnAListInForceOrARuleLeaveTheRootAsItWas) {
    Make(R"({"rw": ["bob"], "ro": ["@staff"]})");
    root_->WriteFile("/usr/orve/etc/private/migrate_share.conf", "pub:user:ann:allow:ro\n");
    // This is the old default pair, the list a conversion empties before it starts afresh. It
    // shows best whether a failure halfway leaves the emptied state behind: the root must still
    // hold this exact text.
    const std::string old = kHeader + Entry(8, 0, 0x3FF, 6, 1) + Entry(1, 1025, 0x1FFF, 6, 0);
    const struct {
        const char* fault;
        const char* converted;  // null: the conversion fails
    } cases[] = {
        {"ORVEACLGet", nullptr},
        {"ORVEACLAceRemove", nullptr},
        {"ORVEACLAceFromStr", nullptr},
        // A group that cannot be looked up is left out, as one that does not exist.
        {"ORVEGroupGet", "\n2 0 0x7ff 0x6 1\n1 2001 0x75 0x6 1\n1 2002 0x7ff 0x6 1"},
    };
    for (const auto& c : cases) {
        // Written anew in each round, since the last row converts the root and a row added after
        // it would start from the result.
        WriteAcl("/volume1/pub", old);
        orve_standin::ClearFaults();
        orve_standin::ArmFault(c.fault, 0x0100);
        Handler h;
        EXPECT_EQ(c.converted != nullptr, h.handler.ConvertShare("pub")) << c.fault;
        // In the last row the old pair is gone and the list is built as on a fresh path: the
        // default entry, ann from the rule with 0x75 and bob with 0x7FF. @staff is missing because
        // its lookup fails.
        EXPECT_EQ(c.converted ? kHeader + c.converted : old, RootAcl()) << c.fault;
    }
}

TEST_F(Conversion, AFailedMarkLeavesTheFolderWithItsPrivilegeLists) {
    Make(R"({"rw": ["bob"]})");
    // Whichever of these calls fails, the folder has to come out as it went in: bob still in the
    // read-write list and ACL mode off. A half-made mark could leave a folder with neither its old
    // rights nor its new ones.
    for (const char* fault : {"QARNShareIsWinShareSet", "QARNShareACLStatusSet", "QARNShareIsSkipSmbPermSet",
                              "QARNSharePrivListSet", "ORVEShareUpdate", "ORVEShareGet"}) {
        orve_standin::ClearFaults();
        orve_standin::ArmFault(fault, 0x0100);
        Handler h;
        EXPECT_FALSE(h.handler.SetShareStatus("pub")) << fault;
        // Cleared before the check, because the last fault in the list is armed on ORVEShareGet,
        // which the check itself calls.
        orve_standin::ClearFaults();
        ShareRecord share;
        ASSERT_EQ(0, ORVEShareGet("pub", share.addr()));
        EXPECT_STREQ("bob", share->szReadWrite) << fault;
        EXPECT_EQ(0, ORVEACLIsApply("/volume1/pub")) << fault;
    }
}

// ---- the migration task ----

struct Tree {
    // Keeps a reference, so the root has to outlive the helper.
    explicit Tree(const TestRoot& root) : root(root) {}
    // Missing parent directories come with the file, as the deep paths below rely on. The mode is
    // set by chmod afterwards and so does not depend on the umask, which matters to the survey
    // because it judges permissions.
    void File(const std::string& systemPath, mode_t mode = 0644) const {
        root.WriteFile(systemPath, "x");
        chmod(root.Real(systemPath).c_str(), mode);
    }
    void Dir(const std::string& systemPath) const { mkdir(root.Real(systemPath).c_str(), 0755); }
    std::string Acl(const std::string& systemPath) const { return StoredAcl(root.Real(systemPath)); }
    const TestRoot& root;
};

// What a migrated item below the root carries: the flag word and no entries of its own. The
// entries themselves stand on the root of the folder.
const std::string kInherit = "orve-acl 1 flags 0x1";

TEST(MigrationTask, WalksEveryItemBelowTheRootAndNeverLeavesTheFolder) {
    TestRoot root(World(R"([{"name": "docs", "volume": "/volume1", "privileges": {"rw": ["ann"]}},
                           {"name": "other", "volume": "/volume1"}])"));
    Tree t(root);
    t.File("/volume1/docs/a/b/c/deep.txt");
    t.File("/volume1/docs/a/one.txt");
    t.File("/volume1/docs/top.txt");
    t.Dir("/volume1/docs/empty");
    t.File("/volume1/docs/#recycle/old.txt");
    t.File("/volume1/docs/a/#snapshot/s.txt");
    // Differs from the skipped #recycle in one capital letter. The names of the platform's own
    // directories are compared exactly, so this one is an ordinary directory and must be walked.
    t.File("/volume1/docs/#Recycle/walked.txt");
    t.File("/volume1/docs/@eaDir/meta");
    t.File("/volume1/other/outside.txt");
    // Two ways out of the folder, one link to a directory and one to a file. If the walk followed
    // either, items of the folder "other" would get a list.
    symlink(root.Real("/volume1/other").c_str(), root.Real("/volume1/docs/a/link").c_str());
    symlink(root.Real("/volume1/other/outside.txt").c_str(), root.Real("/volume1/docs/filelink").c_str());
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = root.Real("/volume1/docs/a/sock");
    // sun_path is a small fixed array, so the length is tested before the unchecked copy below.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    // Closing the descriptor leaves the socket's entry in the directory, which is what the walk
    // has to meet and skip.
    close(sock);

    Json::Value body = Call(&ShareMigrationHandler::Migrate, R"({"shares": ["docs"], "migrate_method": 0})");
    // Root, converted step, and the directories a, empty and #Recycle at depth 1.
    EXPECT_EQ(Parse(R"({"success": true, "data": {"shares": ["docs"], "share": "docs", "path": "docs/",
                                                    "total": 5, "done": 5}})"),
              body);
    EXPECT_EQ(kHeader + Entry(2, 0, 0x7FF, 6, 1) + Entry(1, 2001, 0x7FF, 6, 1), t.Acl("/volume1/docs"));
    for (const char* item : {"/volume1/docs/a", "/volume1/docs/a/b", "/volume1/docs/a/b/c", "/volume1/docs/a/b/c/deep.txt",
                             "/volume1/docs/a/one.txt", "/volume1/docs/top.txt", "/volume1/docs/empty",
                             "/volume1/docs/#Recycle", "/volume1/docs/#Recycle/walked.txt"})
        EXPECT_EQ(kInherit, t.Acl(item)) << item;
    // The reserved names are skipped with everything below them, and not just directly under the
    // root: #snapshot sits inside a.
    for (const char* item : {"/volume1/docs/#recycle", "/volume1/docs/#recycle/old.txt", "/volume1/docs/a/#snapshot",
                             "/volume1/docs/@eaDir/meta", "/volume1/other", "/volume1/other/outside.txt"})
        EXPECT_EQ("", t.Acl(item)) << item;
    EXPECT_TRUE(orve_test::SyslogContains("[/volume1/docs/a/sock] not dir or regular file. skip migration!"));
    EXPECT_TRUE(orve_test::SyslogContains("[/volume1/docs/a/link] not dir or regular file. skip migration!"));
    ShareRecord share;
    // Reloads the folder from the platform. After a complete migration its read-write list is
    // empty and ACL mode is on, so the rights now come from the list on the root.
    ASSERT_EQ(0, ORVEShareGet("docs", share.addr()));
    EXPECT_STREQ("", share->szReadWrite);
    EXPECT_EQ(1, ORVEACLIsApply("/volume1/docs"));
}

TEST(MigrationTask, EveryAccountKeepsItsRight) {
    Json::Value world = World(R"([{"name": "docs", "volume": "/volume1",
                                   "privileges": {"rw": ["@staff", "admin"], "ro": ["bob"], "na": ["carl"]}}])");
    world["users"].append(Parse(R"({"name": "carl", "uid": 2003, "groups": ["staff"]})"));
    TestRoot root(world);
    Tree(root).File("/volume1/docs/a/x.txt");
    const char* const users[] = {"ann", "bob", "carl", "admin", "guest-less"};
    // Loads the folder anew on each call, since the migration changes its record, and asks the
    // platform for the right of each user in turn.
    auto rights = [&users] {
        ShareRecord share;
        EXPECT_EQ(0, ORVEShareGet("docs", share.addr()));
        std::vector<int> out;
        for (const char* user : users) out.push_back(QARNShareUserRightGet(user, share.get()));
        return out;
    };
    const std::vector<int> before = rights();
    // The expected values show the precedence: ann has 2 (write) through staff, bob 1 (read), and
    // carl 4 (no access) although his group staff may write. The fifth name belongs to no account;
    // its value is not fixed here, merely compared before and after.
    EXPECT_EQ((std::vector<int>{2, 1, 4, 2}), std::vector<int>(before.begin(), before.begin() + 4));
    Call(&ShareMigrationHandler::Migrate, R"({"shares": ["docs"], "migrate_method": 0})");
    ASSERT_EQ(1, ORVEACLIsApply("/volume1/docs"));
    EXPECT_EQ(before, rights());
}

// A migration killed at any moment and started again ends with what one clean
// migration gives: the root's list, every account's right, the items' lists.
TEST(MigrationTask, AMigrationKilledAtAnyMomentIsRetriedWithTheRightsOfOneCleanMigration) {
    // bob stands in the read-write and the read-only list.
    const char kShares[] = R"([{"name": "docs", "volume": "/volume1",
                                "privileges": {"rw": ["ann", "bob", "@staff"], "ro": ["bob", "admin"]}}])";
    const char kParams[] = R"({"shares": ["docs"], "migrate_method": 0})";
    // Every kind of entry in "kinds": an empty and a sparse file, a hard link, a
    // file with an attribute of its own, a pipe and a link out of the folder.
    const char* const kKinds[] = {"empty", "sparse", "hard", "noted", "pipe", "out"};
    auto fill = [](const TestRoot& root) {
        Tree t(root);
        // 30 directories with 40 files each give 1230 items that should inherit, 30 plus 1200. The
        // tree has to be big enough for a kill to land in the middle of the walk.
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 40; ++j) t.File("/volume1/docs/d" + std::to_string(i) + "/f" + std::to_string(j));
        auto real = [&root](const char* kind) { return root.Real(std::string("/volume1/docs/kinds/") + kind); };
        root.WriteFile("/volume1/docs/kinds/empty", "");
        root.WriteFile("/volume1/docs/kinds/noted", "n");
        root.WriteFile("/volume1/other.txt", "outside");
        root.WriteFile("/volume1/docs/kinds/sparse", "s");
        // Extends the file to 1 MiB without writing data, so its block count in the state shows
        // whether something rewrote the contents.
        ASSERT_EQ(0, truncate(real("sparse").c_str(), 1 << 20));
        // The new name shares its inode with d0/f0, so the walk reaches the same stored list twice
        // and must leave it as after one visit.
        ASSERT_EQ(0, link(root.Real("/volume1/docs/d0/f0").c_str(), real("hard").c_str()));
        ASSERT_EQ(0, setxattr(real("noted").c_str(), "user.note", "kept", 4, 0));
        ASSERT_EQ(0, mkfifo(real("pipe").c_str(), 0644));
        ASSERT_EQ(0, symlink(root.Real("/volume1/other.txt").c_str(), real("out").c_str()));
    };
    // Puts all that must survive into one text: the root's list, three rights, the number of
    // inheriting items, a leftover journal and the details of each special item. One comparison
    // then covers them, and a mismatch prints both states.
    auto state = [&kKinds](const TestRoot& root) {
        Tree t(root);
        std::string text = t.Acl("/volume1/docs") + "\nrights";
        ShareRecord share;
        EXPECT_EQ(0, ORVEShareGet("docs", share.addr()));
        for (const char* user : {"ann", "bob", "admin"}) text += " " + std::to_string(QARNShareUserRightGet(user, share.get()));
        int inheriting = 0;
        for (int i = 0; i < 30; ++i) {
            inheriting += t.Acl("/volume1/docs/d" + std::to_string(i)) == kInherit;
            for (int j = 0; j < 40; ++j)
                inheriting += t.Acl("/volume1/docs/d" + std::to_string(i) + "/f" + std::to_string(j)) == kInherit;
        }
        char journal[8];
        // With size 0 the call returns the length of the attribute without copying it, so any
        // result that is not negative means the journal still exists.
        const bool kept = lgetxattr(root.Real("/volume1/docs").c_str(), "user.orve.migration", journal, 0) >= 0;
        text += " inheriting " + std::to_string(inheriting) + (kept ? " journal" : "");
        for (const char* kind : kKinds) {
            const std::string real = root.Real(std::string("/volume1/docs/kinds/") + kind);
            struct stat st;
            EXPECT_EQ(0, lstat(real.c_str(), &st)) << kind;
            text += std::string("\n") + kind + " mode " + std::to_string(st.st_mode) + " size " +
                    std::to_string(st.st_size) + " blocks " + std::to_string(st.st_blocks) + " links " +
                    std::to_string(st.st_nlink) + " " + StoredAcl(real);
        }
        char note[8] = {0};
        // A missing attribute returns -1, which the maximum turns into an empty text and not into
        // a huge length.
        text += " note " + std::string(note, std::max<ssize_t>(0, getxattr(root.Real("/volume1/docs/kinds/noted").c_str(),
                                                                           "user.note", note, sizeof note)));
        return text + " outside " + StoredAcl(root.Real("/volume1/other.txt"));
    };
    std::string clean;
    {
        TestRoot root(World(kShares));
        fill(root);
        Call(&ShareMigrationHandler::Migrate, kParams);
        clean = state(root);
    }
    // bob is in both lists and keeps 2, so read-write wins over read-only; admin stands in the
    // read-only list and has 1. The 1230 are the 30 directories and 1200 files of the tree,
    // without the special items.
    EXPECT_NE(std::string::npos, clean.find("rights 2 2 1 inheriting 1230")) << clean;
    // The pipe and the link keep no list, the attribute stays, nothing outside changes.
    EXPECT_NE(std::string::npos, clean.find(" links 1 \nout mode ")) << clean;
    EXPECT_NE(std::string::npos, clean.find(" links 1  note kept outside ")) << clean;
    // 33188 is octal 100644, a regular file with mode 0644. Size 1 is the single byte that File
    // writes.
    EXPECT_NE(std::string::npos, clean.find("hard mode 33188 size 1 ")) << clean;
    std::vector<int> delays;  // from before the conversion to after the end
    // 0 to 15000 in steps of 750 gives 21 delays, and three long ones follow. Where a kill lands
    // depends on the machine, so the test tries many moments and does not aim at one step.
    for (int micros = 0; micros <= 15000; micros += 750) delays.push_back(micros);
    delays.insert(delays.end(), {25000, 50000, 100000});
    for (int delayMicros : delays) {
        TestRoot root(World(kShares));
        fill(root);
        const pid_t migration = fork();
        if (migration == 0) {
            Call(&ShareMigrationHandler::Migrate, kParams);
            // Ends the child at once, without unwinding or exit handlers, so its copy of the root
            // is not destroyed and gtest does not go on in a second process.
            _exit(0);
        }
        usleep(delayMicros);
        kill(migration, SIGKILL);
        // Reaps the killed process first, so that the retry does not run next to a migration that
        // is still ending.
        waitpid(migration, nullptr, 0);
        // With a long delay the first run may have finished. The retry then finds a folder already
        // migrated, and the state must still equal the clean one.
        Call(&ShareMigrationHandler::Migrate, kParams);
        EXPECT_EQ(clean, state(root)) << "killed after " << delayMicros << " us";
    }
}

TEST(MigrationTask, HomesGivesPersonalWebFoldersTheirOwnListAndOwner) {
    TestRoot root(World(R"([{"name": "homes", "volume": "/volume1"}])"));
    Tree t(root);
    t.File("/volume1/homes/ann/www/index.html");
    t.File("/volume1/homes/ann/Photo/p.jpg");
    t.File("/volume1/homes/ann/blog");  // a file of that name
    t.File("/volume1/homes/ann/docs/www/x.txt");   // depth 3: an ordinary entry
    t.File("/volume1/homes/ann/docs/sub/www/y.txt");  // depth 4: a web folder again
    // The personal directory and the one at depth 3 get different owners, so the checks below can
    // tell whether a web folder takes the owner of its direct parent or that of the home.
    ASSERT_EQ(0, chown(root.Real("/volume1/homes/ann").c_str(), 2001, 100));
    ASSERT_EQ(0, chown(root.Real("/volume1/homes/ann/docs/sub").c_str(), 2002, 100));

    Json::Value body = Call(&ShareMigrationHandler::Migrate, R"({"shares": ["homes"], "migrate_method": 0})");
    EXPECT_EQ(body["data"]["done"], body["data"]["total"]);
    // The same sum as for other folders: two steps for the root and one for its single directory,
    // ann.
    EXPECT_EQ(3, body["data"]["total"].asInt());
    // Both lists have an entry of kind 2 and one of kind 8 and differ in the permission value. www
    // gets 0x75, while Photo and blog get 0x7FF.
    const std::string web75 = kHeader + Entry(2, 0, 0x75, 6, 1) + Entry(8, 0, 0x75, 6, 1);
    const std::string web7ff = kHeader + Entry(2, 0, 0x7FF, 6, 1) + Entry(8, 0, 0x7FF, 6, 1);
    EXPECT_EQ(web75, t.Acl("/volume1/homes/ann/www"));
    EXPECT_EQ(web7ff, t.Acl("/volume1/homes/ann/Photo"));
    EXPECT_EQ(web7ff, t.Acl("/volume1/homes/ann/blog"));
    EXPECT_EQ(web75, t.Acl("/volume1/homes/ann/docs/sub/www"));
    EXPECT_EQ("", t.Acl("/volume1/homes/ann/www/index.html"));  // contents left as they are
    EXPECT_EQ("", t.Acl("/volume1/homes/ann/Photo/p.jpg"));
    EXPECT_EQ(kInherit, t.Acl("/volume1/homes/ann/docs/www"));
    EXPECT_EQ(kInherit, t.Acl("/volume1/homes/ann/docs/www/x.txt"));
    EXPECT_EQ(kInherit, t.Acl("/volume1/homes/ann"));
    struct stat st;
    ASSERT_EQ(0, stat(root.Real("/volume1/homes/ann/www").c_str(), &st));
    EXPECT_EQ(2001u, st.st_uid);
    ASSERT_EQ(0, stat(root.Real("/volume1/homes/ann/docs/sub/www").c_str(), &st));
    // The owner comes from docs/sub, the directory that holds this www, and not from ann's home
    // above it.
    EXPECT_EQ(2002u, st.st_uid);
    ASSERT_EQ(0, stat(root.Real("/volume1/homes/ann/blog").c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);  // files keep their owner
}

TEST(MigrationTask, RootOnlyWebAndRefusedFoldersEndOnTheRightRecord) {
    TestRoot root(World(R"([{"name": "docs", "volume": "/volume1"}, {"name": "Web", "volume": "/volume1"},
                           {"name": "migrated", "volume": "/volume1", "acl_mode": true}])"));
    Tree t(root);
    t.File("/volume1/docs/a/x.txt");
    t.File("/volume1/Web/site/index.html");

    // Root only: one step per folder, the tree keeps what it had.
    Json::Value body = Call(&ShareMigrationHandler::Migrate, R"({"shares": ["docs"], "migrate_method": 1})");
    EXPECT_EQ(Parse(R"({"shares": ["docs"], "share": "docs", "path": "docs/", "total": 1, "done": 1})"), body["data"]);
    EXPECT_EQ("", t.Acl("/volume1/docs/a"));
    EXPECT_NE("", t.Acl("/volume1/docs"));

    // "web" is converted and marked without a walk; it counts as one step. A
    // refused folder is listed once and ends the task on the final record.
    body = Call(&ShareMigrationHandler::Migrate, R"({"shares": ["Web", "migrated"], "migrate_method": 0})");
    // The final record has the totals and the failures but no longer the names of a current folder
    // and path. "migrated" is refused before the counting and adds nothing to the total, which
    // leaves the one step for Web.
    EXPECT_EQ(Parse(R"({"total": 1, "done": 1,
                        "fail": {"migrated_before": ["migrated"], "fail_shares": ["migrated"]}})"),
              body["data"]);
    EXPECT_EQ("", t.Acl("/volume1/Web/site"));
    EXPECT_EQ(1, ORVEACLIsApply("/volume1/Web"));
}

TEST(MigrationTask, FailuresEndOnTheFinalRecord) {
    // One folder with one directory counts three steps. In the row with the fifth ORVEACLSet, docs
    // uses three writes (root, a, x.txt), the root of "more" is the fourth and its b the fifth. So
    // 4 of 6 steps are done: three for docs and one for the converted root of "more". Wrong
    // parameters also end on a final record, with zero steps and an empty "fail".
    const struct {
        const char* params;
        const char* fault;
        int nth;
        const char* data;
    } cases[] = {
        {R"({"shares": ["docs", 3], "migrate_method": 0})", nullptr, 0, R"({"total": 0, "done": 0, "fail": {}})"},
        {R"({"shares": ["docs"]})", nullptr, 0, R"({"total": 0, "done": 0, "fail": {}})"},
        // The second folder's item write fails: it is walked no further and not marked.
        {R"({"shares": ["docs", "more"], "migrate_method": 0})", "ORVEACLSet", 5, R"({"total": 6, "done": 4,
          "fail": {"fail_shares": ["more"]}})"},
        {R"({"shares": ["docs"], "migrate_method": 0})", "ORVEShareUpdate", 0, R"({"total": 3, "done": 3,
          "fail": {"fail_shares": ["docs"]}})"},
        {R"({"shares": ["docs"], "migrate_method": 0})", "ORVEShareDefaultAclGet", 0, R"({"total": 3, "done": 0,
          "fail": {"fail_shares": ["docs"]}})"},
        // Counted, then refused when its turn comes (the third load of the folder).
        {R"({"shares": ["docs"], "migrate_method": 0})", "ORVEShareGet", 3, R"({"total": 3, "done": 0,
          "fail": {"other": ["docs"], "fail_shares": ["docs"]}})"},
    };
    for (const auto& c : cases) {
        TestRoot root(World(R"([{"name": "docs", "volume": "/volume1"}, {"name": "more", "volume": "/volume1"}])"));
        Tree t(root);
        t.File("/volume1/docs/a/x.txt");
        t.File("/volume1/more/b/y.txt");
        if (c.fault) orve_standin::ArmFault(c.fault, 0x1A00, c.nth);
        Json::Value body = Call(&ShareMigrationHandler::Migrate, c.params);
        EXPECT_EQ(Parse(c.data), body["data"]) << c.params;
    }
}

TEST(MigrationTask, DeepTreesHoldFewDescriptors) {
    TestRoot root(World(R"([{"name": "deep", "volume": "/volume1"}])"));
    std::string path = root.Real("/volume1/deep");
    // 300 nested directories against a limit of 128 descriptors: a walk that keeps one open per
    // level would run out less than halfway down. The progress still counts three steps, since
    // directories below the first level do not add to it.
    for (int i = 0; i < 300; ++i) {
        path += "/d";
        ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    }
    ASSERT_EQ(0, close(open((path + "/leaf").c_str(), O_CREAT | O_WRONLY, 0644)));
    struct rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit low = saved;
    // Lowers just the soft limit, so the process may raise it again afterwards. It is restored
    // before the checks, which open files themselves.
    low.rlim_cur = 128;
    setrlimit(RLIMIT_NOFILE, &low);
    Json::Value body = Call(&ShareMigrationHandler::Migrate, R"({"shares": ["deep"], "migrate_method": 0})");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(Parse(R"({"shares": ["deep"], "share": "deep", "path": "deep/", "total": 3, "done": 3})"), body["data"]);
    EXPECT_EQ(kInherit, StoredAcl(path + "/leaf"));
    EXPECT_EQ(kInherit, StoredAcl(path));
}

// ---- the task list and stop ----

void AnswerAndReturn(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    // Leaves a progress record and ends, which gives the list a finished task to skip.
    response->SetSuccess(Parse(R"({"total": 1, "done": 1})"));
}

// Reports one step of two and then stays alive. pause returns after a handled signal, hence the
// loop; the task goes on until it is killed.
void AnswerAndWait(ORVE::APIRequest*, ORVE::APIResponse* response, void*) {
    response->SetSuccess(Parse(R"({"total": 2, "done": 1})"));
    for (;;) pause();
}

// Tests the condition before the deadline, so one that already holds succeeds at once. It then
// polls every 10 ms and gives up after five seconds. The steady clock is not affected by changes
// to the system time.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Background tasks of the group "admin" started as the migration's start does.
class MigrationTaskList : public ::testing::Test {
protected:
    // Every task process has ended and is reaped before the root goes.
    void TearDown() override {
        for (pid_t pid : pids_) {
            // The negative number addresses the whole process group of the task, so processes it
            // has started end with it. Tasks that a test has already stopped are harmless here, as
            // the results are not checked.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts a task and returns its id. The process id is not part of the reply, so it is read
    // from the task manager and remembered for TearDown; a task that cannot be found there is not
    // recorded.
    std::string Start(const char* prefix, ORVE::APIPolling::ChildFunc child) {
        ORVE::APIPolling polling;
        polling.SetRequest(&request_);
        polling.SetGroupAttr("admin");
        // Keeps a task listed after it has ended. The test below needs that, since it asks for the
        // status of a finished one.
        polling.SetRemoveAttr(false);
        polling.SetPrefixAttr(prefix);
        ORVE::APIResponse response;
        EXPECT_TRUE(polling.Start(&response, child, nullptr));
        const std::string id = response.GetBody()["data"]["task_id"].asString();
        std::unique_ptr<VKR::Task> task(VKR::TaskMgr("@administrators").getTask(id));
        if (task && task->getCreatePid() > 0) pids_.push_back(task->getCreatePid());
        return id;
    }

    Json::Value Status(const std::string& id) {
        return Call(&ShareMigrationHandler::MigrateStatus, "{\"task_id\": \"" + id + "\"}");
    }

    TestRoot root_{World("[]")};
    ORVE::APIRequest request_{kApi, "start", 1, "admin", Parse("{}")};
    std::vector<pid_t> pids_;
};

TEST_F(MigrationTaskList, AnswersTheFirstUnfinishedTaskAndStopEndsEveryTaskOfTheKind) {
    // Started and finished first, so the list must pass over an older, completed task to reach the
    // running one.
    const std::string finished = Start("MigrateShare", AnswerAndReturn);
    ASSERT_TRUE(WaitFor([&] { return Status(finished)["data"]["finish"].asBool(); }));
    const std::string running = Start("MigrateShare", AnswerAndWait);
    const std::string survey = Start("MigrateSuggestion", AnswerAndWait);
    // The task writes its record some time after the start, and the exact comparison below would
    // fail on an empty one. The path has "data" twice: the outer one is the status reply, the
    // inner one the task's own record.
    ASSERT_TRUE(WaitFor([&] { return Status(running)["data"]["data"]["done"] == 1; }));

    Json::Value expected = Parse(R"({"success": true, "data": {"success": true, "finish": false,
                                     "data": {"total": 2, "done": 1}, "error": {"code": 0}}})");
    // The id is filed under the name of the group the task belongs to. It is new in each run and
    // so has to be filled in here.
    expected["data"]["admin"] = running;
    EXPECT_EQ(expected, Call(&ShareMigrationHandler::MigrateList, R"({"polling": "migrate"})"));

    // A listed task whose status cannot be read.
    orve_standin::ArmFault("APIPolling::Status", 0x0100);
    EXPECT_EQ(Parse(R"({"success": false, "error": {"code": 117, "errors": 500}})"),
              Call(&ShareMigrationHandler::MigrateList, R"({"polling": "migrate"})"));
    orve_standin::ClearFaults();

    // A successful stop answers nothing; it ends and removes every task of its kind only.
    EXPECT_TRUE(Call(&ShareMigrationHandler::MigrateStop, R"({"polling": "migrate"})").isNull());
    // The ids are unknown after the stop, for the finished task as well as for the running one:
    // stopping also removes the records.
    EXPECT_EQ(117, ErrorCode(Status(running)));
    EXPECT_EQ(117, ErrorCode(Status(finished)));
    EXPECT_EQ(Parse(R"({"success": true})"), Call(&ShareMigrationHandler::MigrateList, R"({"polling": "migrate"})"));
    // The survey has the same group and user and differs in its prefix, which is therefore what
    // separates the two kinds.
    EXPECT_EQ(Json::Value(survey),
              Call(&ShareMigrationHandler::MigrateList, R"({"polling": "suggestion"})")["data"]["admin"]);
    EXPECT_TRUE(Call(&ShareMigrationHandler::MigrateStop, R"({"polling": "suggestion"})").isNull());
    EXPECT_EQ(Parse(R"({"success": true})"),
              Call(&ShareMigrationHandler::MigrateList, R"({"polling": "suggestion"})"));
}

// ---- the survey ----

TEST(MigrationSurvey, SuggestsWhenAnItemHasNotTheExpectedPermissions) {
    TestRoot root(World(R"([{"name": "docs", "volume": "/volume1"}, {"name": "web", "volume": "/volume1"}])"));
    Tree t(root);
    t.File("/volume1/docs/a/x.txt");
    t.File("/volume1/docs/y.txt");
    // 0 means that the plain tree has the expected permissions. The single file with mode 0600
    // added next is enough to turn the answer to 1, however many others pass.
    EXPECT_EQ(Parse(R"({"suggestion": 0})"), Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": ["docs"]})")["data"]);
    t.File("/volume1/docs/a/private.txt", 0600);
    EXPECT_EQ(Parse(R"({"suggestion": 1})"), Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": ["docs"]})")["data"]);
    // Puts the tree back into the passing state, so that the later answers of 1 have a cause of
    // their own.
    chmod(root.Real("/volume1/docs/a/private.txt").c_str(), 0644);

    // A migrated tree passes; an item below the root with entries of its own does not.
    Call(&ShareMigrationHandler::Migrate, R"({"shares": ["docs"], "migrate_method": 0})");
    auto suggestion = [] {
        return Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": ["docs"]})")["data"]["suggestion"].asInt();
    };
    EXPECT_EQ(0, suggestion());
    // Gives an item below the root its own entry in place of the inherit mark, after the same tree
    // has just passed with 0.
    WriteAcl("/volume1/docs/a/x.txt", kHeader + Entry(1, 2001, 0x75, 6, 1));
    EXPECT_EQ(1, suggestion());

    EXPECT_EQ(1, Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": ["web"]})")["data"]["suggestion"].asInt());
    // An empty request and one with a wrong type get the suggestion too and not an error, so a
    // caller cannot read 1 as proof that an item was found.
    EXPECT_EQ(1, Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": []})")["data"]["suggestion"].asInt());
    EXPECT_EQ(1, Call(&ShareMigrationHandler::CheckSuggestion, R"({"shares": [true]})")["data"]["suggestion"].asInt());
}

TEST(MigrationProgress, CountsTheRootsDirectoriesUnlessOnlyTheRootIsConverted) {
    TestRoot root(World(R"([{"name": "docs", "volume": "/volume1"}, {"name": "web", "volume": "/volume1"}])"));
    Tree t(root);
    t.Dir("/volume1/docs/a");
    t.Dir("/volume1/docs/b");
    t.Dir("/volume1/docs/#snapshot");
    t.File("/volume1/docs/c");
    t.Dir("/volume1/web/site");
    symlink(root.Real("/volume1/docs/a").c_str(), root.Real("/volume1/docs/alink").c_str());
    Handler h;
    Json::Value result;
    // docs counts its two fixed steps plus a and b; the file c, #snapshot and the link to a
    // directory add nothing. web has the two steps plus site, which makes 4 + 3.
    EXPECT_EQ(4 + 3, h.handler.CountProgressTotal(Parse(R"(["docs", "web"])"), 0, result));
    // With method 1 each existing folder is one step, whatever it contains. "gone" cannot be
    // loaded and is not counted, so three names give 2.
    EXPECT_EQ(2, h.handler.CountProgressTotal(Parse(R"(["docs", "web", "gone"])"), 1, result));
}

}  // namespace
