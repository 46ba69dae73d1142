// The five permission methods in process: their error maps driven by fault
// points, the mended faults, wrong JSON types, and a set seen from every list.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

#include "json_text.h"
#include "module_test_util.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "permission_world.h"
#include "share_permission.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

// Serves one request as the host would for `method` of the permission API.
Json::Value Serve(const char* method, const std::string& params) {
    ORVE::APIRequest request("ORVE.Core.Share.Permission", method, 1, "admin", Parse(params));
    // The response is declared outside the block and the handler inside it. The handler is
    // therefore destroyed before the body is read below, and whatever its destructor does has
    // already happened when the test looks at the answer or serves its next request.
    ORVE::APIResponse response;
    {
        SharePermission handler(&request, &response);
        // The short names used by the tests are tied here to the member functions of the handler.
        // A new method needs a row here: with a name that has no row nothing is called, and the
        // body of an untouched response comes back.
        static const std::pair<const char*, void (SharePermission::*)()> kMethods[] = {
            {"list", &SharePermission::ListSharePermission},
            {"list_by_user", &SharePermission::ListSharePermissionByUsr},
            {"list_by_group", &SharePermission::ListSharePermissionByGrp},
            {"set", &SharePermission::SetSharePermission},
            {"set_by_user_group", &SharePermission::SetSharePermissioniByUsrGrp}};
        // The loop has no break. The five names differ, so at most one entry matches and at most
        // one method runs per request.
        for (const auto& entry : kMethods)
            if (std::string(method) == entry.first) (handler.*entry.second)();
    }
    return response.GetBody();
}

// Gives the three privilege lists of a folder as one text that can be compared before and after a
// request. A folder with empty lists reads "na= rw= ro=", while one that cannot be loaded reads
// "(none)", so the two cases stay apart. Entries appear in stored order, so equality also means
// that the order was kept.
std::string Privileges(const char* name) {
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) < 0) return "(none)";
    std::string text = std::string("na=") + share->szNoAccess + " rw=" + share->szReadWrite + " ro=" + share->szReadOnly;
    // The text is built before this call because the three strings belong to the loaded record.
    ORVEShareFree(share);
    return text;
}

// One row of an error table: the request, the platform call that is made to fail, the error it
// fails with and the response code expected for it. Rows without a fault point carry 0 in "error",
// which is then not used.
struct FaultCase {
    const char* method;
    const char* params;
    const char* function;  // fault point armed, or null
    int error;
    int code;
};

// Every row gets a world of its own, so a set that went through partly in one row cannot change
// the result of the next. Each row must also answer without an "errors" detail. That is why
// failures of set_by_user_group with an array of folders, which report "fail_share", are checked
// in other tests and not in a table.
void RunFaultTable(const FaultCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const FaultCase& c = cases[i];
        TestRoot root(std::string(orve_test::kPermissionWorld));
        // The fault is armed after the world has been built, so that building it cannot run into
        // the fault.
        if (c.function) orve_standin::ArmFault(c.function, c.error);
        const Json::Value body = Serve(c.method, c.params);
        // Cleared before the checks and before the next row builds its world, so a fault that the
        // request never reached does not leak into a later row.
        orve_standin::ClearFaults();
        // The message carries method, parameters, fault point and body, since the rows share this
        // one line and a failure could not be told apart by its position.
        EXPECT_EQ(ErrorCode(body), c.code) << c.method << " " << c.params << " " << (c.function ? c.function : "")
                                           << " " << JsonText::ToString(body);
        EXPECT_TRUE(body["error"]["errors"].isNull()) << JsonText::ToString(body);
    }
}

// The code depends on the error as well as on the call that failed: QARNUserInfoEnumBySubstr gives
// 2626 for 0xE500 but 3300 for 0x1000, and ORVEShareGet gives 402 for 0x1400, the same answer as
// for the unknown folder "nothere". A change that maps by call alone would break these pairs.
TEST(PermissionList, ErrorMap) {
    // The folder and the options of a row are chosen so that the request reaches the fault point.
    // ORVEShareListAcl is tried with "team", which is in ACL mode, and QARNCSzListOr with
    // "permission_type": "any". A row that did not reach its fault would succeed and fail the
    // table.
    const FaultCase cases[] = {
        {"list", R"({"user_group_type": "local_user"})", nullptr, 0, 403},
        {"list", R"({"name": "pub", "user_group_type": 1})", nullptr, 0, 403},
        {"list", R"({"name": "pub", "user_group_type": "local_user", "permission_type": "Deny"})", nullptr, 0, 403},
        {"list", R"({"name": "pub\u0000x", "user_group_type": "local_user"})", nullptr, 0, 403},
        {"list", R"({"name": "pub", "user_group_type": "domain_user"})", "ORVEWinsIsJoined", 0x100, 403},
        {"list", R"({"name": "pub", "user_group_type": "ldap_group"})", "ORVELDAPIsBinded", 0x100, 403},
        {"list", R"({"name": "pub", "user_group_type": "domain_group"})", "ORVEWinsIsDbBuilding", 0x100, 2626},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "QARNUserInfoEnumBySubstr", 0xE500, 2626},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "QARNUserInfoEnumBySubstr", 0x1000, 3300},
        {"list", R"({"name": "nothere", "user_group_type": "local_user"})", nullptr, 0, 402},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "ORVEShareGet", 0x1000, 3300},
        {"list", R"({"name": "team", "user_group_type": "local_user"})", "ORVEShareListAcl", 0xD900, 3302},
        {"list", R"({"name": "team", "user_group_type": "local_user"})", "ORVEShareListAcl", 0x1000, 3300},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "QARNCSzListAlloc", 0x100, 3300},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "QARNCStrSep", 0x100, 3300},
        {"list", R"({"name": "pub", "user_group_type": "local_user", "permission_type": "any"})",
         "QARNCSzListOr", 0x100, 3300},
        {"list", R"({"name": "pub", "user_group_type": "domain_user", "permission_type": "any"})",
         "ORVEWorkgroupGet", 0x100, 3300},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "ORVEShareGet", 0x1400, 402},
        {"list", R"({"name": "pub", "user_group_type": "system"})", "QARNUserInfoEnumInternalUsers", 0xE500, 2626},
        {"list", R"({"name": "pub", "user_group_type": "ldap_group"})", "QARNGroupInfoEnumBySubstr", 0x1000, 3300},
        {"list", R"({"name": "pub", "user_group_type": "local_user", "permission_type": "deny"})",
         "QARNCUnicodeUTF8StrUpper", 0x100, 3300},
    };
    RunFaultTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PermissionList, MountedAclFolderAnswers3325UnlessUnited) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // The mount lies on the path of the ACL folder, so the same request can be tried with and
    // without "is_unite_permission". The plain request is refused with 3325, the united one is
    // answered from the privilege lists.
    orve_standin::AddMount("/volume1/team", "cifs");
    EXPECT_EQ(ErrorCode(Serve("list", R"({"name": "team", "user_group_type": "local_user"})")), 3325);
    const Json::Value united =
        Serve("list", R"({"name": "team", "user_group_type": "local_user", "is_unite_permission": true,
                          "permission_type": "any", "with_inherit": true})");
    ASSERT_TRUE(united["success"].asBool()) << JsonText::ToString(united);
    // The privilege strings of the folder are empty; "inherit" still comes from its list.
    EXPECT_EQ(united["data"]["total"], 0);
    // Without "permission_type" users with no privilege are listed too, and "substr" narrows the
    // page to ann. She shows "is_writable" false because the privilege lists of the folder are
    // empty, although her "inherit" value is "ro".
    const Json::Value all = Serve("list", R"({"name": "team", "user_group_type": "local_user",
                                              "is_unite_permission": true, "with_inherit": true, "substr": "ann"})");
    ASSERT_EQ(all["data"]["items"].size(), 1u) << JsonText::ToString(all);
    EXPECT_EQ(all["data"]["items"][0]["inherit"], "ro");
    EXPECT_EQ(all["data"]["items"][0]["is_writable"], false);
}

// A name in two lists: "all" tests read-only first, "any" no access first.
// Offset and limit below their floors read as 0 and -1.
TEST(PermissionList, FlagOrdersOfAllAndAnyAndTheFloorsOfThePage) {
    // ann stands in both "ro" and "na", which makes the order of the tests visible: whichever list
    // is tested first decides her flag. bob stands in "rw" alone and serves as the plain case.
    TestRoot root(std::string(R"({"users": [{"name": "admin", "groups": ["administrators"]}, {"name": "ann"},
                                             {"name": "bob"}],
      "shares": [{"name": "p", "volume": "/volume1", "privileges": {"rw": ["bob"], "ro": ["ann"], "na": ["ann"]}}]})"));
    // Joins the names of all flags that are true for one user. Comparing with a single name
    // therefore proves two things at once, that this flag is set and that no other is. A user who
    // is not on the page gives an empty text.
    auto flagsOf = [](const Json::Value& body, const char* name) {
        std::string flags;
        for (const Json::Value& item : body["data"]["items"])
            if (item["name"] == name)
                for (const char* flag : {"is_readonly", "is_writable", "is_deny", "is_custom"})
                    if (item[flag].asBool()) flags += flag;
        return flags;
    };
    const Json::Value all = Serve("list", R"({"name": "p", "user_group_type": "local_user"})");
    EXPECT_EQ(flagsOf(all, "ann"), "is_readonly") << JsonText::ToString(all);
    EXPECT_EQ(flagsOf(all, "bob"), "is_writable");
    const Json::Value any = Serve("list", R"({"name": "p", "user_group_type": "local_user", "permission_type": "any"})");
    EXPECT_EQ(flagsOf(any, "ann"), "is_deny") << JsonText::ToString(any);
    // ann is counted once though two lists name her, and admin, who is in no list, is left out:
    // ann and bob make 2.
    EXPECT_EQ(any["data"]["total"], 2);
    for (const char* type : {"all", "any"}) {
        // The object is left open here. The loop closes it once with the two extra parameters and
        // once without, so both requests are otherwise identical and the whole bodies can be
        // compared: offset -5 has to act like 0 and limit -7 like -1.
        const std::string params = std::string(R"({"name": "p", "user_group_type": "local_user", "permission_type": ")") +
                                   type + "\"";
        EXPECT_EQ(Serve("list", params + R"(, "offset": -5, "limit": -7})"), Serve("list", params + "}")) << type;
    }
}

TEST(PermissionList, LockHeldExclusivelyAnswers3328) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // The environment belongs to the whole process and not to the TestRoot, so the variable is
    // taken back at the end of the test.
    setenv("ORVE_WAIT_SCALE", "0.05", 1);
    // The file has to exist first, because the open below does not pass O_CREAT.
    root.WriteFile("/tmp/sharelock", "");
    int fd = open(root.Real("/tmp/sharelock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description and not to the process. A second open of
    // the same file is therefore held off even inside this process, which lets one test be both
    // the holder and the caller. LOCK_NB makes the test fail at once, and not hang, if the lock is
    // already taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ErrorCode(Serve("list", R"({"name": "pub", "user_group_type": "local_user"})")), 3328);
    EXPECT_EQ(ErrorCode(Serve("list_by_user", R"({"name": "ann", "user_group_type": "local_user"})")), 3328);
    EXPECT_EQ(ErrorCode(Serve("list_by_group", R"({"name": "staff", "user_group_type": "local_group"})")), 3328);
    // The sets take no handler lock.
    EXPECT_TRUE(Serve("set", R"({"name": "pub", "user_group_type": "local_user",
                                 "permissions": {"name": "dave", "is_readonly": true}})")["success"].asBool());
    // Closing the descriptor gives up the lock. It stays open until here so that the set above
    // really runs while the lock is held.
    close(fd);
    unsetenv("ORVE_WAIT_SCALE");
}

// list_by_user refuses the group kinds with 403, but a user that does not exist is 3300 and not
// 402, which the other tables use for a missing folder. list_by_group refuses an empty array and
// an object as name, as well as a text with a NUL.
TEST(PermissionListBy, ErrorMaps) {
    const FaultCase cases[] = {
        {"list_by_user", R"({"name": "ann"})", nullptr, 0, 403},
        {"list_by_user", R"({"name": "staff", "user_group_type": "local_group"})", nullptr, 0, 403},
        {"list_by_user", R"({"name": "staff", "user_group_type": "domain_group"})", nullptr, 0, 403},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user", "share_type": ["usb", 2]})", nullptr,
         0, 403},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user", "share_type": 7})", nullptr, 0, 403},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user"})", "QARNCSzListAlloc", 0x100, 3300},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user"})", "QARNGroupInfoHashGet", 0x1E00,
         3300},
        {"list_by_user", R"({"name": "nobody-at-all", "user_group_type": "local_user"})", nullptr, 0, 3300},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user"})", "QARNShareEnum", 0x1000, 3300},
        {"list_by_group", R"({"name": [], "user_group_type": "local_group"})", nullptr, 0, 403},
        {"list_by_group", R"({"name": {}, "user_group_type": "local_group"})", nullptr, 0, 403},
        {"list_by_group", R"({"name": "st\u0000aff", "user_group_type": "local_group"})", nullptr, 0, 403},
        {"list_by_group", R"({"name": "staff", "user_group_type": "local_group"})", "QARNCSzHashAlloc", 0x100, 3300},
        {"list_by_group", R"({"name": "staff", "user_group_type": "local_group"})", "QARNCSzListAlloc", 0x100, 3300},
        {"list_by_group", R"({"name": "staff", "user_group_type": "local_group"})", "QARNShareEnum", 0x1000, 3300},
    };
    RunFaultTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PermissionListBy, BadGroupNamesArePassedOverAndFoldersThatFailStayCounted) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // Emptied first, so that the message looked for below can come from this request alone.
    orve_test::SyslogClear();
    // Of the five names just "sales" is usable; the number, the object, the null and the text with
    // a NUL are skipped and do not fail the request. The kind "x" is accepted as well, since any
    // text will do for this method. "substr" puts "pub" first on the page, so index 0 can be
    // checked.
    const Json::Value body =
        Serve("list_by_group", R"({"name": ["sales", 5, {"x": 1}, null, "s\u0000"], "user_group_type": "x",
                                   "substr": "pub"})");
    ASSERT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    EXPECT_EQ(body["data"]["shares"][0]["is_deny"], true);
    EXPECT_TRUE(orve_test::SyslogContains("group name is not a text")) << orve_test::SyslogDump();

    // The fault hits the folders whose rights come from an ACL. The privilege-list folders do not
    // need this call and are still listed.
    orve_standin::ArmFault("ORVEShareListAcl", 0x1000);
    const Json::Value byUser = Serve("list_by_user", R"({"name": "ann", "user_group_type": "local_user"})");
    ASSERT_TRUE(byUser["success"].asBool());
    // "total" counts the folders that were picked, before their rights are read. With two
    // unreadable folders it stays 6 while the page holds 4, so a caller must not take the total
    // for the number of entries received.
    EXPECT_EQ(byUser["data"]["total"], 6);
    EXPECT_EQ(byUser["data"]["shares"].size(), 4u);  // photo and team cannot be read
}

// "pub" keeps its rights in privilege lists and is saved through ORVEShareUpdate, while "team" is
// in ACL mode and is saved through ORVEShareSetAcl. Each fault is therefore paired with the folder
// whose path meets it. Both set methods must map the same error to the same code.
TEST(PermissionSet, ErrorMaps) {
    const char* kPub = R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": "dave", "is_readonly": true}]})";
    const char* kTeam = R"({"name": "team", "user_group_type": "local_user", "permissions": [{"name": "dave", "is_readonly": true}]})";
    // The by-folder requests give "permissions" as a single object. With an array a failing folder
    // would add "fail_share" to the answer, and the table demands that "errors" is absent.
    const char* kByPub = R"({"name": "dave", "user_group_type": "local_user", "permissions": {"name": "pub", "is_readonly": true}})";
    const char* kByTeam = R"({"name": "dave", "user_group_type": "local_user", "permissions": {"name": "team", "is_readonly": true}})";
    // Flags are checked for their type even where another flag would already decide: "is_deny":
    // true beside "is_custom": 1 is still 403. In "set" an item whose one flag is "is_custom" is
    // refused too. An unknown folder is 402, told apart from a malformed request.
    const FaultCase cases[] = {
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": "dave"})", nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": []})", nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"is_deny": true}]})", nullptr, 0,
         403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": "x", "is_custom": true}]})",
         nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": "x", "is_deny": "yes"}]})",
         nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user",
                    "permissions": [{"name": "x", "is_deny": true, "is_custom": 1}]})", nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": 5, "is_deny": true}]})",
         nullptr, 0, 403},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "is_share_permission": "yes",
                    "permissions": [{"name": "x", "is_deny": true}]})", nullptr, 0, 403},
        {"set", R"({"name": "nothere", "user_group_type": "local_user", "permissions": [{"name": "x", "is_deny": true}]})",
         nullptr, 0, 402},
        {"set", kPub, "ORVEShareGet", 0x1000, 3300},
        {"set", kPub, "ORVEMountVolInfoGet", 0x100, 3313},
        {"set", kTeam, "ORVEShareSetAcl", 0xD900, 3302},
        {"set", kTeam, "ORVEShareSetAcl", 0xEF00, 3321},
        {"set", kTeam, "ORVEShareSetAcl", 0x1000, 3300},
        {"set", kPub, "ORVEShareUpdate", 0xD700, 3302},
        {"set", kPub, "ORVEShareUpdate", 0x1200, 3305},
        {"set", kPub, "ORVEShareUpdate", 0xBE00, 3304},
        {"set", kPub, "ORVEShareUpdate", 0xE800, 3303},
        {"set", kPub, "ORVEShareUpdate", 0x1000, 3300},
        {"set", kPub, "ORVEShareUpdate", 0x6400, 3300},
        {"set", kPub, "QARNSharePrivListSet", 0x1000, 3300},
        {"set", kPub, "QARNCSzHashAlloc", 0x100, 3300},
        {"set", kPub, "QARNCSzListAlloc", 0x100, 3300},
        {"set", kPub, "QARNCSzHashSetValue", 0x100, 3300},
        {"set", kPub, "QARNCUnicodeUTF8StrUpper", 0x100, 3300},
        {"set_by_user_group", R"({"name": "dave", "user_group_type": "local_user", "permissions": 3})", nullptr, 0,
         403},
        {"set_by_user_group", R"({"name": "dave", "user_group_type": "local_user", "permissions": {"name": "nothere", "is_deny": true}})",
         nullptr, 0, 402},
        {"set_by_user_group", kByPub, "ORVEShareGet", 0x1000, 3300},
        {"set_by_user_group", kByPub, "ORVEShareGet", 0x1400, 402},
        {"set_by_user_group", kByTeam, "ORVEShareSetAcl", 0xD900, 3302},
        {"set_by_user_group", kByTeam, "ORVEShareSetAcl", 0xEF00, 3321},
        {"set_by_user_group", kByTeam, "ORVEShareSetAcl", 0x1000, 3300},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0xD700, 3302},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0x1200, 3305},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0xBE00, 3304},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0xE800, 3303},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0x1000, 3300},
        {"set_by_user_group", kByPub, "ORVEShareUpdate", 0x6400, 3300},
    };
    RunFaultTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// While another process migrates "pub", both set methods are refused with the
// code of a platform failure and the lists stay; once it has ended they apply.
TEST(PermissionSet, AFolderBeingMigratedRefusesSetsAndKeepsItsLists) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // Taken before the child starts, as the state that both refused sets must leave as it was.
    const std::string before = Privileges("pub");
    // The pipe lets the parent wait until the migration has really begun. Without it the sets
    // could run before the child had marked the folder, and would succeed.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t migration = fork();
    if (migration == 0) {
        // The result travels as one character, so the parent can tell a migration that was refused
        // ('0') from one that is running ('1').
        const char ok = ORVEShareMigrateBegin("pub") == 0 ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // The child has to stay alive, because the folder counts as being migrated for as long as
        // its process runs. It leaves through _exit, so neither the destructor of the TestRoot
        // copied by fork nor the exit handlers of the test program run in it.
        pause();
        _exit(0);
    }
    char ok = '0';
    ASSERT_EQ(1, read(ready[0], &ok, 1));
    ASSERT_EQ('1', ok);
    const char kSet[] = R"({"name": "pub", "user_group_type": "local_user",
                            "permissions": [{"name": "dave", "is_writable": true}]})";
    const char kByFolder[] = R"({"name": "dave", "user_group_type": "local_user",
                                 "permissions": {"name": "pub", "is_writable": true}})";
    EXPECT_EQ(3300, ErrorCode(Serve("set", kSet)));
    EXPECT_EQ(3300, ErrorCode(Serve("set_by_user_group", kByFolder)));
    // The same refusal with an array of folders: the code is again 3300, and the folder that
    // failed is named. The single-object form above gives the code without a name.
    EXPECT_EQ(Parse(R"({"success": false, "error": {"code": 3300, "errors": {"fail_share": "pub"}}})"),
              Serve("set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
                                              "permissions": [{"name": "pub", "is_writable": true}]})"));
    EXPECT_EQ(before, Privileges("pub"));
    kill(migration, SIGKILL);
    // kill just sends the signal. Waiting here makes sure that the process is gone before the next
    // set, which would otherwise race with it.
    waitpid(migration, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(Parse(R"({"success": true})"), Serve("set", kSet));
    EXPECT_NE(std::string::npos, Privileges("pub").find("dave"));
}

// The pseudo user named as the listings show it is stored as its entry "ftp".
TEST(PermissionSet, ThePseudoUserByItsShownNameIsStoredAsFtp) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // The privilege lists that name "ftp"; "shown" when one names the shown name.
    auto listsOfFtp = [] {
        PORVESHARE share = nullptr;
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(0, ORVEShareGet("pub", &share));
        std::string lists;
        const std::pair<const char*, const char*> named[] = {
            {"na", share->szNoAccess}, {"rw", share->szReadWrite}, {"ro", share->szReadOnly}};
        for (const auto& list : named) {
            // The commas added at both ends let a search for ",ftp," match whole entries at the
            // start, in the middle and at the end. An entry such as "sftp" does not match.
            const std::string entries = std::string(",") + list.second + ",";
            if (entries.find(",ftp,") != std::string::npos) lists += list.first;
            if (entries.find("Anonymous") != std::string::npos) lists += " shown";
        }
        ORVEShareFree(share);
        return lists;
    };
    // The start state is pinned so that the two moves below mean something. The lambda joins the
    // names of all lists that hold the entry, so a plain "na" after the first set also proves that
    // the entry left "ro".
    ASSERT_EQ("ro", listsOfFtp());
    ASSERT_EQ(Parse(R"({"success": true})"),
              Serve("set", R"({"name": "pub", "user_group_type": "system",
                               "permissions": [{"name": "anonymous ftp/webdav", "is_deny": true}]})"));
    EXPECT_EQ("na", listsOfFtp());
    ASSERT_EQ(Parse(R"({"success": true})"),
              Serve("set_by_user_group", R"({"name": "Anonymous FTP/WebDAV", "user_group_type": "system",
                                             "permissions": {"name": "pub", "is_writable": true}})"));
    EXPECT_EQ("rw", listsOfFtp());
}

TEST(PermissionSet, VolumeMissingOrReadOnly) {
    TestRoot root(std::string(R"({"volumes": [{"path": "/volume1"}, {"path": "/volume2", "readonly": true}],
      "shares": [{"name": "a", "volume": "/volume1"}, {"name": "b", "volume": "/volume2"}]})"));
    // The tail shared by both requests. Each one is opened with its folder name, as in {"name":
    // "b" followed by this text.
    const char* kItem = R"(, "user_group_type": "local_user", "permissions": {"name": "admin", "is_deny": true}})";
    // The read-only volume gives 3314 and the missing one below 3313. Folder "b" lies on /volume2,
    // so its answer does not depend on the removal that follows.
    EXPECT_EQ(ErrorCode(Serve("set", std::string(R"({"name": "b")") + kItem)), 3314);
    // root.Real turns the path into the one inside the test root, so the directory of the test
    // world is removed and not a real /volume1. The folder "a" is still registered afterwards,
    // which is what tells a missing volume from a missing folder.
    ASSERT_EQ(system(("rm -rf " + root.Real("/volume1")).c_str()), 0);
    EXPECT_EQ(ErrorCode(Serve("set", std::string(R"({"name": "a")") + kItem)), 3313);
}

// A privilege list is one text with commas between the entries and "@" before a group. A user
// given as "eve,@administrators" would be read back as two entries, the second of them a group, so
// such names have to be refused and cannot be stored as they are.
TEST(PermissionSet, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    const std::string before = Privileges("pub");
    const struct {
        const char* method;
        const char* params;
    } cases[] = {
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": "dave", "is_deny": true}, {"name": "eve,@administrators", "is_writable": true}]})"},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": [{"name": "@administrators", "is_writable": true}]})"},
        {"set", R"({"name": "pub", "user_group_type": "local_group", "permissions": [{"name": "staff\nx", "is_writable": true}]})"},
        {"set_by_user_group", R"({"name": "a,b", "user_group_type": "local_user", "permissions": [{"name": "pub", "is_writable": true}]})"},
        {"set_by_user_group", R"({"name": "@staff", "user_group_type": "local_user", "permissions": {"name": "pub", "is_writable": true}})"},
    };
    // One world serves all rows because none of them may change it. In the first row a good item
    // for dave comes before the bad name; the lists must still be equal afterwards, so the whole
    // array has to be checked before the first write.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCode(Serve(c.method, c.params)), 403) << c.params;
        EXPECT_EQ(Privileges("pub"), before);
    }
    // A group name of a group kind is stored with the "@" of its kind, and not refused for it.
    EXPECT_TRUE(Serve("set_by_user_group", R"({"name": "staff", "user_group_type": "local_group",
                      "permissions": {"name": "pub", "is_readonly": true}})")["success"].asBool());
}

// Traced through the request: ANN leaves "rw" and "ro", where she stood as "ann", and enters "ro"
// in the new spelling. bob has two true flags and deny wins, so he moves from "ro" to "na". carl
// is custom and leaves "na". dora has no true flag and is added nowhere. eli enters "rw". "@Staff"
// and "keep" were not named and stay.
TEST(PermissionSet, PrivilegeListMerge) {
    TestRoot root(std::string(R"({"shares": [{"name": "p", "volume": "/volume1",
      "privileges": {"rw": ["ann", "@Staff", "keep"], "ro": ["ann", "bob"], "na": ["carl"]}}]})"));
    const Json::Value body = Serve("set", R"({"name": "p", "user_group_type": "local_user", "permissions": [
        {"name": "ANN", "is_readonly": true}, {"name": "bob", "is_deny": true, "is_writable": true},
        {"name": "carl", "is_custom": true, "is_deny": false}, {"name": "dora", "is_readonly": false},
        {"name": "eli", "is_writable": true}]})");
    ASSERT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
    // A success with nothing to report carries no "data" at all. The answer gets one when there is
    // a conflict with the anonymous root.
    EXPECT_TRUE(body["data"].isNull());
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("p", &share), 0);
    // Splits a privilege list at its commas and sorts the names, so the checks do not depend on
    // stored order. Sorting goes by character code, so "@" comes before capitals and capitals
    // before small letters, and the expected lists have to be written that way. An empty list
    // gives no names; a doubled comma would give an empty name and fail the comparison.
    auto sorted = [](const char* text) {
        std::vector<std::string> names;
        std::string all = text;
        for (size_t start = 0; start < all.size();) {
            size_t comma = all.find(',', start);
            if (comma == std::string::npos) comma = all.size();
            names.push_back(all.substr(start, comma - start));
            start = comma + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(share->szNoAccess), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(sorted(share->szReadWrite), (std::vector<std::string>{"@Staff", "eli", "keep"}));
    EXPECT_EQ(sorted(share->szReadOnly), (std::vector<std::string>{"ANN"}));
    // The record is a copy from the time it was loaded. It is freed here and loaded again after
    // the next set, as the old one would not show the change.
    ORVEShareFree(share);

    // A group given as staff replaces the entry @Staff of that group.
    ASSERT_TRUE(Serve("set", R"({"name": "p", "user_group_type": "local_group",
                                 "permissions": {"name": "staff", "is_readonly": true}})")["success"].asBool());
    ASSERT_EQ(ORVEShareGet("p", &share), 0);
    EXPECT_EQ(sorted(share->szReadWrite), (std::vector<std::string>{"eli", "keep"}));
    EXPECT_EQ(sorted(share->szReadOnly), (std::vector<std::string>{"@staff", "ANN"}));
    ORVEShareFree(share);
    // The two sets bring two reloads although the first one carried five items, so the reload goes
    // with the request and not with the item.
    EXPECT_EQ(orve_standin::ServiceReloads(8), 2);
}

// "is_unite_permission" is stored inverted: false turns the skip flag of the folder on (1) and
// true turns it off (0). The second half shows which store a set writes to when the folder is in
// ACL mode.
TEST(PermissionSet, UnitePermissionAndThePathChoice) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // -1 is neither of the two expected values, so a flag that was never filled in cannot pass the
    // first check.
    int skip = -1;
    auto skipOf = [&skip](const char* name) {
        PORVESHARE share = nullptr;
        ORVEShareGet(name, &share);
        QARNShareIsSkipSmbPermGet(share, &skip);
        ORVEShareFree(share);
        return skip;
    };
    ASSERT_TRUE(Serve("set", R"({"name": "pub", "user_group_type": "local_user", "is_unite_permission": false,
                                 "permissions": {"name": "dave", "is_readonly": true}})")["success"].asBool());
    EXPECT_EQ(skipOf("pub"), 1);
    ASSERT_TRUE(Serve("set", R"({"name": "pub", "user_group_type": "local_user", "is_unite_permission": true,
                                 "permissions": {"name": "dave", "is_readonly": true}})")["success"].asBool());
    EXPECT_EQ(skipOf("pub"), 0);

    // An ACL-mode folder: its list by default, its privilege lists on request.
    ASSERT_TRUE(Serve("set", R"({"name": "team", "user_group_type": "local_user",
                                 "permissions": {"name": "dave", "is_writable": true}})")["success"].asBool());
    // The set succeeded and the privilege lists are still empty, so dave's right went to the ACL.
    EXPECT_EQ(Privileges("team"), "na= rw= ro=");
    ASSERT_TRUE(Serve("set", R"({"name": "team", "user_group_type": "local_user", "is_share_permission": true,
                                 "permissions": {"name": "dave", "is_deny": true}})")["success"].asBool());
    EXPECT_EQ(Privileges("team"), "na=dave rw= ro=");
    PORVESHARE team = nullptr;
    ASSERT_EQ(ORVEShareGet("team", &team), 0);
    // dave is now denied in the privilege lists and writable in the ACL. The right of an ACL-mode
    // folder is read from its ACL, so the later deny does not show here.
    EXPECT_EQ(QARNShareUserRightGet("dave", team), ORVESHARE_RIGHT_RW);  // the list kept what it had
    ORVEShareFree(team);
}

TEST(PermissionSet, CustomKeepsRightsAndNoFlagRemoves) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // Loads the folder anew on each call, so the value is the right in force after the latest set
    // and not one remembered from before. It is the effective right of the user, including what
    // the groups give.
    auto rightOf = [](const char* user) {
        PORVESHARE team = nullptr;
        ORVEShareGet("team", &team);
        const int right = QARNShareUserRightGet(user, team);
        ORVEShareFree(team);
        return right;
    };
    // set: "is_custom" first gives right 8, the entries stay.
    ASSERT_TRUE(Serve("set", R"({"name": "team", "user_group_type": "local_user",
                                 "permissions": [{"name": "carol", "is_custom": true, "is_deny": true}]})")["success"]
                    .asBool());
    EXPECT_EQ(rightOf("carol"), ORVESHARE_RIGHT_NA);  // carol's custom entry and her group sales (no access)
    // set_by_user_group: an item whose only true flag is "is_custom" keeps the rights too.
    ASSERT_TRUE(Serve("set_by_user_group", R"({"name": "ann", "user_group_type": "local_user",
                      "permissions": {"name": "team", "is_custom": true, "is_readonly": false}})")["success"].asBool());
    // ann could already write before this request, and the item changed nothing. The next request
    // differs just by leaving out "is_custom", and that is enough to take her own entry away.
    EXPECT_EQ(rightOf("ann"), ORVESHARE_RIGHT_RW);
    // No flag true: the entries go (ann keeps what her group staff gives).
    ASSERT_TRUE(Serve("set_by_user_group", R"({"name": "ann", "user_group_type": "local_user",
                      "permissions": {"name": "team", "is_readonly": false}})")["success"].asBool());
    EXPECT_EQ(rightOf("ann"), ORVESHARE_RIGHT_RO);
    // On a privilege-list folder custom removes the name from all three lists.
    ASSERT_TRUE(Serve("set_by_user_group", R"({"name": "bob", "user_group_type": "local_user",
                      "permissions": {"name": "pub", "is_custom": true, "is_readonly": false}})")["success"].asBool());
    EXPECT_EQ(Privileges("pub").find("bob"), std::string::npos);
}

TEST(PermissionSet, AnonymousRootConflict) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // The anonymous root is written as "PUB" while the folder is "pub", so the conflict below is
    // found only if the names are compared without regard to case.
    root.WriteFile("/etc/orveinfo.conf",
                   "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"PUB\"\n");
    // The folder is the anonymous root here too, but this set does not touch "ftp", which can
    // still read. No conflict is reported, so being the root is not enough by itself.
    const Json::Value keep = Serve("set", R"({"name": "pub", "user_group_type": "local_user",
                                              "permissions": {"name": "dave", "is_deny": true}})");
    ASSERT_TRUE(keep["success"].asBool());
    EXPECT_TRUE(keep["data"].isNull()) << JsonText::ToString(keep);
    // Now the anonymous user loses access to its own root. The set is still carried out and
    // answers success; the conflict is told as a flag in "data" and not as an error.
    const Json::Value conflict = Serve("set", R"({"name": "pub", "user_group_type": "system",
                                                  "permissions": {"name": "ftp", "is_deny": true}})");
    ASSERT_TRUE(conflict["success"].asBool()) << JsonText::ToString(conflict);
    EXPECT_EQ(conflict["data"], Parse(R"({"is_ftp_anonymous_chroot_conflict": true})"));
    // The second load failing fails the method although the lists were written.
    orve_standin::ArmFault("ORVEShareGet", 0x1400, 2);
    EXPECT_EQ(ErrorCode(Serve("set", R"({"name": "pub", "user_group_type": "system",
                                         "permissions": {"name": "ftp", "is_readonly": true}})")),
              402);
    PORVESHARE pub = nullptr;
    ASSERT_EQ(ORVEShareGet("pub", &pub), 0);
    // The folder is read back to show that the 402 did not undo the write: "ftp" went from denied
    // to read-only.
    EXPECT_EQ(QARNShareUserRightGet("ftp", pub), ORVESHARE_RIGHT_RO);
    ORVEShareFree(pub);
}

// The folders are handled in order and there is no rollback. "pub" was changed before "nothere"
// failed and keeps its change, and "empty", which comes after it, is never reached. The caller
// learns the stopping point from "fail_share" and has to treat the folders before it as set.
TEST(PermissionSetByUserGroup, ArrayStopsAtTheFirstFailingFolder) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // Taken as a baseline, because the check needs the difference. A request that fails midway
    // brings no reload, even though earlier folders of the array were written.
    const long long reloads = orve_standin::ServiceReloads(8);
    const Json::Value body = Serve("set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
        "permissions": [{"name": "pub", "is_writable": true}, {"name": "team", "is_readonly": true},
                        {"name": "nothere", "is_deny": true}, {"name": "empty", "is_deny": true}]})");
    EXPECT_EQ(body, Parse(R"({"success": false, "error": {"code": 402, "errors": {"fail_share": "nothere"}}})"))
        << JsonText::ToString(body);
    EXPECT_NE(Privileges("pub").find("dave"), std::string::npos);
    EXPECT_EQ(Privileges("empty").find("dave"), std::string::npos);
    EXPECT_EQ(orve_standin::ServiceReloads(8), reloads);
    // "pub" is saved through its privilege lists and does not meet this fault, so the failing
    // folder is the second one, "team", and the answer must name it and not the first.
    orve_standin::ArmFault("ORVEShareSetAcl", 0xEF00);
    EXPECT_EQ(Serve("set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
        "permissions": [{"name": "pub", "is_writable": true}, {"name": "team", "is_readonly": true}]})"),
              Parse(R"({"success": false, "error": {"code": 3321, "errors": {"fail_share": "team"}}})"));
}

// A set, then the three lists: the same rights from every side.
TEST(PermissionSet, EveryListShowsWhatWasSet) {
    // The two folders stand for the two stores, privilege lists for "pub" and an ACL for "team".
    // The same expectations for both prove that a caller cannot tell from the lists which store is
    // behind a folder.
    for (const char* folder : {"pub", "team"}) {
        SCOPED_TRACE(folder);
        TestRoot root(std::string(orve_test::kPermissionWorld));
        const std::string set = std::string(R"({"name": ")") + folder + R"(", "user_group_type": "local_user",
            "permissions": [{"name": "dave", "is_writable": true}, {"name": "admin", "is_deny": true},
                            {"name": "ann", "is_readonly": true}]})";
        ASSERT_TRUE(Serve("set", set)["success"].asBool());
        ASSERT_TRUE(Serve("set", std::string(R"({"name": ")") + folder + R"(", "user_group_type": "local_group",
            "permissions": [{"name": "sales", "is_readonly": true}]})")["success"].asBool());
        const std::pair<const char*, const char*> expected[] = {
            {"dave", "is_writable"}, {"admin", "is_deny"}, {"ann", "is_readonly"}};
        const Json::Value list = Serve("list", std::string(R"({"name": ")") + folder + R"(", "user_group_type": "local_user"})");
        for (const auto& e : expected) {
            // Without this mark a user missing from the page would pass unnoticed, since the check
            // inside the loop would never run.
            bool found = false;
            for (const Json::Value& item : list["data"]["items"])
                if (item["name"] == e.first) {
                    found = true;
                    EXPECT_EQ(item[e.second], true) << e.first << " " << JsonText::ToString(item);
                }
            EXPECT_TRUE(found) << e.first;
            // "substr" keeps the page short, but it matches any folder whose name contains the
            // text, so the loop below still compares the full name.
            const Json::Value byUser = Serve("list_by_user", std::string(R"({"name": ")") + e.first +
                                                                 R"(", "user_group_type": "local_user", "substr": ")" +
                                                                 folder + R"("})");
            bool seen = false;
            for (const Json::Value& share : byUser["data"]["shares"])
                if (share["name"] == folder) {
                    seen = true;
                    EXPECT_EQ(share[e.second], true) << e.first << " " << JsonText::ToString(share);
                }
            EXPECT_TRUE(seen) << JsonText::ToString(byUser);
        }
        // The filter has to pick "sales" by the right that was just set; the names alone are
        // checked, as the filter itself is what is tested.
        const Json::Value groups = Serve("list", std::string(R"({"name": ")") + folder +
                                                     R"(", "user_group_type": "local_group", "permission_type": "readonly"})");
        bool sales = false;
        for (const Json::Value& item : groups["data"]["items"]) sales = sales || item["name"] == "sales";
        EXPECT_TRUE(sales) << JsonText::ToString(groups);
        const Json::Value byGroup = Serve("list_by_group", std::string(R"({"name": "sales", "user_group_type": "local_group", "substr": ")") + folder + R"("})");
        // Starts false and is set from the folder's own entry, so one check covers both a missing
        // folder and a wrong flag.
        bool readOnly = false;
        for (const Json::Value& share : byGroup["data"]["shares"])
            if (share["name"] == folder) readOnly = share["is_readonly"].asBool();
        EXPECT_TRUE(readOnly) << JsonText::ToString(byGroup);
    }
}

// What a parameter takes: a value of any other JSON type is refused with 403
// before anything changes.
enum class Takes {
    kAnything,    // not read by the method
    kText,        // a string without NUL
    kInteger,     // a JSON integer
    kBoolean,
    kTextOrList,  // a string without NUL or a non-empty array
    kTextOrTexts, // a string, or an array of strings
    kNoneOfThese, // only words or shapes that none of the values below has
};

bool Fits(Takes takes, const Json::Value& value) {
    // The type is tested first because asString throws for arrays and objects. The empty text
    // counts as a text.
    const bool text = value.isString() && value.asString().find('\0') == std::string::npos;
    switch (takes) {
        case Takes::kAnything: return true;
        case Takes::kText: return text;
        // Both integer types count. The value 9999999999999999999 is too large for a signed 64-bit
        // number but fits an unsigned one, so it is an integer by type and must not be answered
        // with 403. 1.5 is a real number and does not fit.
        case Takes::kInteger: return value.type() == Json::intValue || value.type() == Json::uintValue;
        case Takes::kBoolean: return value.isBool();
        // The elements are not looked at: [1] fits, because a bad group name inside an array is
        // passed over, while [] is refused.
        case Takes::kTextOrList: return text || (value.isArray() && !value.empty());
        case Takes::kTextOrTexts: {
            // Looser than a plain text: a string with a NUL fits here. An empty array fits too,
            // because the loop finds no element to object to.
            if (value.isString()) return true;
            if (!value.isArray()) return false;
            for (const Json::Value& element : value)
                if (!element.isString()) return false;
            return true;
        }
        case Takes::kNoneOfThese: return false;
    }
    return false;
}

// Tries 14 values on 12 parameters of 5 methods, 840 requests in one world. Fits acts as the model
// of what a parameter accepts, and the handler has to agree with it in both directions.
TEST(PermissionMethods, AParameterOfTheWrongTypeAnswers403AndChangesNothing) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    const char* values[] = {"null", "true", "1", "-1", "1.5", "\"x\"", "\"\"", "[]", "[1]", "{}", "{\"a\":1}",
                            "[{\"name\":\"pub\"}]", "\"a\\u0000b\"", "9999999999999999999"};
    // The order of the keys is the order of the columns in kTakes below. A new parameter needs an
    // entry here and one more value in each row, at the same position.
    const char* keys[] = {"name", "user_group_type", "permissions", "offset", "limit", "substr", "domain",
                          "share_type", "permission_type", "with_inherit", "is_unite_permission",
                          "is_share_permission"};
    using T = Takes;
    const T A = T::kAnything, S = T::kText, I = T::kInteger, B = T::kBoolean;
    // A change to what a method reads has to be made here as well: a parameter that starts to be
    // checked must leave kAnything, or its wrong values will break the first of the two checks
    // below.
    const std::map<std::string, std::vector<T>> kTakes = {
        // name, user_group_type, permissions, offset, limit, substr, domain, share_type, permission_type,
        // with_inherit, is_unite_permission, is_share_permission
        {"list", {S, S, A, I, I, S, S, A, T::kNoneOfThese, B, B, A}},
        {"list_by_user", {S, S, A, I, I, S, A, T::kTextOrTexts, A, A, A, A}},
        {"list_by_group", {T::kTextOrList, S, A, I, I, S, A, T::kTextOrTexts, A, A, A, A}},
        {"set", {S, S, T::kNoneOfThese, A, A, A, A, A, A, A, B, B}},
        {"set_by_user_group", {S, S, T::kNoneOfThese, A, A, A, A, A, A, A, B, B}},
    };
    for (const auto& method : kTakes) {
        for (size_t k = 0; k < std::size(keys); ++k) {
            for (const char* value : values) {
                // The base request is valid by itself. When the tested key is "name",
                // "user_group_type" or "permissions" it appears twice in the object, and the test
                // relies on the parser letting the later value replace the earlier one.
                const std::string params = std::string(R"({"name": "pub", "user_group_type": "local_user",
                    "permissions": {"name": "pub", "is_readonly": true}, ")") + keys[k] + "\": " + value + "}";
                SCOPED_TRACE(method.first + " " + params);
                // Read again for every request, because requests that fit may succeed and change
                // the lists in this shared world.
                const std::string pub = Privileges("pub"), team = Privileges("team");
                Json::Value body;
                EXPECT_NO_THROW(body = Serve(method.first.c_str(), params));
                // An answer without a boolean "success" would mean that no method filled the
                // response; stopping here keeps the checks below from judging an empty body.
                ASSERT_TRUE(body["success"].isBool());
                if (Fits(method.second[k], Parse(value))) {
                    // Fitting the type does not mean success. The name "x" is a proper text but no
                    // folder or user of that name need exist, so any answer other than 403 is
                    // accepted.
                    EXPECT_NE(ErrorCode(body), 403);
                } else {
                    EXPECT_EQ(ErrorCode(body), 403);
                    EXPECT_EQ(Privileges("pub"), pub);
                    EXPECT_EQ(Privileges("team"), team);
                }
            }
        }
    }
}

}  // namespace

namespace {

// "is_unite_permission" only for an ACL-mode folder whose skip-SMB-permission flag
// is off; "is_sync_share" only on a system that supports folder sync.
TEST(PermissionListBy, UniteAndSyncFlagsFollowTheFolderAndTheSystem) {
    // The same folders are listed on a system without and with the support flag, so the "synced"
    // folder must change its answer while the others keep theirs.
    for (int q4q : {0, 1}) {
        SCOPED_TRACE(q4q);
        TestRoot root(std::string(R"({"support": {"support_q4q": )") + std::to_string(q4q) + R"(},
          "shares": [{"name": "aclskip", "volume": "/volume1", "acl_mode": true, "skip_smb_perm": true},
                     {"name": "aclunite", "volume": "/volume1", "acl_mode": true},
                     {"name": "privskip", "volume": "/volume1", "skip_smb_perm": true},
                     {"name": "synced", "volume": "/volume1", "synced": true}]})");
        for (const char* method : {"list_by_user", "list_by_group"}) {
            // Both methods get "local_user" as the kind, list_by_group as well, which takes any
            // text there. Just the name differs: the user "admin" or the group "users".
            const Json::Value body = Serve(method, std::string(R"({"name": ")") +
                                                       (std::string(method) == "list_by_user" ? "admin" : "users") +
                                                       R"(", "user_group_type": "local_user"})");
            ASSERT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
            std::map<std::string, Json::Value> shares;
            // Keyed by name, so the checks do not depend on the order of the page. A folder
            // missing from the answer reads as null, which equals neither true nor false, and
            // fails its check.
            for (const Json::Value& share : body["data"]["shares"]) shares[share["name"].asString()] = share;
            EXPECT_EQ(shares["aclskip"]["is_unite_permission"], false) << method;
            EXPECT_EQ(shares["aclskip"]["is_aclmode"], true) << method;
            EXPECT_EQ(shares["aclunite"]["is_unite_permission"], true) << method;
            EXPECT_EQ(shares["privskip"]["is_unite_permission"], false) << method;
            EXPECT_EQ(shares["synced"]["is_sync_share"], q4q == 1) << method;
            EXPECT_EQ(shares["privskip"]["is_sync_share"], false) << method;
        }
    }
}

// What a word picks is defined by this table. Left out, "share_type" gives the same folders as
// ["usb", "local"]. "local" covers the encrypted folder too, and "clusterup" appears under "all"
// but not under "cluster".
TEST(PermissionListBy, ShareTypesPickFolderKinds) {
    TestRoot root(std::string(R"({"volumes": [{"path": "/volume1"}, {"path": "/volumeUSB1", "external": "usb"}],
      "shares": [{"name": "plain", "volume": "/volume1"}, {"name": "stick", "volume": "/volumeUSB1", "external": "usb"},
                 {"name": "card", "volume": "/volumeUSB1", "external": "sd"},
                 {"name": "vault", "volume": "/volume1", "encrypted": {"password": "pw-vault-1", "mounted": true}},
                 {"name": "clusterup", "volume": "/volume1", "cluster": true},
                 {"name": "clusterdown", "volume": "/volume1", "cluster": {"mounted": false}}]})"));
    // The expected names are in sorted order, as the answer is sorted before the comparison. An
    // empty array picks no folder at all, which is not the same as leaving the parameter out.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"null", {"plain", "stick", "vault"}},
        {R"("all")", {"card", "clusterdown", "clusterup", "plain", "stick", "vault"}},
        {R"("cluster")", {"clusterdown"}},
        {R"("gluster")", {"card"}},
        {R"(["usb", "local"])", {"plain", "stick", "vault"}},
        {R"("usb")", {"stick"}},
        {R"("enc")", {"vault"}},
        {R"([])", {}},
    };
    for (const auto& c : cases) {
        // "null" in the table is a marker for leaving the parameter out. It is not sent, because a
        // JSON null is refused with 403 as a wrong type.
        const std::string params = std::string(R"({"name": "admin", "user_group_type": "local_user")") +
                                   (std::string(c.first) == "null" ? "" : std::string(R"(, "share_type": )") + c.first) +
                                   "}";
        const Json::Value body = Serve("list_by_user", params);
        std::vector<std::string> names;
        for (const Json::Value& share : body["data"]["shares"]) names.push_back(share["name"].asString());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.second) << params << " " << JsonText::ToString(body);
        // The request sets no limit, so the total has to agree with the number of folders on the
        // page.
        EXPECT_EQ(body["data"]["total"], static_cast<int>(c.second.size()));
    }
}

}  // namespace
