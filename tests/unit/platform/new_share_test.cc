// New folders in the stand-in: the name check, the normaliser, the default and
// argument records, creation and clone with their real directories, encrypted
// folders, the recycle bin, snapshot browsing, quotas, the kind-masked count,
// device flags, mounted-volume kinds and the scheduler's task removal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "file_scan.h"
#include "orve_device.h"
#include "orve_recycle.h"
#include "orve_sched.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::ReadFileBytes;
using orve_test::TestRoot;

// The world most tests in this file start from. Tests count on its details: four folders lie on
// internal volumes and one on USB, two are encrypted (vault mounted, locked not), /volume3 is
// read-only, /volume4 has no free bytes, and src carries a right for admin and one snapshot.
// Another folder here changes the totals expected from ORVEShareEnum.
const char kWorld[] = R"JSON({
  "device": {"vantlet": false, "docker": true},
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 500},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1000, "free_bytes": 500},
    {"path": "/volume3", "fs": "ext3", "size_bytes": 1000, "free_bytes": 500, "readonly": true},
    {"path": "/volume4", "fs": "vfat", "size_bytes": 1000, "free_bytes": 0},
    {"path": "/volumeUSB1", "fs": "exfat", "size_bytes": 1000, "free_bytes": 500, "external": "usb"}
  ],
  "shares": [
    {"name": "src", "volume": "/volume1", "privileges": {"rw": ["admin"]},
     "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00", "files": {"old.txt": "old", "sub/deep.txt": "deep"}}]},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret", "mounted": true}},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "locked-secret", "mounted": false}},
    {"name": "plain2", "volume": "/volume2", "schedule": {"enabled": true}},
    {"name": "usb", "volume": "/volumeUSB1", "external": "usb"}
  ]
})JSON";

// A missing path and a plain file both answer false, so EXPECT_FALSE(IsDir(...)) proves only that
// no directory is there.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new record of the default settings for `name` at `path`.
PORVESHARE NewRecord(const char* name, const char* path) {
    ORVESHARE_INIT init = {name, path, nullptr, nullptr};
    PORVESHARE share = nullptr;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. If
    // the call fails the test goes on, so callers check for null where it matters. The caller owns
    // the record and releases it with ORVEShareFree.
    EXPECT_EQ(ORVEShareDefaultGet(&init, &share), 0);
    return share;
}

TEST(ShareNameCheck, RefusesUnsafeNamesOnly) {
    TestRoot root{std::string(kWorld)};
    // The answer is masked, so a refusal may carry other bits as well. The names cover the empty
    // string, the two dot entries, the path separator, the control characters 0x09 and 0x7f,
    // quotes, the backslash, the dollar sign and the backtick.
    for (const char* name : {"", ".", "..", "a/b", "tab\there", "q\"uote", "back\\slash", "dol$lar", "back`tick",
                             "del\x7f"})
        EXPECT_EQ(ShareNameCheck(name) & ORVESHARE_NAME_INVALID, ORVESHARE_NAME_INVALID) << name;
    EXPECT_EQ(ShareNameCheck(nullptr), ORVESHARE_NAME_INVALID);
    // Only "." and ".." are special: three dots pass, and so do spaces, dashes and letters outside
    // ASCII. Here the whole answer must be 0, not just the masked bit.
    for (const char* name : {"public", "my share", "a.b", "...", "Übung", "x-y_z"}) EXPECT_EQ(ShareNameCheck(name), 0);
}

TEST(UnicodeNormalize, ComposesAndFailsPastTheBuffer) {
    char buf[493];
    // The input has six bytes: "Cafe" and the two-byte combining accent U+0301. Composition turns
    // "e" and the accent into the two-byte U+00E9, so the answer is 3 + 2 = 5, the length in bytes
    // without the terminator.
    ASSERT_EQ(QARNCUnicodeUTF8StrNormalize("Cafe\xCC\x81", buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "Caf\xC3\xA9");
    ASSERT_EQ(QARNCUnicodeUTF8StrNormalize("", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    // The buffer has 493 bytes, one of them for the terminator. So 492 letters fit exactly, and
    // 493 would need 494 bytes and must fail rather than be cut short.
    const std::string fits(492, 'a'), over(493, 'a');
    EXPECT_EQ(QARNCUnicodeUTF8StrNormalize(fits.c_str(), buf, sizeof(buf)), 492);
    EXPECT_LT(QARNCUnicodeUTF8StrNormalize(over.c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    // 0xC3 opens a two-byte sequence, but "(" is no continuation byte, so the input is not valid
    // UTF-8.
    EXPECT_LT(QARNCUnicodeUTF8StrNormalize("bad\xC3(", buf, sizeof(buf)), 0);
    EXPECT_LT(QARNCUnicodeUTF8StrNormalize("\xED\xA0\x80", buf, sizeof(buf)), 0);  // a surrogate
}

TEST(DeviceAndVolumes, FlagsAndMountedVolumeKinds) {
    TestRoot root{std::string(kWorld)};
    EXPECT_EQ(QARNCIsVantlet(), 0);
    EXPECT_TRUE(ORVEIsDockerVKR());
    // Two rows give paths below a volume that nobody created, since the answer belongs to the
    // volume that holds the path. Only the read-only /volume3 expects writable 0; /volume4 has no
    // free bytes and still counts as writable.
    const struct {
        const char* path;
        int kind, writable;
    } cases[] = {{"/volume1/x", ORVE_VOLKIND_BTRFS, 1},
                 {"/volume2", ORVE_VOLKIND_EXT4, 1},
                 {"/volume3/a/b", ORVE_VOLKIND_EXT3, 0},
                 {"/volume4", ORVE_VOLKIND_VFAT, 1},
                 {"/volumeUSB1", ORVE_VOLKIND_EXFAT, 1}};
    for (const auto& c : cases) {
        ORVEMOUNTVOLINFO info;
        // The assertion ends the test here on failure, because info is not initialised and its
        // fields mean nothing until the call has succeeded.
        ASSERT_EQ(ORVEMountVolInfoGet(c.path, &info), 0) << c.path;
        EXPECT_EQ(info.fsKind, c.kind) << c.path;
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.writable, c.writable) << c.path;
    }
    ORVEMOUNTVOLINFO info;
    // One path names a volume the world does not have and the other lies on no volume at all; both
    // are failures, not an empty answer.
    EXPECT_LT(ORVEMountVolInfoGet("/volume9", &info), 0);
    EXPECT_LT(ORVEMountVolInfoGet("/etc", &info), 0);
}

TEST(ShareEnumByKind, CountsTheFoldersOfTheMask) {
    TestRoot root{std::string(kWorld)};
    PQARNSZLIST names = QARNCSzListAlloc(4);
    // src, vault, locked and plain2 make the four. The return value and the number of names in the
    // list must agree.
    EXPECT_EQ(ORVEShareEnum(&names, 0xF01), 4);  // the USB folder is not counted
    EXPECT_EQ(names->nItem, 4);
    QARNCSzListFree(names);
    // A new list, so that names from the first mask do not mix with the next. The 0x102 call adds
    // nothing to it, and the 0x101 call then finds vault and locked.
    names = QARNCSzListAlloc(4);
    EXPECT_EQ(ORVEShareEnum(&names, 0x102), 0);  // encrypted USB folders
    EXPECT_EQ(ORVEShareEnum(&names, 0x101), 2);
    QARNCSzListFree(names);
}

TEST(ShareCreate, StoresTheRecordAndMakesTheDirectory) {
    TestRoot root{std::string(kWorld)};
    PORVESHARE share = NewRecord("fresh", "/volume1/fresh");
    ASSERT_NE(share, nullptr);
    EXPECT_STREQ(share->szName, "fresh");
    EXPECT_EQ(share->browseable, 1);
    EXPECT_EQ(QARNShareDescriptionSet(share, "new one"), 0);
    EXPECT_EQ(QARNShareBrowseableSet(share, 0), 0);
    EXPECT_EQ(QARNShareHideUnreadableSet(share, 1), 0);
    EXPECT_EQ(QARNShareRecycleStatusSet(share, 1), 0);
    EXPECT_EQ(QARNShareAdvancePrivSet(share, 6), 0);
    // The refused 8 must leave the earlier 6 in place; the stored record is checked for 6 below.
    EXPECT_LT(QARNShareAdvancePrivSet(share, 8), 0);
    EXPECT_STREQ(share->szDesc, "new one");
    _ORVESHAREARGS* args = ORVEShareArgsAlloc();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(ORVEShareArgsSetNodatacow(args, 1), 0);
    EXPECT_EQ(ORVEShareArgsSetCompression(args, 1), 0);
    ASSERT_EQ(ORVEShareCreate(share, args), 0) << std::hex << QARNCErrGet();
    // The arguments are released with plain free, while the record needs ORVEShareFree.
    free(args);
    ORVEShareFree(share);

    EXPECT_TRUE(IsDir(root.Real("/volume1/fresh")));
    PORVESHARE stored = nullptr;
    // Read back under another case to show that folder names are found caselessly. It is a second
    // record, so the checks below see what was stored and not what the setters left in memory.
    ASSERT_EQ(ORVEShareGet("FRESH", &stored), 0);
    EXPECT_STREQ(stored->szDesc, "new one");
    EXPECT_EQ(stored->browseable, 0);
    EXPECT_EQ(stored->fAdvPriv, 6u);
    // The whole status word is compared, so a bit that no setter asked for would fail here too.
    EXPECT_EQ(stored->fStatus, static_cast<unsigned>(ORVESHARE_STATUS_HIDE_UNREADABLE | ORVESHARE_STATUS_RECYCLE_BIN));
    // The two arguments are read from the directory and not from the record: creation has to apply
    // them to the new folder on its btrfs volume.
    EXPECT_EQ(QARNFSGetBTRFSNodatacow("/volume1/fresh"), 1);
    EXPECT_EQ(QARNFSGetBTRFSCompression("/volume1/fresh"), 1);
    char uuid[64];
    // 36 is the length of a UUID in its usual text form: 32 hexadecimal digits and four hyphens.
    ASSERT_EQ(ORVEShareUuidGet(stored, uuid, sizeof(uuid)), 0);
    EXPECT_EQ(std::string(uuid).size(), 36u);
    ORVEShareFree(stored);

    // The setters change only records handed out here.
    ORVESHARE local = {};
    EXPECT_LT(QARNShareDescriptionSet(&local, "x"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

TEST(ShareCreate, RefusesBeforeTouchingTheDisk) {
    TestRoot root{std::string(kWorld)};
    // Writing this file leaves a directory on the disk that no folder record knows; the last row
    // of the table needs it.
    root.WriteFile("/volume1/leftover/file", "x");
    // The name and the path are variables of the test because the table keeps only a pointer to
    // the name. The path ends in the same 256 letters, so the length is the only thing wrong with
    // that row.
    const std::string longName(256, 'n');
    const std::string longPath = "/volume1/" + longName;
    // Each row breaks one rule. 0x1300 answers a name already taken, also in another case and on
    // another volume; 0x1200 a bad name; 0xBE00 a path outside a volume, nested in a folder, not
    // absolute, or not ending in the name; 0x0B00 a volume that is read-only or has no free bytes;
    // 0xE700 a directory already there.
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"src", "/volume1/src", 0x1300},        {"SRC", "/volume2/SRC", 0x1300},
        {"a$b", "/volume1/a$b", 0x1200},        {longName.c_str(), longPath, 0x1200},
        {"out", "/out", 0xBE00},                {"out", "/etc/out", 0xBE00},
        {"out", "/volume1/../etc/out", 0xBE00}, {"out", "/volume1/src/out", 0xBE00},
        {"out", "volume1/out", 0xBE00},         {"out", "/volume1/other", 0xBE00},
        {"out", "/volume3/out", 0x0B00},        {"out", "/volume4/out", 0x0B00},
        {"leftover", "/volume1/leftover", 0xE700},
    };
    for (const auto& c : cases) {
        PORVESHARE share = NewRecord(c.name, c.path.c_str());
        ASSERT_NE(share, nullptr);
        EXPECT_LT(ORVEShareCreate(share, nullptr), 0) << c.path;
        // The error is read before the record is released, so that it is the one ORVEShareCreate
        // left.
        EXPECT_EQ(QARNCErrGet(), c.error) << c.path;
        ORVEShareFree(share);
    }
    struct stat st;
    // A refusal must come before any directory is made. "/volume1/../etc/out" resolves to
    // /etc/out, so that place is checked as well as the plain ones.
    EXPECT_NE(stat(root.Real("/out").c_str(), &st), 0);
    EXPECT_NE(stat(root.Real("/etc/out").c_str(), &st), 0);
    EXPECT_NE(stat(root.Real("/volume1/src/out").c_str(), &st), 0);
    // The directory that was in the way keeps its content.
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/leftover/file")), "x");

    // A record not handed out by the default call is refused.
    ORVESHARE local = {};
    EXPECT_LT(ORVEShareCreate(&local, nullptr), 0);
    EXPECT_LT(ORVEShareCreate(nullptr, nullptr), 0);
}

TEST(ShareCreate, SharebinPathsAndEncryptionSupport) {
    TestRoot root{std::string(kWorld)};
    // One level named @sharebin between the volume and the name is accepted, whereas
    // "/volume1/src/out" is refused in the test above.
    PORVESHARE share = NewRecord("binned", "/volume2/@sharebin/binned");
    ASSERT_EQ(ORVEShareCreate(share, nullptr), 0);
    ORVEShareFree(share);
    EXPECT_TRUE(IsDir(root.Real("/volume2/@sharebin/binned")));

    share = NewRecord("enc", "/volumeUSB1/enc");
    ASSERT_EQ(QARNShareIsEncryptionSet(share, 1), 0);
    // The setter accepts the flag on any new record; the refusal comes from creation, which knows
    // the volume. This one is exfat on USB.
    EXPECT_LT(ORVEShareCreate(share, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0xE800);
    ORVEShareFree(share);

    // /volume1 takes encrypted folders in the other tests, so the failure below can come only from
    // this setting.
    orve_standin::SetConf("support_share_encryption", "no");
    share = NewRecord("enc", "/volume1/enc");
    ASSERT_EQ(QARNShareIsEncryptionSet(share, 1), 0);
    EXPECT_LT(ORVEShareCreate(share, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0xE800);
    ORVEShareFree(share);
}

TEST(EncryptedShare, NewFolderTakesItsPasswordAtTheFirstMount) {
    TestRoot root{std::string(kWorld)};
    EXPECT_EQ(ORVEShareEncIsValidPassword("long enough"), 1);
    // Too short, empty, with a control character, and null. All answer 0, the same "not valid" as
    // the 65 letters below, and not a negative error.
    const char* const refused[] = {"short", "", "tab\tinside", nullptr};
    for (const char* bad : refused) EXPECT_EQ(ORVEShareEncIsValidPassword(bad), 0);
    EXPECT_EQ(ORVEShareEncIsValidPassword(std::string(65, 'p').c_str()), 0);

    PORVESHARE share = NewRecord("newenc", "/volume1/newenc");
    ASSERT_EQ(QARNShareIsEncryptionSet(share, 1), 0);
    // Creation asks for no password, and that is why the first mount further down has to set it.
    ASSERT_EQ(ORVEShareCreate(share, nullptr), 0);
    ORVEShareFree(share);
    // An encrypted folder keeps its data in "@name@". The plain path is missing until the folder
    // is mounted.
    EXPECT_TRUE(IsDir(root.Real("/volume1/@newenc@")));
    EXPECT_FALSE(IsDir(root.Real("/volume1/newenc")));
    ASSERT_EQ(ORVEShareGet("newenc", &share), 0);
    // Both low bits are set while the folder is locked. After the mount the same mask gives 0x2,
    // so bit 0x1 goes away with the mount and bit 0x2 stays.
    EXPECT_EQ(share->fStatus & 0x3u, 0x3u);
    ORVEShareFree(share);

    // Any valid password would do here, because the folder has none yet. From now on it is fixed:
    // another one fails below with the error of a wrong password.
    ASSERT_EQ(ORVEShareEncShareMount("newenc", "first password"), 0);
    EXPECT_TRUE(IsDir(root.Real("/volume1/newenc")));
    ASSERT_EQ(ORVEShareGet("newenc", &share), 0);
    EXPECT_EQ(share->fStatus & 0x3u, 0x2u);
    ORVEShareFree(share);
    EXPECT_LT(ORVEShareEncShareMount("newenc", "another password"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1B00);
    // The folder is already mounted; mounting it again with the right password is a success and
    // not an error.
    EXPECT_EQ(ORVEShareEncShareMount("newenc", "first password"), 0);

    EXPECT_LT(ORVEShareEncShareMount("locked", "wrong password"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1B00);
    EXPECT_EQ(ORVEShareEncShareMount("locked", "locked-secret"), 0);
    // A folder that is not encrypted and a folder that does not exist have errors of their own,
    // both different from the one for a wrong password.
    EXPECT_LT(ORVEShareEncShareMount("src", "whatever1"), 0);
    EXPECT_EQ(QARNCErrGet(), 0xE800);
    EXPECT_LT(ORVEShareEncShareMount("nothere", "whatever1"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
}

TEST(ShareClone, CopiesTheFolderOrItsSnapshot) {
    TestRoot root{std::string(kWorld)};
    // Written after the world was built, so the file is in the live folder but not in the
    // snapshot. That tells the two clones below apart.
    root.WriteFile("/volume1/src/now.txt", "now");
    PORVESHARE source = nullptr;
    ASSERT_EQ(ORVEShareGet("src", &source), 0);

    PORVESHARE live = NewRecord("live", "/volume2/live");
    // A null snapshot name copies the live content. The target is on ext4 while the source is on
    // btrfs, so the copy must work across volumes.
    ASSERT_EQ(ORVEShareClone(source, live, nullptr), 0) << std::hex << QARNCErrGet();
    ORVEShareFree(live);
    EXPECT_EQ(ReadFileBytes(root.Real("/volume2/live/now.txt")), "now");

    PORVESHARE old = NewRecord("old", "/volume1/old");
    ASSERT_EQ(ORVEShareClone(source, old, "GMT+00-2026.01.01-00.00.00"), 0);
    ORVEShareFree(old);
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/old/old.txt")), "old");
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/old/sub/deep.txt")), "deep");
    struct stat st;
    // The file that exists only in the live folder must be missing, or the clone was not taken
    // from the snapshot.
    EXPECT_NE(stat(root.Real("/volume1/old/now.txt").c_str(), &st), 0);
    PORVESHARE stored = nullptr;
    ASSERT_EQ(ORVEShareGet("old", &stored), 0);
    // The new record was given no rights, so "admin" must have come from src: a clone takes over
    // the privileges of its source.
    EXPECT_STREQ(stored->szReadWrite, "admin");
    ORVEShareFree(stored);

    PORVESHARE none = NewRecord("none", "/volume1/none");
    EXPECT_LT(ORVEShareClone(source, none, "GMT+00-1999.01.01-00.00.00"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2900);
    // A snapshot name that looks like a path gets the same answer as one that does not exist.
    EXPECT_LT(ORVEShareClone(source, none, "../../etc"), 0);
    EXPECT_EQ(QARNCErrGet(), 0x2900);
    ORVEShareFree(none);

    PORVESHARE outside = NewRecord("outside", "/outside");
    EXPECT_LT(ORVEShareClone(source, outside, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0xBE00);
    ORVEShareFree(outside);
    EXPECT_NE(stat(root.Real("/outside").c_str(), &st), 0);

    PORVESHARE encrypted = NewRecord("enc", "/volume1/enc");
    ASSERT_EQ(QARNShareIsEncryptionSet(encrypted, 1), 0);
    // A plain source cannot be cloned into a record marked as encrypted.
    EXPECT_LT(ORVEShareClone(source, encrypted, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0xE800);
    ORVEShareFree(encrypted);
    ORVEShareFree(source);
}

TEST(ShareClone, EncryptedSourcesGiveLockedClonesWithTheirPassword) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/vault/secret.txt", "s");
    PORVESHARE vault = nullptr, locked = nullptr;
    ASSERT_EQ(ORVEShareGet("vault", &vault), 0);
    ASSERT_EQ(ORVEShareGet("locked", &locked), 0);
    // The record is not marked as encrypted; the clone takes that from its source.
    PORVESHARE copy = NewRecord("vault2", "/volume1/vault2");
    ASSERT_EQ(ORVEShareClone(vault, copy, nullptr), 0);
    // The content arrives in the data directory "@vault2@", since the clone is not mounted.
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/@vault2@/secret.txt")), "s");
    // A newly created encrypted folder would accept any first password. That this one is refused
    // shows the clone already has the password of vault.
    EXPECT_LT(ORVEShareEncShareMount("vault2", "wrong password"), 0);
    EXPECT_EQ(ORVEShareEncShareMount("vault2", "vault-secret"), 0);

    PORVESHARE busy = NewRecord("locked2", "/volume1/locked2");
    // The source is encrypted and not mounted, so its content cannot be read.
    EXPECT_LT(ORVEShareClone(locked, busy, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);
    for (PORVESHARE share : {vault, locked, copy, busy}) ORVEShareFree(share);
}

TEST(RecycleBin, MakesTheBinWithItsRights) {
    TestRoot root{std::string(kWorld)};
    ASSERT_EQ(ORVERecycleMkdirBinShare("src", 1, 1, 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(root.Real("/volume1/src/#recycle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("src", &share), 0);
    // The call changes the stored record as well as the disk: both bits must be set in a record
    // read after it.
    EXPECT_EQ(share->fStatus & 0x300u, 0x300u);
    ORVEShareFree(share);

    // This call takes the path of the bin and not the folder name. It changes the mode of the
    // existing directory from 0700 to 0777.
    ASSERT_EQ(ORVERecycleACLChmodBin("/volume1/src/#recycle", 0), 0);
    ASSERT_EQ(stat(root.Real("/volume1/src/#recycle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    // plain2 has no bin, and the call does not make one.
    EXPECT_LT(ORVERecycleACLChmodBin("/volume1/plain2/#recycle", 0), 0);

    EXPECT_LT(ORVERecycleMkdirBinShare("locked", 1, 0, 0, 0), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0400);
    EXPECT_LT(ORVERecycleMkdirBinShare("nothere", 1, 0, 0, 0), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
}

TEST(BtrfsAttributes, SnapshotBrowsingAndQuotaOnlyOnBtrfs) {
    TestRoot root{std::string(kWorld)};
    PORVESHARE src = nullptr, plain = nullptr;
    ASSERT_EQ(ORVEShareGet("src", &src), 0);
    ASSERT_EQ(ORVEShareGet("plain2", &plain), 0);
    ASSERT_EQ(ORVEShareSnapBind(src), 0);
    PORVESHARE again = nullptr;
    // src was read before the bind, so the flag is looked for in a newly read record.
    ASSERT_EQ(ORVEShareGet("src", &again), 0);
    EXPECT_TRUE(again->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    ORVEShareFree(again);
    // Unbinding answers 1 when it removed a binding and 0 when there was none, as the second call
    // shows. Neither is a failure; only a negative value is.
    ASSERT_EQ(ORVEShareSnapUnbind(src), 1);
    ASSERT_EQ(ORVEShareGet("src", &again), 0);
    EXPECT_FALSE(again->fStatus & ORVESHARE_STATUS_SNAPSHOT_BROWSING);
    ORVEShareFree(again);
    EXPECT_EQ(ORVEShareSnapUnbind(src), 0) << "nothing left to unbind";

    ASSERT_EQ(ORVEQuotaShareQuotaSet(src, 2048), 0);
    ORVESHARE_QUOTA quota = {};
    ASSERT_EQ(ORVEShareGet("src", &again), 0);
    ASSERT_EQ(ORVEQuotaShareQuotaGet(again, &quota), 0);
    EXPECT_FLOAT_EQ(quota.quota, 2048.0f);
    ORVEShareFree(again);

    // plain2 lies on ext4, so binding, setting a quota and reading one must all fail with the same
    // error.
    EXPECT_LT(ORVEShareSnapBind(plain), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    EXPECT_LT(ORVEQuotaShareQuotaSet(plain, 1), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    EXPECT_LT(ORVEQuotaShareQuotaGet(plain, &quota), 0);
    EXPECT_EQ(QARNCErrGet(), 0xD900);
    ORVEShareFree(src);
    ORVEShareFree(plain);
}

TEST(Scheduler, RemovesATaskOnce) {
    TestRoot root{std::string(kWorld)};
    char id[32];
    // 1 means the key was found. The assertion matters because id is not initialised and atoi
    // reads it below.
    ASSERT_EQ(ORVEShareSnapConfGet("plain2", "schedule_task_id", id, sizeof(id)), 1);
    PORVESCHEDTASK task = ORVESchedTaskAlloc();
    ASSERT_EQ(ORVESchedTaskLoad(atoi(id), task), 0);
    EXPECT_EQ(ORVESchedTaskRemove(atoi(id)), 0);
    EXPECT_NE(ORVESchedTaskLoad(atoi(id), task), 0);
    EXPECT_LT(ORVESchedTaskRemove(atoi(id)), 0);
    ORVESchedTaskFree(task);
}

}  // namespace

namespace {

// Each function of new folders fails at its fault point with the armed error,
// and works again once the point is cleared.
struct NewFolderFault {
    // The point also becomes the name of the test case, so it must be unique and hold only
    // letters, digits and underscores.
    const char* point;
    std::function<bool()> failed;  // true when the call answered as on failure
};

// A new record of "fault<N>" on /volume1, given to `use`, released after.
bool WithNewRecord(const std::function<bool(PORVESHARE)>& use) {
    // A row runs up to three times in one root. Creation leaves its folder behind, so a second run
    // under the same name would be refused without any fault; the counter gives fault1, fault2 and
    // so on.
    static int serial = 0;
    const std::string name = "fault" + std::to_string(++serial);
    const std::string path = "/volume1/" + name;
    ORVESHARE_INIT init = {name.c_str(), path.c_str(), nullptr, nullptr};
    PORVESHARE share = nullptr;
    // A record that cannot be had counts as a failure. The row for ORVEShareDefaultGet rests on
    // this, as its callback always answers false.
    if (ORVEShareDefaultGet(&init, &share) < 0) return true;
    const bool failed = use(share);
    ORVEShareFree(share);
    return failed;
}

bool WithSource(const std::function<bool(PORVESHARE)>& use) {
    PORVESHARE source = nullptr;
    if (ORVEShareGet("src", &source) < 0) return true;
    const bool failed = use(source);
    ORVEShareFree(source);
    return failed;
}

// Each row turns the failure value of its function into true: a negative number, null, zero, or
// any nonzero answer for the name check. Unbinding answers 0 when nothing is bound, which counts
// as success, so its row needs no bind first.
const NewFolderFault kNewFolderFaults[] = {
    {"ShareNameCheck", [] { return ShareNameCheck("fine") != 0; }},
    {"QARNCUnicodeUTF8StrNormalize",
     [] {
         char buf[16];
         return QARNCUnicodeUTF8StrNormalize("x", buf, sizeof(buf)) < 0;
     }},
    {"ORVEIsDockerVKR", [] { return !ORVEIsDockerVKR(); }},
    {"ORVEMountVolInfoGet",
     [] {
         ORVEMOUNTVOLINFO info;
         return ORVEMountVolInfoGet("/volume1", &info) < 0;
     }},
    {"ORVEShareDefaultGet", [] { return WithNewRecord([](PORVESHARE) { return false; }); }},
    {"ORVEShareArgsAlloc",
     [] {
         _ORVESHAREARGS* args = ORVEShareArgsAlloc();
         free(args);
         return !args;
     }},
    {"ORVEShareArgsSetNodatacow",
     [] {
         // The argument setters accept a local struct, unlike the record setters, which need a
         // record from ORVEShareDefaultGet or ORVEShareGet.
         _ORVESHAREARGS args = {};
         return ORVEShareArgsSetNodatacow(&args, 1) < 0;
     }},
    {"ORVEShareArgsSetCompression",
     [] {
         _ORVESHAREARGS args = {};
         return ORVEShareArgsSetCompression(&args, 1) < 0;
     }},
    {"ORVEShareCreate", [] { return WithNewRecord([](PORVESHARE s) { return ORVEShareCreate(s, nullptr) < 0; }); }},
    {"ORVEShareClone",
     [] {
         return WithSource([](PORVESHARE source) {
             return WithNewRecord([source](PORVESHARE s) { return ORVEShareClone(source, s, nullptr) < 0; });
         });
     }},
    {"ORVEShareEnum",
     [] {
         PQARNSZLIST names = QARNCSzListAlloc(4);
         const bool failed = ORVEShareEnum(&names, 0xF01) < 0;
         QARNCSzListFree(names);
         return failed;
     }},
    {"QARNShareDescriptionSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareDescriptionSet(s, "d") < 0; }); }},
    {"QARNShareBrowseableSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareBrowseableSet(s, 0) < 0; }); }},
    {"QARNShareHideUnreadableSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareHideUnreadableSet(s, 1) < 0; }); }},
    {"QARNShareRecycleStatusSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareRecycleStatusSet(s, 1) < 0; }); }},
    {"QARNShareRecycleAdminOnlyStatusSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareRecycleAdminOnlyStatusSet(s, 1) < 0; }); }},
    {"QARNShareAdvancePrivSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareAdvancePrivSet(s, 1) < 0; }); }},
    {"QARNShareIsEncryptionSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareIsEncryptionSet(s, 1) < 0; }); }},
    {"QARNShareIsAutoDecryptSet",
     [] { return WithNewRecord([](PORVESHARE s) { return QARNShareIsAutoDecryptSet(s, 1) < 0; }); }},
    {"ORVEShareEncIsValidPassword", [] { return ORVEShareEncIsValidPassword("long enough") == 0; }},
    {"ORVEQuotaShareQuotaSet", [] { return WithSource([](PORVESHARE s) { return ORVEQuotaShareQuotaSet(s, 1) < 0; }); }},
    {"ORVEShareSnapBind", [] { return WithSource([](PORVESHARE s) { return ORVEShareSnapBind(s) < 0; }); }},
    {"ORVEShareSnapUnbind", [] { return WithSource([](PORVESHARE s) { return ORVEShareSnapUnbind(s) < 0; }); }},
    {"ORVERecycleMkdirBinShare", [] { return ORVERecycleMkdirBinShare("src", 1, 0, 0, 0) < 0; }},
    {"ORVERecycleACLChmodBin",
     [] {
         // The bin must exist before its rights can be changed, so it is made first. Its result is
         // not looked at; the row is about the second call.
         ORVERecycleMkdirBinShare("src", 1, 0, 0, 0);
         return ORVERecycleACLChmodBin("/volume1/src/#recycle", 1) < 0;
     }},
};

// Only carries the parameter type; the tests share no state through it.
class EveryNewFolderFunction : public ::testing::TestWithParam<NewFolderFault> {};

TEST_P(EveryNewFolderFunction, FailsAtItsFaultPoint) {
    TestRoot root{std::string(kWorld)};
    const NewFolderFault& row = GetParam();
    // Without this check a row that always fails would pass the armed step for the wrong reason.
    ASSERT_FALSE(row.failed()) << row.point << " fails without a fault";
    // No other test in this file expects 0x4200, so finding it below shows that the error came
    // from the armed point. It must also outlast the release of the records in the helpers.
    orve_standin::ArmFault(row.point, 0x4200);
    EXPECT_TRUE(row.failed()) << row.point;
    EXPECT_EQ(QARNCErrGet(), 0x4200) << row.point;
    orve_standin::ClearFaults();
    EXPECT_FALSE(row.failed()) << row.point << " still fails after ClearFaults";
}

// The last argument names each case after its fault point, so a failure shows the function and not
// just an index.
INSTANTIATE_TEST_SUITE_P(Table, EveryNewFolderFunction, ::testing::ValuesIn(kNewFolderFaults),
                         [](const ::testing::TestParamInfo<NewFolderFault>& info) { return info.param.point; });

}  // namespace
