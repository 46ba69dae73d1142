// ORVE.Core.Share.Permission through orve-webapi: a table of requests on one
// world (local, domain, directory and system accounts, privilege-list and
// access-control-list folders) against their exact replies, the error maps
// through ORVE_FAULTS, and a set seen from every list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "permission_world.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// The permission world, with trusted domains on when asked.
std::string World(bool trusted) {
    Json::Value world;
    JsonText::FromString(orve_test::kPermissionWorld, world);
    if (trusted) world["domain"]["trusted"] = true;
    return JsonText::ToString(world);
}

class PermissionApi : public ::testing::Test {
protected:
    // A fresh root seeded with the world; the first request seeds it.
    WebapiResult Request(const std::string& method, const std::string& params, bool trusted = false,
                         const Environment& env = {}) {
        std::vector<std::string> args = {"--params", params};
        if (!seeded_) {
            args.push_back("--world");
            args.push_back(scratch_.WriteLocalFile("world.json", World(trusted)));
            seeded_ = true;
        }
        return scratch_.Request("ORVE.Core.Share.Permission", 1, method, args, env);
    }

    static Json::Value Reply(const WebapiResult& result) {
        EXPECT_EQ(0, result.exitStatus) << Describe(result);
        EXPECT_TRUE(result.outIsJson) << Describe(result);
        return result.reply;
    }

    Scratch scratch_;
    bool seeded_ = false;
};

struct ReplyCase {
    bool trusted;
    const char* method;
    const char* params;
    const char* reply;
};

const ReplyCase kReplies[] = {
    {false, "list", R"J({"name": "pub", "user_group_type": "local_user", "with_inherit": true})J",
     R"J({"data":{"items":[{"inherit":"ro","is_admin":true,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"admin"},{"inherit":"rw","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"ann"},{"inherit":"ro","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"bob"},{"inherit":"na","is_admin":false,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"carol"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"dave"},{"inherit":"na","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"émile"}],"total":6},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "local_user", "substr": "A", "limit": 2})J",
     R"J({"data":{"items":[{"is_admin":true,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"admin"},{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"ann"}],"total":4},"success":true})J"},
    {false, "list", R"J({"name": "team", "user_group_type": "local_group", "with_inherit": true})J",
     R"J({"data":{"items":[{"inherit":"-","is_admin":true,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"administrators"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"sales"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"staff"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"users"}],"total":4},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "system", "with_inherit": true})J",
     R"J({"data":{"items":[{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"ftp"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"nobody"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"root"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"webapp"}],"total":4},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "system", "permission_type": "readonly", "substr": "web"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"webapp"},{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"ftp"}],"total":2},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "local_user", "permission_type": "any", "with_inherit": true, "offset": 1, "limit": 2})J",
     R"J({"data":{"items":[{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"ftp"},{"inherit":"ro","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":true,"is_writable":false,"name":"bob"}],"total":5},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "local_user", "permission_type": "any", "offset": 7})J",
     R"J({"data":{"items":[],"total":5},"success":true})J"},
    {false, "list", R"J({"name": "team", "user_group_type": "local_user", "permission_type": "any", "with_inherit": true})J",
     R"J({"data":{"items":[{"inherit":"na","is_admin":false,"is_custom":true,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"carol"},{"inherit":"ro","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"ann"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"ftp"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"bob"}],"total":4},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "local_group", "permission_type": "writable"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"staff"}],"total":1},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "domain_user"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"CORP\\dan"},{"is_admin":true,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"CORP\\eve"},{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"OTHER\\fay"}],"total":3},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "domain_user", "permission_type": "any"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"CORP\\dan"},{"is_admin":true,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"CORP\\eve"}],"total":2},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "domain_group", "permission_type": "writable", "domain": "Sales"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"CORP\\staff"}],"total":1},"success":true})J"},
    {false, "list", R"J({"name": "pub", "user_group_type": "ldap_user", "permission_type": "writable"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"gina@example.org"}],"total":1},"success":true})J"},
    {false, "list", R"J({"name": "team", "user_group_type": "ldap_user", "with_inherit": true})J",
     R"J({"data":{"items":[{"inherit":"ro","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"gina@example.org"},{"inherit":"-","is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":false,"name":"hal@example.org"}],"total":2},"success":true})J"},
    {true, "list", R"J({"name": "pub", "user_group_type": "domain_user", "permission_type": "any", "domain": "corp"})J",
     R"J({"data":{"items":[{"is_admin":false,"is_custom":false,"is_deny":false,"is_readonly":false,"is_writable":true,"name":"CORP\\dan"},{"is_admin":true,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"CORP\\eve"}],"total":2},"success":true})J"},
    {true, "list", R"J({"name": "pub", "user_group_type": "domain_user", "permission_type": "deny"})J",
     R"J({"data":{"items":[{"is_admin":true,"is_custom":false,"is_deny":true,"is_readonly":false,"is_writable":false,"name":"CORP\\eve"}],"total":1},"success":true})J"},
    {false, "list_by_user", R"J({"name": "ann", "user_group_type": "local_user"})J",
     R"J({"data":{"shares":[{"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":false,"is_writable":false,"name":"empty","share_path":"/volume1/empty"},{"inherit":"-","is_aclmode":true,"is_custom":false,"is_deny":false,"is_mask":true,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"photo","share_path":"/volume1/photo"},{"inherit":"rw","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":false,"is_writable":true,"name":"pub","share_path":"/volume1/pub"},{"has_mount_point":true,"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"remote","share_path":"/volume1/remote"},{"inherit":"ro","is_aclmode":true,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":true,"name":"team","share_path":"/volume1/team"},{"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":true,"is_unite_permission":false,"is_writable":true,"name":"usbdisk","share_path":"/volume1/usbdisk"}],"total":6},"success":true})J"},
    {false, "list_by_user", R"J({"name": "Anonymous FTP/WebDAV", "user_group_type": "system", "share_type": ["local"]})J",
     R"J({"data":{"shares":[{"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":false,"is_writable":false,"name":"empty","share_path":"/volume1/empty"},{"inherit":"-","is_aclmode":true,"is_custom":false,"is_deny":false,"is_mask":true,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"photo","share_path":"/volume1/photo"},{"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":true,"is_sync_share":false,"is_unite_permission":false,"is_writable":false,"name":"pub","share_path":"/volume1/pub"},{"has_mount_point":true,"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"remote","share_path":"/volume1/remote"},{"inherit":"-","is_aclmode":true,"is_custom":false,"is_deny":true,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"team","share_path":"/volume1/team"}],"total":5},"success":true})J"},
    {false, "list_by_user", R"J({"name": "CORP\\dan", "user_group_type": "domain_user", "offset": 1, "limit": 2})J",
     R"J({"data":{"shares":[{"inherit":"-","is_aclmode":true,"is_custom":false,"is_deny":false,"is_mask":true,"is_readonly":false,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"photo","share_path":"/volume1/photo"},{"inherit":"rw","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":false,"is_writable":true,"name":"pub","share_path":"/volume1/pub"}],"total":6},"success":true})J"},
    {false, "list_by_user", R"J({"name": "ann", "user_group_type": "local_user", "share_type": "usb"})J",
     R"J({"data":{"shares":[{"inherit":"-","is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":true,"is_unite_permission":false,"is_writable":true,"name":"usbdisk","share_path":"/volume1/usbdisk"}],"total":1},"success":true})J"},
    {false, "list_by_group", R"J({"name": ["staff", "sales"], "user_group_type": "local_group", "substr": "U"})J",
     R"J({"data":{"shares":[{"is_aclmode":false,"is_custom":false,"is_deny":true,"is_mask":false,"is_readonly":false,"is_sync_share":false,"is_unite_permission":false,"is_writable":false,"name":"pub","share_path":"/volume1/pub"},{"is_aclmode":false,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":false,"is_sync_share":true,"is_unite_permission":false,"is_writable":false,"name":"usbdisk","share_path":"/volume1/usbdisk"}],"total":2},"success":true})J"},
    {false, "list_by_group", R"J({"name": "devs@example.org", "user_group_type": "ldap_group", "substr": "team"})J",
     R"J({"data":{"shares":[{"is_aclmode":true,"is_custom":false,"is_deny":false,"is_mask":false,"is_readonly":true,"is_sync_share":false,"is_unite_permission":true,"is_writable":false,"name":"team","share_path":"/volume1/team"}],"total":1},"success":true})J"},
};

TEST(PermissionApiReplies, EachRequestAnswersExactly) {
    for (const ReplyCase& c : kReplies) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        Scratch scratch;
        const std::string world = scratch.WriteLocalFile("world.json", World(c.trusted));
        const WebapiResult result = scratch.Request("ORVE.Core.Share.Permission", 1, c.method,
                                                    {"--world", world, "--params", c.params});
        Json::Value expected;
        ASSERT_TRUE(JsonText::FromString(c.reply, expected));
        EXPECT_EQ(expected, result.reply) << Describe(result);
    }
}

struct FaultCase {
    const char* method;
    const char* params;
    const char* faults;
    const char* reply;
};

TEST_F(PermissionApi, ErrorMapsThroughFaultPoints) {
    const FaultCase cases[] = {
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "QARNUserInfoEnumBySubstr=0xE500",
         R"({"success": false, "error": {"code": 2626}})"},
        {"list", R"({"name": "pub", "user_group_type": "domain_user"})", "ORVEWinsIsDbBuilding=0x1000",
         R"({"success": false, "error": {"code": 2626}})"},
        {"list", R"({"name": "pub", "user_group_type": "local_user"})", "ORVEShareGet=0x1400",
         R"({"success": false, "error": {"code": 402}})"},
        {"list", R"({"name": "team", "user_group_type": "local_user"})", "ORVEShareListAcl=0xD900",
         R"({"success": false, "error": {"code": 3302}})"},
        {"list", R"({"name": "remote", "user_group_type": "local_user"})", "",
         R"({"success": false, "error": {"code": 3325}})"},
        {"list_by_user", R"({"name": "ann", "user_group_type": "local_user"})", "QARNShareEnum=0x1000",
         R"({"success": false, "error": {"code": 3300}})"},
        {"list_by_group", R"({"name": "staff", "user_group_type": "local_group"})", "QARNCSzHashAlloc=0x100",
         R"({"success": false, "error": {"code": 3300}})"},
        {"set", R"({"name": "team", "user_group_type": "local_user", "permissions": {"name": "dave", "is_deny": true}})",
         "ORVEShareSetAcl=0xEF00", R"({"success": false, "error": {"code": 3321}})"},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": {"name": "dave", "is_deny": true}})",
         "ORVEMountVolInfoGet=0x100", R"({"success": false, "error": {"code": 3313}})"},
        {"set", R"({"name": "pub", "user_group_type": "local_user", "permissions": {"name": "dave", "is_deny": true}})",
         "ORVEShareUpdate=0xBE00", R"({"success": false, "error": {"code": 3304}})"},
        {"set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
           "permissions": [{"name": "pub", "is_deny": true}, {"name": "team", "is_deny": true}]})",
         "ORVEShareSetAcl=0xD900", R"({"success": false, "error": {"code": 3302, "errors": {"fail_share": "team"}}})"},
        {"set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
           "permissions": [{"name": "pub", "is_deny": true}, {"name": "team", "is_deny": true}]})",
         "ORVEShareUpdate=0x1200", R"({"success": false, "error": {"code": 3305, "errors": {"fail_share": "pub"}}})"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.faults);
        Json::Value expected;
        ASSERT_TRUE(JsonText::FromString(c.reply, expected));
        EXPECT_EQ(expected, Reply(Request(c.method, c.params, false, {{"ORVE_FAULTS", c.faults}})));
    }
}

// The element of `items` whose "name" is `name`; null when there is none.
Json::Value Named(const Json::Value& items, const char* name) {
    for (const Json::Value& item : items)
        if (item["name"] == name) return item;
    return Json::Value();
}

TEST_F(PermissionApi, SetIsSeenFromEveryList) {
    ASSERT_EQ(Reply(Request("set", R"({"name": "team", "user_group_type": "local_user",
        "permissions": [{"name": "dave", "is_writable": true}, {"name": "bob", "is_readonly": true}]})"))["success"],
              true);
    ASSERT_EQ(Reply(Request("set_by_user_group", R"({"name": "dave", "user_group_type": "local_user",
        "permissions": [{"name": "pub", "is_deny": true}]})"))["success"],
              true);
    const Json::Value items = Reply(Request("list", R"({"name": "team", "user_group_type": "local_user",
        "permission_type": "any"})"))["data"]["items"];
    EXPECT_EQ(Named(items, "dave")["is_writable"], true) << JsonText::ToString(items);
    EXPECT_EQ(Named(items, "bob")["is_readonly"], true) << JsonText::ToString(items);
    const Json::Value shares = Reply(Request("list_by_user", R"({"name": "dave", "user_group_type": "local_user"})"))["data"]["shares"];
    EXPECT_EQ(Named(shares, "team")["is_writable"], true) << JsonText::ToString(shares);
    EXPECT_EQ(Named(shares, "pub")["is_deny"], true) << JsonText::ToString(shares);
    const Json::Value pub = Reply(Request("list", R"({"name": "pub", "user_group_type": "local_user",
        "permission_type": "deny", "substr": "dav"})"));
    EXPECT_EQ(pub["data"]["total"], 1) << JsonText::ToString(pub);
}

}  // namespace
