// The stand-in access-control library as the migration uses it: lists on items by
// descriptor with their flag word, support and archive queries, the text form of
// entries, removal and defaults; configuration sections and list removal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

// The tests lean on these values: the support query answers 1 on the btrfs volume and 0 on the
// vfat one, entry texts resolve ann to 2001 and staff to 3001, and the mount in cifs_mounts comes
// back as a section of mount.conf.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}, {"path": "/volume2", "fs": "vfat"}],
  "users": [{"name": "admin", "uid": 1024, "groups": ["administrators"]}, {"name": "ann", "uid": 2001}],
  "groups": [{"name": "administrators", "gid": 101}, {"name": "staff", "gid": 3001}],
  "cifs_mounts": ["/volume1/docs/far"],
  "shares": [{"name": "docs", "volume": "/volume1", "privileges": {"rw": ["ann"]}},
             {"name": "flat", "volume": "/volume2"}]
})";

// Builds a list from copies of the given entries, in their order. The caller owns the result and
// releases it with ORVEACLFree.
PORVE_ACL ListOf(std::initializer_list<ORVE_ACE> entries, int flags = 0) {
    PORVE_ACL acl = ORVEACLAlloc(0);
    acl->fFlags = flags;
    for (const ORVE_ACE& entry : entries) {
        PORVE_ACE ace = ORVEACLAceAlloc();
        *ace = entry;
        // The copy brings the source's link with it. It is cleared so that the new entry joins the
        // list without pointing at anything outside it.
        ace->pNext = nullptr;
        EXPECT_EQ(0, ORVEACLAceAppend(acl, ace));
    }
    return acl;
}

// Follows the links from pFirst instead of trusting aceCount, so a comparison with the result
// checks the chain and its order as well as the values.
std::vector<uint32_t> Permissions(PORVE_ACL acl) {
    std::vector<uint32_t> out;
    for (PORVE_ACE ace = acl->pFirst; ace; ace = ace->pNext) out.push_back(ace->permission);
    return out;
}

TEST(AclStandIn, ListsOnItemsByDescriptorKeepTheirFlagWord) {
    TestRoot root(std::string{kWorld});
    root.WriteFile("/volume1/docs/a/b/f.txt", "x");
    PORVE_ACL own = ListOf({{ORVE_ACL_ID_USER, 2001, 0x75, 6, 1, nullptr}});
    PORVE_ACL inherit = ListOf({}, ORVE_ACL_FLAG_INHERIT);
    ASSERT_EQ(0, ORVEACLSet("/volume1/docs", -1, own));
    ASSERT_EQ(0, ORVEACLSet("/volume1/docs/a", -1, inherit));
    // O_PATH gives a descriptor that names the item without opening it for reading or writing, and
    // O_NOFOLLOW would make it name a link itself. Real() turns the platform's path into the
    // host's path, which open() needs.
    int fd = open(root.Real("/volume1/docs/a/b/f.txt").c_str(), O_PATH | O_NOFOLLOW);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ORVEACLSet("/volume1/docs/a/b/f.txt", fd, inherit));  // through a path-only descriptor

    PORVE_ACL got = nullptr;
    ASSERT_EQ(0, ORVEACLGet(nullptr, fd, 1, &got));  // the flag word is kept with the list
    EXPECT_EQ(ORVE_ACL_FLAG_INHERIT, got->fFlags);
    EXPECT_EQ(0, got->aceCount);
    ORVEACLFree(got);
    // The list was just freed, so the pointer is reset before its address is handed to the next
    // call.
    got = nullptr;
    ASSERT_EQ(0, ORVEACLGet("/volume1/docs", -1, 1, &got));
    EXPECT_EQ(0, got->fFlags);
    EXPECT_EQ(std::vector<uint32_t>{0x75}, Permissions(got));
    ORVEACLFree(got);
    // With 1 as the last argument the answer depends on the volume: 1 on btrfs, 0 on vfat. With 2
    // it depends on the item itself: 1 for f.txt, which was given a list above, 0 for the
    // directory b, which was not, and -1 for a path that does not exist.
    EXPECT_EQ(1, ORVEACLIsSupport("/volume1/docs", -1, 1));
    EXPECT_EQ(0, ORVEACLIsSupport("/volume2/flat", -1, 1));
    EXPECT_EQ(1, ORVEACLIsSupport(nullptr, fd, 2));
    EXPECT_EQ(0, ORVEACLIsSupport("/volume1/docs/a/b", -1, 2));
    EXPECT_EQ(-1, ORVEACLIsSupport("/volume1/docs/gone", -1, 2));
    // Starts at a value that no row expects, and neighbouring rows expect different values, so a
    // call that left it untouched would show up.
    unsigned int bits = 7;
    // The three states of an item: a list with an entry and no flags gives 0x8, a list with the
    // inherit flag gives 0x1, and no list of its own gives 0.
    const struct {
        const char* path;
        unsigned int bits;
    } archive[] = {{"/volume1/docs", 0x8}, {"/volume1/docs/a", 0x1}, {"/volume1/docs/a/b", 0}};
    for (const auto& a : archive) {
        ASSERT_EQ(0, ORVEACLArchiveGet(a.path, -1, &bits)) << a.path;
        EXPECT_EQ(a.bits, bits) << a.path;
    }
    close(fd);
    ORVEACLFree(own);
    ORVEACLFree(inherit);
}

TEST(AclStandIn, EntriesFromTheirTextForm) {
    TestRoot root(std::string{kWorld});
    const struct {
        // Mode 1 looks names up without regard to case, so STAFF gives 3001, and it refuses the
        // bare number 2001. Mode 0 takes the number. Mode 2 is refused whatever the text.
        int mode;
        // Type, name, allow or deny, permission and an optional inherit value, split by colons.
        // Without the fifth field inherit becomes 6. A permission is a word or a number, so 117
        // gives 0x75; 0x1FFF is the full set and 0x2000 is refused. Owner and everyone must leave
        // the name empty.
        const char* text;
        bool ok;
        ORVE_ACE expected;
    } cases[] = {
        {1, "user:ann:allow:rw", true, {ORVE_ACL_ID_USER, 2001, 0x7FF, 6, 1, nullptr}},
        {1, "group:STAFF:deny:0x20:0", true, {ORVE_ACL_ID_GROUP, 3001, 0x20, 0, 0, nullptr}},
        {1, "everyone::allow:ro:4", true, {ORVE_ACL_ID_EVERYONE, 0, 0x75, 4, 1, nullptr}},
        {1, "owner::allow:full", true, {ORVE_ACL_ID_OWNER, 0, 0x1FFF, 6, 1, nullptr}},
        {0, "user:2001:allow:117", true, {ORVE_ACL_ID_USER, 2001, 0x75, 6, 1, nullptr}},
        {1, "user:2001:allow:rw", false, {}},
        {1, "user:nobody:allow:rw", false, {}},
        {1, "user:ann:maybe:rw", false, {}},
        {1, "user:ann:allow:0x2000", false, {}},
        {1, "user:ann:allow:-1", false, {}},
        {1, "owner:ann:allow:rw", false, {}},
        {1, "user:ann:allow", false, {}},
        {1, "user:ann:allow:rw:6:1", false, {}},
        {2, "user:ann:allow:rw", false, {}},
    };
    for (const auto& c : cases) {
        ORVE_ACE ace{};
        EXPECT_EQ(c.ok ? 0 : -1, ORVEACLAceFromStr(c.mode, c.text, &ace)) << c.text;
        // A refused text says nothing about what the entry holds afterwards, so its fields are not
        // looked at.
        if (!c.ok) continue;
        EXPECT_EQ(c.expected.idType, ace.idType) << c.text;
        EXPECT_EQ(c.expected.id, ace.id) << c.text;
        EXPECT_EQ(c.expected.permission, ace.permission) << c.text;
        EXPECT_EQ(c.expected.inherit, ace.inherit) << c.text;
        EXPECT_EQ(c.expected.isAllow, ace.isAllow) << c.text;
    }
}

TEST(AclStandIn, RemoveTakesEqualEntriesAndTheZeroEntryEmptiesTheList) {
    TestRoot root(std::string{kWorld});
    const ORVE_ACE a{ORVE_ACL_ID_USER, 1, 0x75, 6, 1, nullptr}, b{ORVE_ACL_ID_GROUP, 2, 0x7FF, 6, 1, nullptr};
    PORVE_ACL acl = ListOf({a, b, a});
    // From a, b, a both ends go in one call and the return value is the number removed. What
    // remains is b alone, which must then be both the first and the last entry.
    EXPECT_EQ(2, ORVEACLAceRemove(acl, &a, 0, 0));
    EXPECT_EQ(1, acl->aceCount);
    EXPECT_EQ(acl->pFirst, acl->pLast);
    EXPECT_EQ(std::vector<uint32_t>{0x7FF}, Permissions(acl));
    // An entry with all fields zero matches whatever is in the list, instead of being compared
    // field by field.
    const ORVE_ACE every{};
    EXPECT_EQ(1, ORVEACLAceRemove(acl, &every, 0, 0));
    EXPECT_EQ(0, acl->aceCount);
    EXPECT_EQ(nullptr, acl->pFirst);
    EXPECT_EQ(nullptr, acl->pLast);
    ORVEACLFree(acl);
}

TEST(AclStandIn, DefaultsVetoFilesAndTheLimit) {
    TestRoot root(std::string{kWorld});
    PORVE_ACL acl = ORVEACLAlloc(0);
    ASSERT_EQ(0, ORVEShareDefaultAclGet("docs", acl, 0));
    // The default is a single owner entry. The rw privilege that the world gives ann on this
    // folder adds none.
    ASSERT_EQ(1, acl->aceCount);
    EXPECT_EQ(ORVE_ACL_ID_OWNER, acl->pFirst->idType);
    EXPECT_EQ(0x7FFu, acl->pFirst->permission);
    EXPECT_EQ(-1, ORVEShareDefaultAclGet("gone", acl, 0));
    ORVEACLFree(acl);
    acl = nullptr;
    // The call above fills a list that the caller allocated. This one takes the address of a null
    // pointer and hands back a list, which the caller frees.
    ASSERT_EQ(0, ORVEACLWebDirDefaultAclGet(&acl, 0x75));
    EXPECT_EQ((std::vector<uint32_t>{0x75, 0x75}), Permissions(acl));
    ORVEACLFree(acl);
    // Names are compared whole: "eaDir" without its leading sign and the empty name are not
    // vetoed.
    for (const char* veto : {".", "..", "@eaDir", "@tmp"}) EXPECT_EQ(1, ORVEEAIsVetoFile(veto)) << veto;
    for (const char* name : {"#recycle", "eaDir", "a", ""}) EXPECT_EQ(0, ORVEEAIsVetoFile(name)) << name;
    EXPECT_EQ(200, ORVEACLGetMaxACECount());
}

TEST(UtilStandIn, SectionsAndRemovals) {
    TestRoot root(std::string{kWorld});
    PQARNSZLIST list = QARNCSzListAlloc(2);
    for (const char* text : {"ann", "@staff", "bob"}) QARNCSzListPush(&list, text);
    // Removing index 1 moves "bob" down from index 2, so index 2 is then out of range and the
    // second removal fails.
    EXPECT_EQ(0, QARNCSzListRemove(list, 1));
    EXPECT_EQ(2, list->nItem);
    EXPECT_STREQ("bob", list->ppszItem[1]);
    EXPECT_EQ(-1, QARNCSzListRemove(list, 2));
    QARNCSzListFree(list);

    list = QARNCSzListAlloc(2);
    // Three sections count: "general", the name with a blank whose line ends in a carriage return,
    // and the empty name in "[]". The lone "[" has no closing bracket and is passed over.
    root.WriteFile("/tmp/x.conf", "[general]\nkey=1\n[/volume1/a b]\r\n[\n[]\n");
    EXPECT_EQ(3, QARNCFileEnumSection("/tmp/x.conf", &list));
    ASSERT_EQ(3, list->nItem);
    EXPECT_STREQ("/volume1/a b", list->ppszItem[1]);
    EXPECT_STREQ("", list->ppszItem[2]);
    EXPECT_EQ(-1, QARNCFileEnumSection("/tmp/none.conf", &list));
    QARNCSzListFree(list);

    list = QARNCSzListAlloc(2);
    EXPECT_EQ(2, QARNCFileEnumSection("/usr/orve/etc/mount.conf", &list));  // the world's
    EXPECT_STREQ("/volume1/docs/far", list->ppszItem[1]);
    QARNCSzListFree(list);
}

}  // namespace
