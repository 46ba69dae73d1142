// Folder records: loading, enumeration (order, stop, accepted names, speed) and
// the folder-kind mask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "json_text.h"
#include "orve_acl.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "records_change_meanwhile.h"
#include "test_root.h"

namespace {

// Folders named so that their case-insensitive order differs from byte order.
const char kNamesFixture[] = R"JSON({"shares": [
  {"name": "beta", "volume": "/volume1"}, {"name": "Alpha", "volume": "/volume1"},
  {"name": "gamma", "volume": "/volume2"}, {"name": "Delta", "volume": "/volume1", "acl_mode": true}]})JSON";

struct Walk {
    std::vector<std::string> seen;
    std::vector<int> answers;  // answer per call, 1 once they run out
};

int Record(PORVESHARE share, void* arg) {
    auto* walk = static_cast<Walk*>(arg);
    size_t call = walk->seen.size();
    walk->seen.push_back(share->szName);
    return call < walk->answers.size() ? walk->answers[call] : 1;
}

std::vector<std::string> Items(PQARNSZLIST list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->nItem; ++i) items.push_back(QARNCSzListGet(list, i));
    return items;
}

TEST(ShareGet, IgnoresCaseAndReportsMissingFolders) {
    orve_test::TestRoot root;
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("PuBlIc", &share), 0);
    ASSERT_NE(share, nullptr);
    EXPECT_STREQ(share->szName, "public");
    EXPECT_STREQ(share->szDesc, "Public files");
    EXPECT_STREQ(share->szPath, "/volume1/public");
    EXPECT_STREQ(share->szReadWrite, "");
    ORVEShareFree(share);
    ORVEShareFree(nullptr);

    share = reinterpret_cast<PORVESHARE>(0x1);
    EXPECT_LT(ORVEShareGet("nothere", &share), 0);
    EXPECT_EQ(share, nullptr);
    EXPECT_EQ(QARNCErrGet(), 0x1400);
    EXPECT_NE(std::string(QARNCErrorGetFile()).find("orve_share.cc"), std::string::npos);
    EXPECT_GT(QARNCErrorGetLine(), 0);
    EXPECT_LT(ORVEShareGet(nullptr, &share), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

// A rename whose folder is deleted between its first look and its write
// renames nothing and says so: the directory stays for the delete to remove.
TEST(ShareRename, AFolderDeletedMeanwhileIsNotRenamed) {
    orve_test::TestRoot root{std::string(kNamesFixture)};
    int renamed = 0, error = 0;
    EXPECT_TRUE(orve_test::RunWhileRecordsChange(
        root,
        [] {
            PORVESHARE share = nullptr;
            ORVEShareGet("beta", &share);
            ORVEShareFree(share);
        },
        [&] {
            renamed = ORVEShareRename("beta", "b2");
            error = QARNCErrGet();
        },
        "DELETE FROM shares WHERE name = 'beta'"));
    EXPECT_LT(renamed, 0);
    EXPECT_EQ(error, 0x1400);
    struct stat st;
    EXPECT_EQ(lstat(root.Real("/volume1/beta").c_str(), &st), 0);
    EXPECT_NE(lstat(root.Real("/volume1/b2").c_str(), &st), 0);
}

TEST(ShareEnum, WalksInCaseInsensitiveOrderAndCollectsAcceptedNames) {
    orve_test::TestRoot root{std::string(kNamesFixture)};
    Walk walk;
    walk.answers = {1, 2, 1};  // the second folder is neither accepted nor stops the walk
    ORVESHARE_ENUM_FILTER filter{Record, &walk};
    PQARNSZLIST names = QARNCSzListAlloc(1);
    EXPECT_EQ(QARNShareEnum(&names, &filter), 3);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    EXPECT_EQ(Items(names), (std::vector<std::string>{"Alpha", "Delta", "gamma"}));
    QARNCSzListFree(names);
}

TEST(ShareEnum, StopsWhenTheCallbackAnswersZero) {
    orve_test::TestRoot root{std::string(kNamesFixture)};
    Walk walk;
    walk.answers = {1, 0};
    ORVESHARE_ENUM_FILTER filter{Record, &walk};
    PQARNSZLIST names = QARNCSzListAlloc(4);
    EXPECT_EQ(QARNShareEnum(&names, &filter), 1);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(Items(names), std::vector<std::string>{"Alpha"});
    QARNCSzListFree(names);
}

TEST(ShareEnum, RecordAccessorsWorkInsideTheCallback) {
    orve_test::TestRoot root{std::string(kNamesFixture)};
    std::vector<std::string> acl;
    ORVESHARE_ENUM_FILTER filter{[](PORVESHARE share, void* arg) {
                                     int mode = 0;
                                     if (QARNShareIsWinShareGet(share, &mode) == 0 && mode)
                                         static_cast<std::vector<std::string>*>(arg)->push_back(share->szName);
                                     return 1;
                                 },
                                 &acl};
    PQARNSZLIST names = QARNCSzListAlloc(4);
    EXPECT_EQ(QARNShareEnum(&names, &filter), 4);
    EXPECT_EQ(acl, std::vector<std::string>{"Delta"});
    EXPECT_EQ(ORVEACLIsApply("/volume1/Delta"), 1);
    EXPECT_EQ(ORVEACLIsApply("/volume1/beta"), 0);
    EXPECT_EQ(ORVEACLIsApply("/volume1/none"), 0);
    QARNCSzListFree(names);
}

TEST(ShareEnum, RefusesMissingArguments) {
    orve_test::TestRoot root;
    PQARNSZLIST names = QARNCSzListAlloc(4);
    ORVESHARE_ENUM_FILTER empty{nullptr, nullptr};
    EXPECT_LT(QARNShareEnum(&names, &empty), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    EXPECT_LT(QARNShareEnum(&names, nullptr), 0);
    QARNCSzListFree(names);
}

TEST(ShareEnum, TenThousandFoldersWellUnderASecond) {
    orve_test::TestRoot root{std::string(R"({"shares": []})")};
    Json::Value shares(Json::arrayValue);
    for (int i = 0; i < 10000; ++i) {
        Json::Value share;
        share["name"] = "share" + std::to_string(i);
        share["volume"] = i % 2 ? "/volume1" : "/volume2";
        shares.append(share);
    }
    std::string error;
    ASSERT_TRUE(orve_standin::AddShares(shares, &error)) << error;

    int matched = 0;
    ORVESHARE_ENUM_FILTER filter{[](PORVESHARE share, void* arg) {
                                     if (ORVEShareDBEnumTypeMatched(share, 0x307) == 0) ++*static_cast<int*>(arg);
                                     return 1;
                                 },
                                 &matched};
    PQARNSZLIST names = QARNCSzListAlloc(512);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QARNShareEnum(&names, &filter), 10000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(matched, 10000);
    EXPECT_EQ(names->nItem, 10000);
    EXPECT_STREQ(QARNCSzListGet(names, 0), "share0");
    EXPECT_STREQ(QARNCSzListGet(names, 1), "share1");
    EXPECT_STREQ(QARNCSzListGet(names, 2), "share10");
    QARNCSzListFree(names);
}

// ---- the kind mask ----

const char kKindsFixture[] = R"JSON({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}, {"path": "/volumeUSB1/usbshare", "fs": "vfat", "external": "usb"},
              {"path": "/volumeSATA1", "fs": "ext4", "external": "sata"}, {"path": "/volumeSD1", "fs": "exfat"}],
  "shares": [{"name": "internal", "volume": "/volume1"},
             {"name": "locked", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": false}},
             {"name": "usb", "volume": "/volumeUSB1/usbshare", "external": "usb"},
             {"name": "esata", "volume": "/volumeSATA1", "external": "sata"},
             {"name": "sd", "volume": "/volumeSD1", "external": "sd"},
             {"name": "usbenc", "volume": "/volumeUSB1/usbshare", "external": "usb",
              "encrypted": {"password": "pw", "mounted": true}},
             {"name": "clustered", "volume": "/volume1", "cluster": true},
             {"name": "clusterdown", "volume": "/volume1", "cluster": {"mounted": false}}]})JSON";

struct KindCase {
    const char* share;
    int mask;
    int expected;  // 0 matched, 1 not matched
};

class KindMask : public ::testing::TestWithParam<KindCase> {
protected:
    static void SetUpTestSuite() { root_ = new orve_test::TestRoot(std::string(kKindsFixture)); }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override { orve_standin::SetRoot(root_->dir()); }
    static orve_test::TestRoot* root_;
};
orve_test::TestRoot* KindMask::root_ = nullptr;

TEST_P(KindMask, MatchesTheFolderKind) {
    const KindCase& c = GetParam();
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet(c.share, &share), 0);
    EXPECT_EQ(ORVEShareDBEnumTypeMatched(share, c.mask), c.expected) << c.share << " mask 0x" << std::hex << c.mask;
    ORVEShareFree(share);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KindMask,
    ::testing::Values(KindCase{"internal", 0x307, 0}, KindCase{"internal", 0, 1}, KindCase{"internal", 0x001, 0},
                      KindCase{"internal", 0x002, 1}, KindCase{"internal", 0x100, 1}, KindCase{"internal", 0x200, 0},
                      KindCase{"internal", 0x400, 1}, KindCase{"locked", 0x101, 0}, KindCase{"locked", 0x201, 1},
                      KindCase{"locked", 0x300, 0}, KindCase{"usb", 0x307, 0}, KindCase{"usb", 0x305, 1},
                      KindCase{"usb", 0x002, 0}, KindCase{"esata", 0x004, 0}, KindCase{"esata", 0x003, 1},
                      KindCase{"sd", 0x307, 1}, KindCase{"sd", 0x008, 0}, KindCase{"sd", 0x208, 0},
                      KindCase{"usbenc", 0x102, 0}, KindCase{"usbenc", 0x202, 1}, KindCase{"usbenc", 0x101, 1},
                      KindCase{"clustered", 0x307, 1}, KindCase{"clustered", 0x400, 0}, KindCase{"clustered", 0x800, 1},
                      KindCase{"clusterdown", 0x800, 0}, KindCase{"clusterdown", 0x400, 1},
                      KindCase{"clusterdown", 0xFFF & ~0xC00, 1}));

TEST(ShareStatus, UnmountedBitForLockedAndUnmountedClusterFolders) {
    orve_test::TestRoot root{std::string(kKindsFixture)};
    struct {
        const char* name;
        unsigned int status;
    } cases[] = {{"internal", 0x0}, {"locked", 0x3}, {"usbenc", 0x2}, {"clustered", 0x8000}, {"clusterdown", 0x8001}};
    for (const auto& c : cases) {
        PORVESHARE share = nullptr;
        ASSERT_EQ(ORVEShareGet(c.name, &share), 0);
        EXPECT_EQ(share->fStatus, c.status) << c.name;
        ORVEShareFree(share);
    }
    EXPECT_EQ(BlShareIIsSDSection("sd"), 1);
    EXPECT_EQ(BlShareIIsUsbSection("usbenc"), 1);
}

}  // namespace
