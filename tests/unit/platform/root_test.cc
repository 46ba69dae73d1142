// The root directory and the mapping of system paths onto it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "orve_conf.h"
#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

struct PathCase {
    const char* systemPath;
    const char* underRoot;  // what follows the root
};

class RootMapping : public ::testing::TestWithParam<PathCase> {};

TEST_P(RootMapping, NeverLeavesTheRoot) {
    orve_test::TestRoot root;
    const PathCase& c = GetParam();
    EXPECT_EQ(orve_standin::RealPath(c.systemPath), root.dir() + c.underRoot);
    EXPECT_EQ(QARNCSystemPathGet(c.systemPath), root.dir() + c.underRoot);
}

INSTANTIATE_TEST_SUITE_P(Paths, RootMapping,
                         ::testing::Values(PathCase{"/volume1/public", "/volume1/public"}, PathCase{"/", ""},
                                           PathCase{"", ""}, PathCase{"/tmp//sharelock/", "/tmp/sharelock"},
                                           PathCase{"/a/./b", "/a/b"}, PathCase{"/../../etc/passwd", "/etc/passwd"},
                                           PathCase{"../x", "/x"}, PathCase{"/volume1/../../..", ""},
                                           PathCase{"/a/b/../../../c", "/c"},
                                           PathCase{"relative/path", "/relative/path"},
                                           PathCase{"/a/..b/c..", "/a/..b/c.."}));

TEST(Root, SetRootSwitchesWorldsAndCreatesTheDirectory) {
    orve_test::TestRoot first;
    orve_standin::SetConf("marker", "first");
    {
        orve_test::TestRoot second;
        EXPECT_EQ(orve_standin::Root(), second.dir());
        OrveConf conf;
        EXPECT_EQ(conf.Def("marker", "none"), "none");
    }
    orve_standin::SetRoot(first.dir());
    OrveConf conf;
    EXPECT_EQ(conf.Def("marker", "none"), "first");
}

TEST(Root, FileExistMapsThroughTheRoot) {
    orve_test::TestRoot root;
    root.WriteFile("/tmp/present", "x");
    EXPECT_EQ(QARNCFileExist("/tmp/present"), 1);
    EXPECT_EQ(QARNCFileExist("/tmp/absent"), 0);
    EXPECT_EQ(QARNCFileExist("/../tmp/present"), 1);
    EXPECT_LT(QARNCFileExist(nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
}

}  // namespace
