// Folder deletion and the folder facts that delete and its previews read:
// existence, cluster bit, paths on another volume, the mount test and the copy
// packages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "orve_plugmirror.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

const char kWorld[] = R"JSON({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1000, "free_bytes": 500},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1000, "free_bytes": 500}],
  "mounts": [{"path": "/volume1/media/disk", "fs": "ext4"}, {"path": "/volume1/mediaX", "fs": "ext4"}],
  "copy": {"usb": {"dest": "usbdst", "default": "USBCopy"}, "sd": {"dest": "sddst", "default": "nowhere"}},
  "shares": [{"name": "Media", "volume": "/volume1"}, {"name": "usbdst", "volume": "/volume1"},
             {"name": "USBCopy", "volume": "/volume1"}, {"name": "browsed", "volume": "/volume1", "snapshot_browsing": true}, {"name": "clus", "volume": "/volume2", "cluster": true}]
})JSON";

struct DeleteResult {
    int answer;
    std::vector<int> errors;
};

DeleteResult DeleteNames(const std::vector<const char*>& names) {
    PQARNSZLIST list = QARNCSzListAlloc(4);
    for (const char* name : names) QARNCSzListPush(&list, name);
    PQARNCMRESULT result = QARNCMResultAlloc();
    DeleteResult out{ORVEShareDelete(list, 1, &result), {}};
    int error = 0;
    for (int i = 0; QARNCMResultGetCoreErrorByIndex(result, i, &error) == 0; ++i) out.errors.push_back(error);
    QARNCMResultFree(result);
    QARNCSzListFree(list);
    return out;
}

TEST(ShareDelete, ReportsEachNameInOrder) {
    orve_test::TestRoot root{std::string(kWorld)};
    const DeleteResult result = DeleteNames({"media", "missing", "", "usbdst"});
    EXPECT_EQ(result.answer, 0);
    EXPECT_EQ(result.errors, (std::vector<int>{0, 0x1400, 0x0D00, 0}));
    int exists = 1;
    EXPECT_EQ(QARNShareIsExist("Media", &exists), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(QARNShareIsExist("usbcopy", &exists), 1);
    EXPECT_EQ(exists, 1);
    // The same name twice: the second finds nothing.
    EXPECT_EQ(DeleteNames({"USBCopy", "usbcopy"}).errors, (std::vector<int>{0, 0x1400}));
}

TEST(ShareDelete, RefusesWithoutAListOrAResult) {
    orve_test::TestRoot root{std::string(kWorld)};
    PQARNCMRESULT result = QARNCMResultAlloc();
    EXPECT_LT(ORVEShareDelete(nullptr, 1, &result), 0);
    PQARNSZLIST list = QARNCSzListAlloc(1);
    EXPECT_LT(ORVEShareDelete(list, 1, nullptr), 0);
    orve_standin::ArmFault("ORVEShareDelete", 0x1000);
    QARNCSzListPush(&list, "Media");
    EXPECT_LT(ORVEShareDelete(list, 1, &result), 0);
    EXPECT_EQ(QARNCErrGet(), 0x1000);
    QARNCSzListFree(list);
    QARNCMResultFree(result);
}

TEST(ShareFacts, ClusterBitPathsAndMountTest) {
    orve_test::TestRoot root{std::string(kWorld)};
    PORVESHARE media = nullptr, clus = nullptr;
    ASSERT_EQ(ORVEShareGet("media", &media), 0);
    ASSERT_EQ(ORVEShareGet("clus", &clus), 0);
    int value = -1;
    EXPECT_EQ(QARNShareIsClusterGet(clus, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(QARNShareIsClusterGet(media, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_STREQ(QARNSharePathGet(media), "/volume1/Media");

    char path[4095] = "";
    EXPECT_EQ(ORVEShareGetNewSharePath(media, "/volume2/", path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/volume2/Media");
    EXPECT_LT(ORVEShareGetNewSharePath(media, "/volume9", path, sizeof(path)), 0);
    EXPECT_LT(ORVEShareGetNewSharePath(media, "/volume1/sub", path, sizeof(path)), 0);

    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/media"), 1);
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/media/disk"), 1);
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/usbdst"), 0);
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/medi"), 0);
    EXPECT_LT(ORVEFSHasMountPoint("relative"), 0);
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/browsed"), 1) << "the bound snapshot directory";
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/browse"), 0);
    ORVEShareFree(media);
    ORVEShareFree(clus);
}

TEST(ShareFacts, CopyPackages) {
    orve_test::TestRoot root{std::string(kWorld)};
    char buf[493] = "";
    EXPECT_EQ(PlugMirrorGetDestFolder(PLUGMIRROR_KIND_USB, buf, 492), 0);
    EXPECT_STREQ(buf, "usbdst");
    EXPECT_EQ(PlugMirrorCheckDefFolderExist(PLUGMIRROR_KIND_USB, buf, 492, 0), 1);
    EXPECT_STREQ(buf, "USBCopy");
    EXPECT_EQ(PlugMirrorCheckDefFolderExist(PLUGMIRROR_KIND_SD, buf, 492, 0), 0);
    EXPECT_STREQ(buf, "nowhere");
    EXPECT_LT(PlugMirrorGetDestFolder(3, buf, 492), 0);
    EXPECT_LT(PlugMirrorGetDestFolder(PLUGMIRROR_KIND_SD, buf, 3), 0);
}

TEST(ShareFacts, UnicodeCaseCompare) {
    EXPECT_EQ(QARNCUnicodeUTF8StrCaseCmp("Straße", "STRASSE") == 0, false);
    EXPECT_EQ(QARNCUnicodeUTF8StrCaseCmp("ÄRGER", "ärger"), 0);
    EXPECT_EQ(QARNCUnicodeUTF8StrCaseCmp("usbcopy", "USBCopy"), 0);
    EXPECT_NE(QARNCUnicodeUTF8StrCaseCmp("usbcopy", "usbcopy2"), 0);
    EXPECT_NE(QARNCUnicodeUTF8StrCaseCmp("\xff", "\xfe"), 0);
}

}  // namespace
