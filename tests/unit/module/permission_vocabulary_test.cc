// The permission vocabulary: kinds, share-type masks, privilege strings, the
// membership test, permission letters, the internal users with "ftp" and the
// photo folder.
#include <gtest/gtest.h>

#include "json_read.h"
#include "module_test_util.h"
#include "orve_standin.h"
#include "permission_vocabulary.h"
#include "permission_world.h"
#include "platform_holder.h"
#include "share_permission.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

// Copies the entries into strings, so that a comparison checks their number and order too and a
// failure prints them.
std::vector<std::string> Items(PQARNSZLIST list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->nItem; ++i) items.push_back(list->ppszItem[i]);
    return items;
}

// Hands ownership of the new list to the caller; the tests put it straight into an SzList. The
// push takes the list's address, so only the pointer as it stands after the last push may be
// returned.
PQARNSZLIST ListOf(std::initializer_list<const char*> names) {
    PQARNSZLIST list = QARNCSzListAlloc(16);
    for (const char* name : names) QARNCSzListPush(&list, name);
    return list;
}

TEST(PermissionVocabulary, KindsFromWords) {
    // A word must match whole and in its exact case. "Local_Group", the empty string and
    // "local_group " with a trailing blank all fall back to 1, the same kind as "local_user".
    const std::pair<const char*, int> cases[] = {
        {"local_group", 2}, {"domain_user", 3}, {"domain_group", 4}, {"system", 7}, {"ldap_user", 5},
        {"ldap_group", 6},  {"local_user", 1},  {"Local_Group", 1},  {"", 1},       {"local_group ", 1}};
    for (const auto& c : cases) {
        // None of the words yields -1, so a call that left the kind unset would show up.
        int kind = -1;
        SharePermission::FillUsrGrpType(c.first, kind);
        EXPECT_EQ(kind, c.second) << c.first;
    }
    // The group kinds are the even numbers 2, 4 and 6; 7, the kind of "system", is no group
    // although it is the highest.
    for (int kind = 1; kind <= 7; ++kind) EXPECT_EQ(IsPermissionGroupKind(kind), kind == 2 || kind == 4 || kind == 6);
}

TEST(PermissionVocabulary, ShareTypeMasks) {
    // The argument may be one word or an array of words. "usb" with "sata" gives 0x6, an unknown
    // word gives 0x307 like "def" even beside a known one, and an empty array gives 0. An element
    // that is no string, or a string with an embedded NUL, gives -1, while a bare number gives 0.
    const std::pair<const char*, int> cases[] = {
        {R"("all")", 0xF0F},          {R"("def")", 0x307},   {R"("cluster")", 0x800}, {R"("gluster")", 0x8},
        {R"("enc")", 0x100},          {R"("dec")", 0x200},   {R"("nonsense")", 0x307}, {R"("")", 0x307},
        {R"(["usb", "sata"])", 0x6},  {R"([])", 0},          {R"(["local", "x"])", 0x307},
        {R"(["usb", 1])", -1},        {R"(["usb", {}])", -1}, {R"(["us\u0000b"])", -1}, {"7", 0}};
    for (const auto& c : cases) EXPECT_EQ(SharePermission::GetJoinShareType(Parse(c.first)), c.second) << c.first;
}

TEST(PermissionVocabulary, PrivilegeStringsSplitIntoLists) {
    TestRoot root;
    SzList list(QARNCSzListAlloc(8));
    // The comma is the separator; the "@" and the backslash stay part of the name.
    EXPECT_TRUE(SharePermission::SepRight2List("ann,@staff,CORP\\dan", list.addr()));
    EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"ann", "@staff", "CORP\\dan"}));
    // An empty string succeeds and adds nothing. The list still holds the three names from the
    // call before, since a split appends and does not clear first.
    EXPECT_TRUE(SharePermission::SepRight2List("", list.addr()));
    EXPECT_EQ(list->nItem, 3);
    EXPECT_FALSE(SharePermission::SepRight2List(nullptr, list.addr()));
    EXPECT_FALSE(SharePermission::SepRight2List("a", nullptr));

    ORVESHARE share{};
    share.szReadOnly = const_cast<char*>("bob");
    share.szReadWrite = const_cast<char*>("ann,@staff");
    share.szNoAccess = const_cast<char*>("");
    SzList ro(QARNCSzListAlloc(8)), rw(QARNCSzListAlloc(8)), na(QARNCSzListAlloc(8));
    // The output lists go in the order read-only, read-write, no access. "bob" must therefore land
    // in the first one, and the empty no-access string must still count as success.
    EXPECT_TRUE(SharePermission::EnumShareUsrGrp(&share, ro.addr(), rw.addr(), na.addr()));
    EXPECT_EQ(Items(ro.get()), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(Items(rw.get()), (std::vector<std::string>{"ann", "@staff"}));
    EXPECT_EQ(na->nItem, 0);
    EXPECT_FALSE(SharePermission::EnumShareUsrGrp(nullptr, ro.addr(), rw.addr(), na.addr()));

    orve_test::SyslogClear();
    // The read-only string is split first, so the failure is logged with "bob". Two messages are
    // expected, one for the failed split of that string and one for the list as a whole.
    orve_standin::ArmFault("QARNCStrSep", 0x0100);
    EXPECT_FALSE(SharePermission::EnumShareUsrGrp(&share, ro.addr(), rw.addr(), na.addr()));
    EXPECT_TRUE(orve_test::SyslogContains("permission.cc:")) << orve_test::SyslogDump();
    EXPECT_TRUE(orve_test::SyslogContains("QARNCStrSep bob failed[0x0100")) << orve_test::SyslogDump();
    EXPECT_TRUE(orve_test::SyslogContains("failed to seperate string into list[0x0100")) << orve_test::SyslogDump();
}

TEST(PermissionVocabulary, MembershipByKind) {
    TestRoot root;
    SzList groups(ListOf({"@STAFF", "staff"}));
    // For the group kinds 2 and 6 the name is looked up with "@" in front: "staff" finds "@STAFF".
    // For kind 1 it is compared as given, so "staff" finds "STAFF" and "@staff" finds the entry
    // spelled that way. Case is ignored, beyond ASCII too, as the umlaut row shows. Only kind 7
    // turns "anonymous ftp/webdav" into a match for "FTP".
    struct Case {
        int kind;
        const char* name;
        // Points at the wrapper, so the lists declared here must outlive the table.
        SzList* list;
        bool expected;
    };
    SzList upperStaff(ListOf({"STAFF", "@staff"}));
    SzList ftp(ListOf({"FTP"}));
    SzList shown(ListOf({"anonymous ftp/webdav"}));
    SzList unicode(ListOf({"@\u00c4RZTE"}));
    const Case cases[] = {
        {2, "staff", &groups, true},   {2, "staf", &groups, false},
        {1, "staff", &upperStaff, true}, {1, "@staff", &upperStaff, true},
        {2, "STAFF", &upperStaff, true},
        {7, "anonymous ftp/webdav", &ftp, true}, {1, "Anonymous FTP/WebDAV", &ftp, false},
        {1, "Anonymous FTP/WebDAV", &shown, true}, {6, "\u00e4rzte", &unicode, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharePermission::isInPermissionList(c.kind, c.name, c.list->get()), c.expected)
            << c.kind << " " << c.name;
    // A group entry must not grant anything to a user of the same name: "staff" as kind 1 does not
    // match "@staff".
    SzList onlyAt(ListOf({"@staff"}));
    EXPECT_FALSE(SharePermission::isInPermissionList(1, "staff", onlyAt.get()));
    EXPECT_FALSE(SharePermission::isInPermissionList(1, nullptr, onlyAt.get()));
    EXPECT_FALSE(SharePermission::isInPermissionList(1, "staff", nullptr));
    EXPECT_FALSE(SharePermission::isUncodeMatch(nullptr, "a"));
}

TEST(PermissionVocabulary, InheritedLettersFromPrivilegeLists) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    SzHash groups(QARNGroupInfoHashGet("carol", 1, 1));  // staff, sales
    ASSERT_TRUE(groups);
    SzList none(ListOf({}));
    SzList staffRw(ListOf({"ann", "@staff"}));
    SzList salesNa(ListOf({"@Sales"}));
    SzList custom(ListOf({"@staff"}));
    // The four lists stand in the order in which the call takes them. The rows fix the precedence:
    // no access beats read-write, custom beats read-write, read-write beats read-only, and "-"
    // means that no list names one of the groups. No row sets no access against custom.
    struct Case {
        PQARNSZLIST custom, na, rw, ro;
        const char* letter;
    } cases[] = {
        {none.get(), salesNa.get(), staffRw.get(), none.get(), "na"},  // no access wins over read-write
        {custom.get(), none.get(), staffRw.get(), none.get(), "cu"},
        {none.get(), none.get(), staffRw.get(), staffRw.get(), "rw"},
        {none.get(), none.get(), none.get(), staffRw.get(), "ro"},
        {none.get(), none.get(), none.get(), none.get(), "-"},
    };
    for (const auto& c : cases) {
        Json::Value item;
        FillPrivInheritPermission(c.custom, c.na, c.rw, c.ro, groups.get(), item);
        EXPECT_EQ(item["inherit"], c.letter);
    }
    // A group name that cannot be upper-cased ends the test of that list.
    SzList bad(ListOf({"@\xff", "@staff"}));
    // "@staff" would match on its own, so false proves that the test stopped at the entry before
    // it.
    EXPECT_FALSE(IsAnyGroupInHash(bad.get(), groups.get()));
}

TEST(PermissionVocabulary, InheritedLettersFromTheAccessControlList) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    ShareRecord team;
    ASSERT_EQ(ORVEShareGet("team", team.addr()), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"ann", "ro"}, {"carol", "na"}, {"gina@example.org", "ro"}, {"dave", "-"}, {"ftp", "-"}};
    for (const auto& c : cases) {
        // The hash is needed for users who end with "-" as well; a null one fails the test before
        // the letter is asked for.
        SzHash groups(QARNGroupInfoHashGet(c.first, 1, 1));
        ASSERT_TRUE(groups) << c.first;
        Json::Value item;
        FillAclInheritPermission(groups.get(), team.get(), item, "team");
        EXPECT_EQ(item["inherit"], c.second) << c.first;
    }
    // "ann" got "ro" in the table. When the groups cannot be enumerated the letter must drop to
    // "-", not keep some partial result.
    orve_standin::ArmFault("QARNCSzHashEnumKey", 0x0100);
    SzHash groups(QARNGroupInfoHashGet("ann", 1, 1));
    Json::Value item;
    FillAclInheritPermission(groups.get(), team.get(), item, "team");
    EXPECT_EQ(item["inherit"], "-");
}

TEST(PermissionVocabulary, CallbacksRefuseBadArguments) {
    TestRoot root;
    orve_test::SyslogClear();
    SzList list(QARNCSzListAlloc(4));
    // A valid address that holds a null list. It is refused by a different condition than a null
    // address, hence the separate row.
    PQARNSZLIST empty = nullptr;
    QARNUSERINFO user{const_cast<char*>("ann"), 1};
    QARNGROUPINFO group{const_cast<char*>("staff"), 2};
    EXPECT_EQ(PushUserNameCallback(&user, 0, list.addr()), 0);
    EXPECT_EQ(PushGroupNameCallback(&group, 0, list.addr()), 0);
    EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"ann", "staff"}));
    // The four calls run while the table is being filled, so their log lines are all present
    // before the loop looks for the first.
    const struct {
        int result;
        const char* condition;
    } cases[] = {{PushUserNameCallback(nullptr, 0, list.addr()), "__null != pUser"},
                 {PushGroupNameCallback(nullptr, 0, list.addr()), "__null != pGroup"},
                 {PushUserNameCallback(&user, 0, nullptr), "__null != ppslList"},
                 {PushGroupNameCallback(&group, 0, &empty), "NULL != *ppslList"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, -1);
        EXPECT_TRUE(orve_test::SyslogContains(std::string("Invaild Argument (") + c.condition + ")=[0]"))
            << orve_test::SyslogDump();
    }
    // The refusals also leave this error code behind, for callers that look beyond the -1.
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(PermissionVocabulary, InternalUsersWithFtpInFront) {
    TestRoot root(std::string(orve_test::kPermissionWorld));  // internal users nobody, root, webapp
    // The total counts the names that pass the filter, before paging: offset 0 with limit 2 still
    // reports 4. Limit -1 means no limit, while limit 0 gives an empty page with the full total.
    // "ftp" takes the first place, so offset 1 starts at "nobody". The filter "web" keeps "ftp"
    // although the name lacks those letters; "bo" and "admin" drop it.
    struct Case {
        int offset, limit;
        const char* substr;
        int total;
        std::vector<std::string> page;
    } cases[] = {
        {0, 10, "", 4, {"ftp", "nobody", "root", "webapp"}},
        {0, 2, "", 4, {"ftp", "nobody"}},
        {1, 2, "", 4, {"nobody", "root"}},
        {3, -1, "", 4, {"webapp"}},
        {0, 0, "", 4, {}},
        {0, -1, "web", 2, {"ftp", "webapp"}},
        {0, -1, "admin", 0, {}},
        {0, -1, "bo", 1, {"nobody"}},
    };
    for (const auto& c : cases) {
        SzList users(QARNCSzListAlloc(8));
        EXPECT_EQ(EnumInternalUsersWithFtp(c.offset, c.limit, c.substr, users.addr()), c.total)
            << c.offset << " " << c.limit << " " << c.substr;
        EXPECT_EQ(Items(users.get()), c.page) << c.offset << " " << c.limit << " " << c.substr;
    }
    PQARNSZLIST none = nullptr;
    // Failure must be -1, because 0 is a valid total, as for the filter "admin".
    EXPECT_EQ(EnumInternalUsersWithFtp(0, -1, "", &none), -1);
    EXPECT_EQ(EnumInternalUsersWithFtp(0, -1, "", nullptr), -1);
    // When the internal users cannot be read the call fails, and does not answer with "ftp" alone.
    orve_standin::ArmFault("QARNUserInfoEnumInternalUsers", 0x1000);
    SzList users(QARNCSzListAlloc(8));
    EXPECT_EQ(EnumInternalUsersWithFtp(0, -1, "", users.addr()), -1);
}

TEST(PermissionVocabulary, PhotoFolderInAnyCase) {
    TestRoot root(std::string(R"({"packages": {"Lumivault": {"enabled": true}},
      "shares": [{"name": "PhOtO", "volume": "/volume1", "acl_mode": true, "acl_status": 0},
                 {"name": "photos", "volume": "/volume1", "acl_mode": true, "acl_status": 0},
                 {"name": "other", "volume": "/volume2", "acl_mode": true, "acl_status": 0}]})"));
    // The three folders have the same ACL settings, so only the name decides. "photo" finds the
    // folder stored as "PhOtO", and "photos" shows that a common beginning is not enough.
    for (const auto& c : {std::make_pair("photo", true), std::make_pair("photos", false),
                          std::make_pair("other", false)}) {
        ShareRecord share;
        ASSERT_EQ(ORVEShareGet(c.first, share.addr()), 0);
        EXPECT_EQ(IsPhotoShareAclOff(share.get()), c.second) << c.first;
    }
    // A status that cannot be read counts as not off, so the answer turns to false for the folder
    // that gave true in the loop.
    orve_standin::ArmFault("QARNShareACLStatusGet", 0x1000);
    ShareRecord photo;
    ASSERT_EQ(ORVEShareGet("photo", photo.addr()), 0);
    EXPECT_FALSE(IsPhotoShareAclOff(photo.get()));
}

}  // namespace
