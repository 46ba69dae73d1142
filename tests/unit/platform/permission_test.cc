// The permission calls of the stand-in platform: access-control lists kept on
// the real files, the one classification of rights, accounts (local, domain,
// directory, internal, the pseudo user "ftp"), the folder permission calls, the
// volume and mount-table answers, and the string list and hash calls they use.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "orve_user.h"
#include "orve_volume.h"
#include "permission_world.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

// Copies the names out so that whole lists can be compared and printed. A null entry becomes
// "(null)", because a std::string must not be built from a null pointer.
std::vector<std::string> Items(PQARNSZLIST list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->nItem; ++i) items.push_back(list->ppszItem[i] ? list->ppszItem[i] : "(null)");
    return items;
}

// Owns one string list for the length of a scope. Calls get &list, since adding names may replace
// the list, and the destructor then releases whatever the pointer holds last.
struct List {
    PQARNSZLIST list = QARNCSzListAlloc(8);
    ~List() { QARNCSzListFree(list); }
    std::vector<std::string> items() const { return Items(list); }
};

// Reads a folder's record and releases it at the end of the scope. Two objects of the same name
// hold separate records, which the tests use to compare a changed record with the stored one. A
// failed read is reported with the name and leaves record null.
struct Share {
    PORVESHARE record = nullptr;
    explicit Share(const char* name) { EXPECT_EQ(ORVEShareGet(name, &record), 0) << name; }
    ~Share() { ORVEShareFree(record); }
};

// Reads the attribute directly, past the platform calls, to check the form on the disk. The value
// has no terminator, so the size sets the length. A missing attribute, and one larger than 4096
// bytes, both give "(none)".
std::string Attribute(const TestRoot& root, const std::string& systemPath) {
    char text[4096];
    ssize_t size = getxattr(root.Real(systemPath).c_str(), "user.orve.acl", text, sizeof(text));
    return size < 0 ? std::string("(none)") : std::string(text, static_cast<size_t>(size));
}

// ---- access-control lists on the files ----

TEST(AclStore, ListRoundTripsThroughTheFileAttribute) {
    TestRoot root;
    PORVE_ACL acl = ORVEACLAlloc(0);
    ASSERT_NE(acl, nullptr);
    // The fields are kind, id, permission, inherit, allow and next. In the stored text the first
    // entry becomes "4 100 0x7ff 0x6 1": the kind and id in decimal, the two masks in lower-case
    // hexadecimal.
    const ORVE_ACE entries[] = {{ORVE_ACL_ID_GROUP, 100, 0x7FF, 6, 1, nullptr},
                                {ORVE_ACL_ID_USER, 1025, 0x1FFF, 0x7, 0, nullptr},
                                {ORVE_ACL_ID_EVERYONE, -1, 0x75, 6, 1, nullptr}};
    for (const auto& entry : entries) {
        PORVE_ACE ace = ORVEACLAceAlloc();
        ASSERT_NE(ace, nullptr);
        *ace = entry;
        // After a successful append the list owns the entry, so only the list is released below.
        ASSERT_EQ(ORVEACLAceAppend(acl, ace), 0);
    }
    ASSERT_EQ(ORVEACLSet("/volume1/public", -1, acl), 0);
    ORVEACLFree(acl);
    // A header line, then one line for each entry in the order of appending, with no newline at
    // the end.
    EXPECT_EQ(Attribute(root, "/volume1/public"), "orve-acl 1\n4 100 0x7ff 0x6 1\n1 1025 0x1fff 0x7 0\n8 -1 0x75 0x6 1");

    PORVE_ACL back = nullptr;
    // A doubled slash and a trailing slash must lead to the same file.
    ASSERT_EQ(ORVEACLGet("/volume1//public/", -1, 1, &back), 0);
    ASSERT_EQ(back->aceCount, 3);
    int i = 0;
    for (PORVE_ACE ace = back->pFirst; ace; ace = ace->pNext, ++i) {
        EXPECT_EQ(ace->idType, entries[i].idType);
        EXPECT_EQ(ace->id, entries[i].id);
        EXPECT_EQ(ace->permission, entries[i].permission);
        EXPECT_EQ(ace->inherit, entries[i].inherit);
        EXPECT_EQ(ace->isAllow, entries[i].isAllow);
    }
    // The last entry must end the chain, since walks over the list stop at null.
    EXPECT_EQ(back->pLast->pNext, nullptr);
    ORVEACLFree(back);
}

TEST(AclStore, MissingAndMalformedLists) {
    TestRoot root;
    PORVE_ACL acl = nullptr;
    ASSERT_EQ(ORVEACLGet("/volume1/public", -1, 1, &acl), 0);  // no list of its own: empty
    EXPECT_EQ(acl->aceCount, 0);
    ORVEACLFree(acl);

    // In order: no header, an unknown kind 3, an allow field that is neither 0 nor 1, an entry cut
    // short, a space after the last field, an empty line between entries, and a letter stuck to
    // the last field.
    for (const char* bad : {"garbage", "orve-acl 1\n3 1 0x1 0x6 1", "orve-acl 1\n1 1 0x1 0x6 2", "orve-acl 1\n1 x",
                            "orve-acl 1\n1 1 0x1 0x6 1 ", "orve-acl 1\n1 1 0x1 0x6 1\n\n1 2 0x1 0x6 1",
                            "orve-acl 1\n1 1 0x1 0x6 1x"}) {
        ASSERT_EQ(setxattr(root.Real("/volume1/public").c_str(), "user.orve.acl", bad, strlen(bad), 0), 0);
        // An impossible pointer goes in, so the check below proves that a failed read sets the
        // result to null rather than leaving it alone.
        acl = reinterpret_cast<PORVE_ACL>(0x1);
        EXPECT_LT(ORVEACLGet("/volume1/public", -1, 1, &acl), 0) << bad;
        EXPECT_EQ(acl, nullptr);
        EXPECT_EQ(QARNCErrGet(), 0xD900) << bad;
    }
    // A file that is not there gives the same error as a malformed list; a null path is an error
    // of the argument and has its own.
    EXPECT_LT(ORVEACLGet("/volume1/nothere", -1, 1, &acl), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    EXPECT_LT(ORVEACLGet(nullptr, -1, 1, &acl), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(AclStore, EntriesWrittenByHandReadAsTheWrittenForm) {
    TestRoot root;
    // Upper-case hexadecimal, signs, wider spacing, a ten-digit id, and a last newline.
    const char text[] = "orve-acl 1\n4  +100 0X7FF 0x6 1\n1 2147483647 0x1FFF 7 0\n8 -1 0x75 0x6 1\n";
    // strlen leaves out the terminator, so the attribute ends with the newline the test is about.
    ASSERT_EQ(setxattr(root.Real("/volume1/public").c_str(), "user.orve.acl", text, strlen(text), 0), 0);
    // The values the text must give: "+100" reads as 100, "0X7FF" as 0x7FF, and a bare "7" as 7.
    // 2147483647 is the largest id a signed 32-bit number can hold.
    const ORVE_ACE entries[] = {{ORVE_ACL_ID_GROUP, 100, 0x7FF, 6, 1, nullptr},
                                {ORVE_ACL_ID_USER, 2147483647, 0x1FFF, 7, 0, nullptr},
                                {ORVE_ACL_ID_EVERYONE, -1, 0x75, 6, 1, nullptr}};
    PORVE_ACL acl = nullptr;
    ASSERT_EQ(ORVEACLGet("/volume1/public", -1, 1, &acl), 0);
    ASSERT_EQ(acl->aceCount, 3);
    int i = 0;
    for (PORVE_ACE ace = acl->pFirst; ace; ace = ace->pNext, ++i) {
        EXPECT_EQ(ace->idType, entries[i].idType) << i;
        EXPECT_EQ(ace->id, entries[i].id) << i;
        EXPECT_EQ(ace->permission, entries[i].permission) << i;
        EXPECT_EQ(ace->inherit, entries[i].inherit) << i;
        EXPECT_EQ(ace->isAllow, entries[i].isAllow) << i;
    }
    ORVEACLFree(acl);
}

TEST(AclStore, AppendStopsAtTheMaximumAndRefusesUnknownKinds) {
    TestRoot root;
    PORVE_ACL acl = ORVEACLAlloc(0);
    // Asked from the platform and not written down here, so the test follows the limit if it
    // changes.
    const int most = ORVEACLGetMaxACECount();
    ASSERT_GT(most, 0);
    for (int i = 0; i < most; ++i) {
        PORVE_ACE ace = ORVEACLAceAlloc();
        ace->idType = ORVE_ACL_ID_USER;
        ace->id = i;
        ASSERT_EQ(ORVEACLAceAppend(acl, ace), 0);
    }
    PORVE_ACE extra = ORVEACLAceAlloc();
    extra->idType = ORVE_ACL_ID_USER;
    // A refused append does not take the entry. The test still owns it, tries it again below with
    // another kind, and releases it itself.
    EXPECT_LT(ORVEACLAceAppend(acl, extra), 0);
    EXPECT_EQ(QARNCErrGet(), 0xEF00);
    extra->idType = static_cast<ORVE_ACL_ID_TYPE>(3);
    EXPECT_LT(ORVEACLAceAppend(acl, extra), 0);
    // The list is still full here, yet the error is the one for a bad argument: the kind is
    // checked before the room.
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    ORVEACLAceFree(extra);
    EXPECT_EQ(acl->aceCount, most);
    ORVEACLFree(acl);
}

TEST(AclStore, FreesReleaseWhenTheirFaultFires) {
    TestRoot root;
    // Counts are compared with this starting value, so objects left alive by something else do not
    // disturb the test.
    const long long live = orve_standin::LiveAclObjects();
    // The two faults carry different codes so that the error read after each release tells which
    // of them fired.
    orve_standin::ArmFault("ORVEACLFree", 0x100);
    orve_standin::ArmFault("ORVEACLAceFree", 0x200);
    PORVE_ACL acl = ORVEACLAlloc(0);
    PORVE_ACE ace = ORVEACLAceAlloc();
    ace->idType = ORVE_ACL_ID_USER;
    ASSERT_EQ(ORVEACLAceAppend(acl, ace), 0);
    PORVE_ACE alone = ORVEACLAceAlloc();
    ASSERT_TRUE(alone);
    // The list, the entry inside it and the entry on its own make three.
    EXPECT_EQ(orve_standin::LiveAclObjects(), live + 3);
    ORVEACLFree(acl);
    EXPECT_EQ(QARNCErrGet(), 0x100);  // the fault fired
    // Releasing the list releases its entry too, so two of the three are gone although the fault
    // fired.
    EXPECT_EQ(orve_standin::LiveAclObjects(), live + 1);
    ORVEACLAceFree(alone);  // LeakSanitizer, too, reports what is not released
    EXPECT_EQ(QARNCErrGet(), 0x200);
    EXPECT_EQ(orve_standin::LiveAclObjects(), live);
}

// ---- the classification of rights, seen through a folder's list ----

struct RightCase {
    const char* acl;  // the entries for user ann (1030)
    int right;
};

TEST(AclRights, OneClassificationDenyBeforeAllow) {
    // Allowed bits add up and denied bits are taken away, whatever the order of the entries. For
    // example, 0x7ff allowed and 0x2 denied leave 0x7fd, which is neither the read-write nor the
    // read-only set and so counts as custom. A full allow of 0x1fff is custom as well, because it
    // goes beyond 0x7ff.
    const RightCase cases[] = {
        {"", ORVESHARE_RIGHT_NONE},
        {"1 1030 0x7ff 0x6 1", ORVESHARE_RIGHT_RW},
        {"1 1030 0x75 0x6 1", ORVESHARE_RIGHT_RO},
        {"1 1030 0x1fff 0x6 0", ORVESHARE_RIGHT_NA},
        {"1 1030 0x1fff 0x6 1", ORVESHARE_RIGHT_CUSTOM},
        {"1 1030 0x1a9 0x6 1", ORVESHARE_RIGHT_CUSTOM},
        {"1 1030 0x75 0x6 1\n1 1030 0x7ff 0x6 1", ORVESHARE_RIGHT_RW},  // allows add up
        {"1 1030 0x7ff 0x6 1\n1 1030 0x1fff 0x6 0", ORVESHARE_RIGHT_NA},  // a later deny still wins
        {"1 1030 0x7ff 0x6 1\n1 1030 0x2 0x6 0", ORVESHARE_RIGHT_CUSTOM},  // a partial deny
        {"1 1030 0x7ff 0x7 1", ORVESHARE_RIGHT_NONE},  // inherit-only entries do not apply here
        {"1 9999 0x7ff 0x6 1", ORVESHARE_RIGHT_NONE},
        {"8 -1 0x75 0x6 1", ORVESHARE_RIGHT_RO},  // everyone
        {"4 200 0x1fff 0x6 0\n1 1030 0x7ff 0x6 1", ORVESHARE_RIGHT_NA},  // through group staff
    };
    TestRoot root(std::string(orve_test::kPermissionWorld));
    for (const auto& c : cases) {
        // The newline is added only before entries. The first row therefore stores the header
        // alone, which is a valid empty list.
        std::string text = std::string("orve-acl 1") + (*c.acl ? "\n" : "") + c.acl;
        ASSERT_EQ(setxattr(root.Real("/volume1/team").c_str(), "user.orve.acl", text.data(), text.size(), 0), 0);
        // Read after the attribute is written, and released at the end of each round.
        Share team("team");
        EXPECT_EQ(QARNShareUserRightGet("ann", team.record), c.right) << c.acl;
    }
}

// ---- accounts ----

struct Page {
    std::vector<std::string> names;
};

// Stores the name and returns 0 to go on; a negative return ends the enumeration with a failure,
// as a later test shows.
int Collect(PQARNUSERINFO user, int, void* arg) {
    static_cast<Page*>(arg)->names.push_back(user->szName);
    return 0;
}

int CollectGroup(PQARNGROUPINFO group, int, void* arg) {
    static_cast<Page*>(arg)->names.push_back(group->szName);
    return 0;
}

TEST(Accounts, EnumerationsPageAndFilterByBaseDomainAndSubstring) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // total counts all the matches, while page holds only the names handed to the callback. With
    // offset 1 and limit 2 the six local users give "ann" and "bob" but still 6. A limit of -1
    // means no limit, and an offset past the end gives an empty page with the full total.
    struct Case {
        int base;
        const char* domain;
        int offset, limit;
        const char* substr;
        int total;
        std::vector<std::string> page;
    } cases[] = {
        {1, nullptr, 0, -1, "", 6, {"admin", "ann", "bob", "carol", "dave", "\u00e9mile"}},
        {1, nullptr, 1, 2, nullptr, 6, {"ann", "bob"}},
        {1, nullptr, 0, -1, "A", 4, {"admin", "ann", "carol", "dave"}},
        {1, nullptr, 0, -1, "\u00c9M", 1, {"\u00e9mile"}},
        {1, nullptr, 9, 5, "", 6, {}},
        {2, "", 0, -1, "", 3, {"CORP\\dan", "CORP\\eve", "OTHER\\fay"}},
        {2, "corp", 0, -1, "", 2, {"CORP\\dan", "CORP\\eve"}},
        {8, nullptr, 0, 1, "example", 2, {"gina@example.org"}},
    };
    for (const auto& c : cases) {
        Page page;
        EXPECT_EQ(QARNUserInfoEnumBySubstr(c.base, c.domain, c.offset, c.limit, c.substr, 1, Collect, &page), c.total)
            << c.base << " " << (c.substr ? c.substr : "null");
        EXPECT_EQ(page.names, c.page);
    }
    Page groups;
    EXPECT_EQ(QARNGroupInfoEnumBySubstr(1, nullptr, 0, -1, "s", 1, CollectGroup, &groups), 4);
    EXPECT_EQ(groups.names, (std::vector<std::string>{"administrators", "sales", "staff", "users"}));
    Page internal;
    EXPECT_EQ(QARNUserInfoEnumInternalUsers(0, -1, "o", 0, 1, Collect, &internal), 2);
    EXPECT_EQ(internal.names, (std::vector<std::string>{"nobody", "root"}));
    // 3 is not an accepted base, so the call is refused instead of answering an empty list.
    EXPECT_LT(QARNUserInfoEnumBySubstr(3, nullptr, 0, -1, "", 1, Collect, &internal), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(Accounts, DomainStatesAnswerTheEnumeration) {
    TestRoot building(std::string(R"({"domain": {"joined": true, "building": true, "users": [{"name": "CORP\\dan"}]}})"));
    Page page;
    EXPECT_NE(ORVEWinsIsDbBuilding(), 0);
    // While the domain database is being built the enumeration fails, so that a caller cannot take
    // the missing accounts for an empty domain.
    EXPECT_LT(QARNUserInfoEnumBySubstr(2, "", 0, -1, "", 1, Collect, &page), 0);
    EXPECT_EQ(QARNCErrGet(), 0xE500);
    // Now the domain is not joined. Its users are still listed in the world, but the answer is 0
    // with no names, and that is a success.
    TestRoot apart(std::string(R"({"domain": {"joined": false, "users": [{"name": "CORP\\dan"}]}})"));
    EXPECT_EQ(ORVEWinsIsJoined(), 0);
    EXPECT_EQ(ORVELDAPIsBinded(), 0);
    EXPECT_EQ(QARNUserInfoEnumBySubstr(2, "", 0, -1, "", 1, Collect, &page), 0);
    EXPECT_TRUE(page.names.empty());
}

TEST(Accounts, CallbackFailureEndsTheEnumeration) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // Index 1 is the second account, so the first one passes and the failure comes in the middle
    // of the enumeration.
    auto failing = [](PQARNUSERINFO, int index, void*) { return index == 1 ? -1 : 0; };
    EXPECT_LT(QARNUserInfoEnumBySubstr(1, nullptr, 0, -1, "", 1, failing, nullptr), 0);
}

TEST(Accounts, GroupHashesRealNamesAndAdministrators) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    // The account name and the lookup keys may be in any case, while the values keep the real
    // spelling of the groups. The caller releases the hash.
    PQARNSZHASH hash = QARNGroupInfoHashGet("ANN", 1, 1);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash->nItem, 2);
    EXPECT_STREQ(QARNCSzHashGetValue(hash, "STAFF"), "staff");
    EXPECT_STREQ(QARNCSzHashGetValue(hash, "USERS"), "users");
    QARNCSzHashFree(hash);
    hash = QARNGroupInfoHashGet("corp\\DAN", 1, 1);
    ASSERT_NE(hash, nullptr);
    EXPECT_STREQ(QARNCSzHashGetValue(hash, "CORP\\STAFF"), "CORP\\staff");
    QARNCSzHashFree(hash);
    for (const char* pseudo : {"ftp", "Anonymous FTP/WebDAV"}) {
        hash = QARNGroupInfoHashGet(pseudo, 1, 1);
        ASSERT_NE(hash, nullptr) << pseudo;  // empty, never null
        EXPECT_EQ(hash->nItem, 0);
        QARNCSzHashFree(hash);
    }
    // Null is kept for an account that does not exist. One that exists but has no groups, like the
    // pseudo user above, gives an empty hash.
    EXPECT_EQ(QARNGroupInfoHashGet("nobody-at-all", 1, 1), nullptr);
    EXPECT_EQ(QARNCErrGet(), 0x1E00);

    char buf[493];
    ASSERT_EQ(QARNUserRealNameGet("corp\\EVE", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "CORP\\eve");
    ASSERT_EQ(QARNGroupRealNameGet("DEVS@EXAMPLE.ORG", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "devs@example.org");
    EXPECT_LT(QARNUserRealNameGet("CORP\\nobody", buf, sizeof(buf)), 0);
    // "ann" and its terminator need four bytes, so a size of three must fail rather than cut the
    // name.
    EXPECT_LT(QARNUserRealNameGet("ann", buf, 3), 0);

    EXPECT_EQ(ORVEGroupIsAdminGroup("Administrators"), 1);
    EXPECT_EQ(ORVEGroupIsAdminGroup("CORP\\admins"), 1);
    EXPECT_EQ(ORVEGroupIsAdminGroup("staff"), 0);
    EXPECT_EQ(QARNGroupIsAdminGroupMem("admin", 0), 1);
    EXPECT_EQ(QARNGroupIsAdminGroupMem("CORP\\eve", 1), 1);
    EXPECT_EQ(QARNGroupIsAdminGroupMem("ann", 0), 0);
    // An unknown account is simply no administrator: the answer is 0, not an error.
    EXPECT_EQ(QARNGroupIsAdminGroupMem("nobody-at-all", 0), 0);
}

TEST(Accounts, RecordsCarryTheIds) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    PORVEUSER user = nullptr;
    ASSERT_EQ(ORVEUserGet("Carol", &user), 0);
    EXPECT_STREQ(user->szName, "carol");
    EXPECT_EQ(user->uid, 1032u);
    ORVEUserFree(user);
    ASSERT_EQ(ORVEUserGet("CORP\\dan", &user), 0);
    // The first domain user gets this id. SharedIdWorld below gives the same id to a local user to
    // make the two clash.
    EXPECT_EQ(user->uid, 1000000u);
    ORVEUserFree(user);
    PORVEGROUP group = nullptr;
    ASSERT_EQ(ORVEGroupGet("STAFF", &group), 0);
    EXPECT_EQ(group->gid, 200u);
    ORVEGroupFree(group);
    EXPECT_LT(ORVEGroupGet("ann", &group), 0);  // a user is no group
    // group still held the address released above, so the failed call must set it to null.
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(QARNCErrGet(), 0x1E00);
}

TEST(Accounts, DomainUnitsWorkgroupAndTrust) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    char workgroup[128];
    ASSERT_EQ(ORVEWorkgroupGet(workgroup, sizeof(workgroup)), 0);
    EXPECT_STREQ(workgroup, "CORP");
    EXPECT_EQ(ORVEWinIsEnableTrustDomain(), 0);
    List names, kept;
    for (const char* name : {"CORP\\eve", "corp\\dan", "OTHER\\fay", "CORP\\ghost"}) QARNCSzListPush(&names.list, name);
    // The names that pass are copied in the order and spelling they were given, so "corp\\dan"
    // stays in lower case although the account is written "CORP\\dan".
    EXPECT_EQ(ORVEWinsDNUGPagingEnumInclude(&kept.list, names.list, 0, 0, -1, 0, "sales", 0, 1), 2);
    EXPECT_EQ(kept.items(), (std::vector<std::string>{"corp\\dan", "OTHER\\fay"}));
}

// ---- folder permission calls ----

TEST(SharePermission, ListAclSortsTheFolderListByRight) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    Share team("team");
    List ro, rw, na, custom;
    // The names come in the order of the folder's entries. Groups carry an "@" in front and users
    // do not, which keeps a user and a group of the same name apart.
    ASSERT_EQ(ORVEShareListAcl(team.record, &ro.list, &rw.list, &na.list, &custom.list), 0);
    EXPECT_EQ(ro.items(), (std::vector<std::string>{"@staff", "@devs@example.org"}));
    EXPECT_EQ(rw.items(), (std::vector<std::string>{"ann", "CORP\\dan"}));
    EXPECT_EQ(na.items(), (std::vector<std::string>{"bob", "@sales", "ftp"}));
    EXPECT_EQ(custom.items(), (std::vector<std::string>{"carol"}));
}

// Inside a walk the folder's list and its accounts are read once, yet a change
// made during the walk shows at once: what the walk's calls answer is what single
// calls answer.
int ListTeamTwiceAroundAChange(PORVESHARE share, void* arg) {
    // Other folders are passed over. A failing call below returns early, which leaves fewer than
    // four lists and so fails the size check in the test.
    if (strcmp(share->szName, "team") != 0) return 1;
    auto& lists = *static_cast<std::vector<std::vector<std::string>>*>(arg);
    for (int round = 0; round < 2; ++round) {
        List ro, rw, na, custom;
        if (ORVEShareListAcl(share, &ro.list, &rw.list, &na.list, &custom.list) != 0) return 0;
        lists.push_back(na.items());
        lists.push_back(rw.items());
        // The change is made only after the first round, so the second round must show it within
        // the same visit to the folder.
        if (round == 0 && ORVEShareSetAcl(share, 1, "ann", ORVESHARE_RIGHT_NA) != 0) return 0;
    }
    return 1;
}

TEST(SharePermission, ListAclInAWalkSeesAChangeMadeDuringIt) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    std::vector<std::vector<std::string>> lists;
    List names;
    ORVESHARE_ENUM_FILTER filter = {ListTeamTwiceAroundAChange, &lists};
    ASSERT_GE(QARNShareEnum(&names.list, &filter), 1);
    // Two rounds with two lists each: no access first, then read-write.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"bob", "@sales", "ftp"}));
    EXPECT_EQ(lists[1], (std::vector<std::string>{"ann", "CORP\\dan"}));
    // ann comes last because setting a right drops the old entry and adds the new one at the end.
    EXPECT_EQ(lists[2], (std::vector<std::string>{"bob", "@sales", "ftp", "ann"}));
    EXPECT_EQ(lists[3], (std::vector<std::string>{"CORP\\dan"}));
}

// Folders whose access-control lists name local, domain and directory accounts,
// the pseudo user, anyone, accounts that share an id (a local user and a domain
// user; two local users), a gone account, and one list longer than a first read
// of the attribute takes. "f00" names one account, so that a walk looks it up by
// id; the walk then has looked up more ids than reading all 16 accounts costs,
// and names every later folder's accounts from one read of them all.
Json::Value SharedIdWorld() {
    Json::Value world;
    const struct {
        const char* name;
        int uid;
    } users[] = {{"admin", 1024}, {"ann", 1030}, {"bob", 1031}, {"twin1", 1040}, {"twin2", 1040}, {"shadow", 1000000}};
    // twin1 and twin2 share 1040. shadow has 1000000, the id of CORP\dan, so an entry for the
    // domain user reads back under the local name.
    for (const auto& user : users) {
        Json::Value& entry = world["users"].append(Json::Value(Json::objectValue));
        entry["name"] = user.name;
        entry["uid"] = user.uid;
    }
    auto named = [](Json::Value& list, const char* name) { list.append(Json::Value(Json::objectValue))["name"] = name; };
    for (const char* group : {"administrators", "users", "staff"}) named(world["groups"], group);
    Json::Value& domain = world["domain"];
    domain["joined"] = true;
    domain["name"] = "CORP";
    for (const char* user : {"CORP\\dan", "CORP\\eve"}) named(domain["users"], user);
    named(domain["groups"], "CORP\\ops");
    world["directory"]["bound"] = true;
    named(world["directory"]["users"], "gina@example.org");
    // Folder number f takes row f % 4, so f05 has the same entries as f01, and f07 the same as f03
    // before its list is lengthened. The third row gives bob both read-only and no access, so that
    // a deny has to win over an allow.
    const std::vector<std::vector<std::pair<const char*, const char*>>> lists = {
        {{"ann", "rw"}},
        {{"CORP\\dan", "rw"}, {"twin2", "ro"}, {"@staff", "na"}, {"CORP\\eve", "ro"}, {"@CORP\\ops", "rw"}},
        {{"gina@example.org", "rw"}, {"ftp", "na"}, {"everyone", "ro"}, {"bob", "ro"}, {"bob", "na"}},
        {{"@users", "ro"}, {"admin", "rw"}, {"CORP\\eve", "na"}, {"ann", "ro"}},
    };
    for (size_t f = 0; f < 8; ++f) {
        Json::Value& share = world["shares"].append(Json::Value(Json::objectValue));
        share["name"] = "f0" + std::to_string(f);
        share["volume"] = "/volume1";
        share["acl_mode"] = true;
        share["acl"] = Json::Value(Json::arrayValue);
        for (const auto& entry : lists[f % lists.size()]) {
            Json::Value& ace = share["acl"].append(Json::Value(Json::objectValue));
            ace["name"] = entry.first;
            ace["right"] = entry.second;
        }
    }
    Json::Value& longList = world["shares"][7]["acl"];
    // Even k names gina and odd k the group staff, each time with one of 13 bits: k = 12 gives
    // 0x1000 and k = 13 starts again at 0x1. Over 70 entries both accounts collect all 13 bits,
    // 0x1fff, which is classified as custom.
    for (int k = 0; k < 70; ++k) {
        Json::Value& ace = longList.append(Json::Value(Json::objectValue));
        ace["name"] = k % 2 ? "@staff" : "gina@example.org";
        ace["allow"] = true;
        ace["permission"] = 1 << (k % 13);
    }
    return world;
}

typedef std::vector<std::vector<std::string>> FolderLists;  // read-only, read-write, no access, custom

FolderLists ListAclOf(PORVESHARE share) {
    List ro, rw, na, custom;
    // A failure gives an empty outer vector, while a folder without names gives four empty lists,
    // so the two cannot be confused.
    if (ORVEShareListAcl(share, &ro.list, &rw.list, &na.list, &custom.list) != 0) return {};
    return {ro.items(), rw.items(), na.items(), custom.items()};
}

// Keeps the lists under the folder's name, so the order of the walk does not matter. Returning 1
// counts the folder, which the test needs for its total of 8.
int ListEveryAcl(PORVESHARE share, void* lists) {
    (*static_cast<std::map<std::string, FolderLists>*>(lists))[share->szName] = ListAclOf(share);
    return 1;
}

TEST(SharePermission, ListAclNamesTheSameAccountsInAWalkAsAlone) {
    TestRoot root(SharedIdWorld());
    // The lines go behind the existing entries, and the header is already there. Ids 4242 and 4343
    // belong to no account of this world, so they must appear in none of the lists.
    const std::string withGone = Attribute(root, "/volume1/f01") + "\n1 4242 0x7ff 0x6 1\n4 4343 0x75 0x6 1";
    ASSERT_EQ(setxattr(root.Real("/volume1/f01").c_str(), "user.orve.acl", withGone.data(), withGone.size(), 0),
              0);  // two entries of accounts that are gone
    // Makes sure f07 is still the long list this test needs, in case the world or the stored form
    // changes.
    ASSERT_GT(Attribute(root, "/volume1/f07").size(), 1024u);
    std::map<std::string, FolderLists> alone, walked;
    for (int f = 0; f < 8; ++f) {
        const std::string name = "f0" + std::to_string(f);
        Share share(name.c_str());
        // Each folder is first listed by itself, outside any walk, to give the answers the walk
        // has to match.
        alone[name] = ListAclOf(share.record);
    }
    List names;
    ORVESHARE_ENUM_FILTER filter = {ListEveryAcl, &walked};
    ASSERT_EQ(QARNShareEnum(&names.list, &filter), 8);
    EXPECT_EQ(walked, alone);
    // The local account of a shared id names it; of two local ones, the first.
    EXPECT_EQ(alone["f01"], (FolderLists{{"twin1", "CORP\\eve"}, {"shadow", "@CORP\\ops"}, {"@staff"}, {}}));
    // bob appears only under no access, since his deny beats his read-only entry. The entry for
    // everyone is in the list on the file but names no account, so it is left out.
    EXPECT_EQ(alone["f02"], (FolderLists{{}, {"gina@example.org"}, {"ftp", "bob"}, {}}));
    EXPECT_EQ(alone["f07"], (FolderLists{{"@users", "ann"}, {"admin"}, {"CORP\\eve"}, {"gina@example.org", "@staff"}}));
}

TEST(SharePermission, SetAclWritesOneEntryPerRightAndKeepsCustom) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    Share team("team");
    // The second argument is the kind, with the numbers used in the stored list: 1 for a user and
    // 4 for a group. The name may be in any case.
    ASSERT_EQ(ORVEShareSetAcl(team.record, 1, "ANN", ORVESHARE_RIGHT_NA), 0);
    // The right "none" removes the entry, so @staff is missing from all four lists below.
    ASSERT_EQ(ORVEShareSetAcl(team.record, 4, "staff", ORVESHARE_RIGHT_NONE), 0);
    // Asking for custom changes nothing, because it names no particular set of bits; carol keeps
    // the entry she has.
    ASSERT_EQ(ORVEShareSetAcl(team.record, 1, "carol", ORVESHARE_RIGHT_CUSTOM), 0);
    ASSERT_EQ(ORVEShareSetAcl(team.record, 1, "dave", ORVESHARE_RIGHT_RO), 0);
    ASSERT_EQ(ORVEShareSetAcl(team.record, 4, "CORP\\admins", ORVESHARE_RIGHT_RW), 0);
    List ro, rw, na, custom;
    ASSERT_EQ(ORVEShareListAcl(team.record, &ro.list, &rw.list, &na.list, &custom.list), 0);
    EXPECT_EQ(ro.items(), (std::vector<std::string>{"@devs@example.org", "dave"}));
    EXPECT_EQ(rw.items(), (std::vector<std::string>{"CORP\\dan", "@CORP\\admins"}));
    EXPECT_EQ(na.items(), (std::vector<std::string>{"bob", "@sales", "ftp", "ann"}));
    EXPECT_EQ(custom.items(), (std::vector<std::string>{"carol"}));
    // No access is written as a deny of all the bits, 0x1fff, for ann's id 1030. The final 0 marks
    // the entry as a deny.
    EXPECT_NE(Attribute(root, "/volume1/team").find("1 1030 0x1fff 0x6 0"), std::string::npos);

    // Three refusals: an account that does not exist, a kind that is neither user nor group, and a
    // right outside the known values. Only the first has an error of its own.
    EXPECT_LT(ORVEShareSetAcl(team.record, 1, "nobody-at-all", ORVESHARE_RIGHT_RO), 0);
    EXPECT_EQ(QARNCErrGet(), 0xEF00);
    EXPECT_LT(ORVEShareSetAcl(team.record, 2, "ann", ORVESHARE_RIGHT_RO), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    EXPECT_LT(ORVEShareSetAcl(team.record, 1, "ann", 3), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(SharePermission, SetAclRefusesAFolderWithoutAclSupport) {
    TestRoot root(std::string(R"({"volumes": [{"path": "/volume1", "fs": "vfat"}],
                      "shares": [{"name": "fat", "volume": "/volume1"}]})"));
    Share fat("fat");
    // The volume is vfat, which the platform treats as having no access-control lists, so the
    // right is refused and not quietly dropped.
    EXPECT_LT(ORVEShareSetAcl(fat.record, 1, "admin", ORVESHARE_RIGHT_RW), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
}

TEST(SharePermission, GroupsAndUsersRights) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    Share team("team"), pub("pub");
    List groups;
    QARNCSzListPush(&groups.list, "STAFF");
    // Group names are matched caselessly. staff alone gives read-only; with sales added, its deny
    // wins over what staff allows.
    EXPECT_EQ(ORVEShareGetGroupsAclEx(team.record, groups.list, "team"), ORVESHARE_RIGHT_RO);
    QARNCSzListPush(&groups.list, "SALES");
    EXPECT_EQ(ORVEShareGetGroupsAclEx(team.record, groups.list, "team"), ORVESHARE_RIGHT_NA);
    List none;
    // An empty list of groups is no error: it gives no right at all.
    EXPECT_EQ(ORVEShareGetGroupsAclEx(team.record, none.list, "team"), ORVESHARE_RIGHT_NONE);

    // The table borrows the records of team and pub, which live to the end of the test.
    struct Case {
        PORVESHARE share;
        const char* user;
        int right;
    } cases[] = {
        {pub.record, "ann", ORVESHARE_RIGHT_RW},     {pub.record, "bob", ORVESHARE_RIGHT_RO},
        {pub.record, "carol", ORVESHARE_RIGHT_NA},   {pub.record, "\u00c9MILE", ORVESHARE_RIGHT_NA},
        {pub.record, "dave", ORVESHARE_RIGHT_NONE},  {pub.record, "ftp", ORVESHARE_RIGHT_RO},
        {pub.record, "CORP\\dan", ORVESHARE_RIGHT_RW}, {pub.record, "admin", ORVESHARE_RIGHT_RO},
        {team.record, "ann", ORVESHARE_RIGHT_RW},    {team.record, "ftp", ORVESHARE_RIGHT_NA},
        {team.record, "dave", ORVESHARE_RIGHT_NONE}, {team.record, "gina@example.org", ORVESHARE_RIGHT_RO},
    };
    for (const auto& c : cases) EXPECT_EQ(QARNShareUserRightGet(c.user, c.share), c.right) << c.share->szName << " " << c.user;
    // An unknown user gives a negative value, which must not be mixed up with ORVESHARE_RIGHT_NONE
    // for a known user without a right.
    EXPECT_LT(QARNShareUserRightGet("nobody-at-all", pub.record), 0);
}

TEST(SharePermission, SettersChangeTheRecordAndUpdateStoresIt) {
    TestRoot root(std::string(orve_test::kPermissionWorld));
    {
        // The inner scope releases this record before the folder is read again, so the checks
        // after it can only see what was stored.
        Share pub("pub");
        // The lists are given in the order no access, read-write, read-only. The empty last one
        // clears the read-only list, which is checked after the update.
        ASSERT_EQ(QARNSharePrivListSet(pub.record, "carol", "ann,@staff", ""), 0);
        ASSERT_EQ(QARNShareIsSkipSmbPermSet(pub.record, 1), 0);
        EXPECT_STREQ(pub.record->szReadWrite, "ann,@staff");
        // A second record read while the first holds unsaved changes. It must still show the old
        // list, as the setters do not write.
        Share stored("pub");
        EXPECT_STRNE(stored.record->szReadWrite, "ann,@staff");  // not yet written
        ASSERT_EQ(ORVEShareUpdate(pub.record), 0);
    }
    Share pub("pub");
    EXPECT_STREQ(pub.record->szNoAccess, "carol");
    EXPECT_STREQ(pub.record->szReadWrite, "ann,@staff");
    EXPECT_STREQ(pub.record->szReadOnly, "");
    int skip = 0;
    ASSERT_EQ(QARNShareIsSkipSmbPermGet(pub.record, &skip), 0);
    EXPECT_EQ(skip, 1);
    // The status set on the next line is 0, and still the stored record must be in list mode and
    // the folder must answer that its list applies.
    ASSERT_EQ(QARNShareIsWinShareSet(pub.record, 1), 0);
    ASSERT_EQ(QARNShareACLStatusSet(pub.record, 0), 0);
    ASSERT_EQ(ORVEShareUpdate(pub.record), 0);
    Share again("pub");
    EXPECT_NE(again.record->fStatus & ORVESHARE_STATUS_ACL_MODE, 0u);
    EXPECT_EQ(ORVEACLIsApply("/volume1/pub"), 1);

    // A record that no platform call handed out; the setter refuses it as a bad argument.
    ORVESHARE foreign{};
    EXPECT_LT(QARNShareIsSkipSmbPermSet(&foreign, 1), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(Volumes, StatusWritableAndMountTable) {
    TestRoot root(std::string(R"({"volumes": [{"path": "/volume1"}, {"path": "/volume2", "readonly": true}],
                      "mounts": [{"path": "/volume1/media", "fs": "ext4"}], "shares": []})"));
    ORVEMOUNTVOLINFO info;
    ASSERT_EQ(ORVEMountVolInfoGet("/volume1/x", &info), 0);
    EXPECT_STREQ(info.szVolPath, "/volume1");
    EXPECT_NE(info.status, 0);
    EXPECT_NE(info.writable, 0);
    ASSERT_EQ(ORVEMountVolInfoGet("/volume2/x", &info), 0);
    EXPECT_EQ(info.writable, 0);
    // Removes the volume's directory but leaves the volume in the world. The next call then
    // succeeds with status 0, whereas /volume9, which the world never had, is a failure.
    ASSERT_EQ(rmdir(root.Real("/volume2").c_str()), 0);  // the volume is gone
    ASSERT_EQ(ORVEMountVolInfoGet("/volume2/x", &info), 0);
    EXPECT_EQ(info.status, 0);
    EXPECT_LT(ORVEMountVolInfoGet("/volume9/x", &info), 0);

    EXPECT_EQ(ORVEFSIsInMountTable("/volume1/media"), ORVE_MOUNT_TABLE_MOUNT_POINT);
    // A trailing slash makes no difference. Paths are compared by whole components, so
    // "/volume1/mediaX" is not inside "/volume1/media". The volume above the mount point is
    // neither a mount point nor inside one here.
    EXPECT_EQ(ORVEFSIsInMountTable("/volume1/media/sub/"), ORVE_MOUNT_TABLE_INSIDE);
    EXPECT_EQ(ORVEFSIsInMountTable("/volume1/mediaX"), 0);
    EXPECT_EQ(ORVEFSIsInMountTable("/volume1"), 0);
}

// ---- string lists and hashes ----

TEST(StringCalls, SplitInsertFindAndMerge) {
    TestRoot root;
    List list;
    // The doubled comma and the one at the end would give empty pieces; these are dropped, which
    // leaves three.
    EXPECT_EQ(QARNCStrSep("ann,,@staff,CORP\\dan,", ",", &list.list), 3);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"ann", "@staff", "CORP\\dan"}));
    // With this flag set, inserting a name that is already there adds nothing and answers its
    // present index. "ann" is at 1 by then, because "bob" went in before it.
    list.list->fFlags = QARNSZLIST_FLAG_UNIQUE;
    EXPECT_EQ(QARNCSzListInsert(&list.list, 0, "bob"), 0);
    EXPECT_EQ(QARNCSzListInsert(&list.list, 0, "ann"), 1);  // already there
    // An index equal to the number of items, here 4, appends. Anything beyond that, like 9 below,
    // is refused.
    EXPECT_EQ(QARNCSzListInsert(&list.list, 4, "zed"), 4);
    EXPECT_LT(QARNCSzListInsert(&list.list, 9, "x"), 0);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"bob", "ann", "@staff", "CORP\\dan", "zed"}));
    // The search respects case until the caseless flag is set on the list, and then finds the same
    // name at index 1.
    EXPECT_EQ(QARNCSzListFind(list.list, "ANN"), -1);
    list.list->fFlags |= QARNSZLIST_FLAG_CASELESS;
    EXPECT_EQ(QARNCSzListFind(list.list, "ANN"), 1);
    List other;
    for (const char* name : {"zed", "eve", "bob"}) QARNCSzListPush(&other.list, name);
    // Of the three names only "eve" is new. The answer is the number added, and new names go to
    // the end.
    EXPECT_EQ(QARNCSzListOr(&list.list, other.list), 1);
    EXPECT_EQ(list.items().back(), "eve");
    // This list has no unique flag. Each insert at index 1 pushes the earlier ones back, so the
    // last number, 1999, ends up there, and 3 + 2000 names remain.
    for (int i = 0; i < 2000; ++i) QARNCSzListInsert(&other.list, 1, std::to_string(i).c_str());  // grows
    EXPECT_EQ(other.list->nItem, 2003);
    EXPECT_STREQ(QARNCSzListGet(other.list, 1), "1999");
    EXPECT_EQ(QARNCUnicodeUTF8StrCaseCmp("\u00e9mile", "\u00c9MILE"), 0);
    EXPECT_NE(QARNCUnicodeUTF8StrCaseCmp("ann", "anne"), 0);
}

TEST(StringCalls, HashRemovesKeysInCollidingRunsAndEnumeratesKeys) {
    TestRoot root;
    // Room is asked for 8 while 40 keys follow, so the hash has to grow. The setter therefore
    // takes the address of the pointer.
    PQARNSZHASH hash = QARNCSzHashAlloc(8);
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back("K" + std::to_string(i));
    for (const auto& key : keys) ASSERT_EQ(QARNCSzHashSetValue(&hash, key.c_str(), key.c_str()), 0);
    // Takes out every second key. Keys that had moved past a taken slot must still be found
    // afterwards, so a removal may not leave a gap that ends their search too early.
    for (size_t i = 0; i < keys.size(); i += 2) ASSERT_EQ(QARNCSzHashRemoveKey(hash, keys[i].c_str()), 0);
    // Removing a key that is not there is no error, and the check of 20 items below shows that it
    // leaves the count alone.
    EXPECT_EQ(QARNCSzHashRemoveKey(hash, "absent"), 0);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(QARNCSzHashGetValue(hash, keys[i].c_str()) != nullptr, i % 2 == 1) << keys[i];
    EXPECT_EQ(hash->nItem, 20);
    List listed;
    EXPECT_EQ(QARNCSzHashEnumKey(hash, &listed.list), 20);
    EXPECT_EQ(listed.list->nItem, 20);
    QARNCSzHashFree(hash);
}

}  // namespace
