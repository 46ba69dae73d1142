// The migration's tree walk against a tree that changes under it, holds another
// file system or whose directories do not report their entries' types: it never
// leaves the folder, never fails for any of them, and counts what it walks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json_text.h"
#include "module_test_util.h"
#include "orve_acl.h"
#include "orve_standin.h"
#include "platform_holder.h"
#include "share_migration_handler.h"
#include "syslog_capture.h"
#include "test_root.h"
#include "tree_walk.h"

// While set, the directory reads of this test binary report no entry's type, as
// some file systems do; otherwise they are the C library's.
std::atomic<bool> gHideEntryTypes{false};

extern "C" struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    static const Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent* entry = next(dir);
    if (entry && gHideEntryTypes) entry->d_type = DT_UNKNOWN;
    return entry;
}

namespace {

using orve_test::Parse;
using orve_test::TestRoot;

const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "shares": [{"name": "docs", "volume": "/volume1"}, {"name": "other", "volume": "/volume1"}]
})";

const std::string kInherit = "orve-acl 1 flags 0x1";

std::string StoredAcl(const std::string& realPath) {
    char buf[4096];
    ssize_t n = lgetxattr(realPath.c_str(), "user.orve.acl", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

void File(const TestRoot& root, const std::string& systemPath) { root.WriteFile(systemPath, "x"); }

std::pair<dev_t, ino_t> Identity(const std::string& realPath) {
    struct stat st;
    EXPECT_EQ(0, lstat(realPath.c_str(), &st)) << realPath;
    return {st.st_dev, st.st_ino};
}

// Writes an inheriting list on every item below the root by its descriptor, as
// the migration does, and records whom it was given. At the first item at depth
// 2 it runs `swap` with that item's name.
class RecordingVisitor : public MigrationVisitor {
public:
    explicit RecordingVisitor(std::function<void(const std::string&)> swap) : swap_(std::move(swap)) {
        acl_->fFlags = ORVE_ACL_FLAG_INHERIT;
    }

    bool Visit(const MigrationItem& item) override {
        seen.insert({item.st.st_dev, item.st.st_ino});
        if (item.depth == 2 && !swapped) {
            swapped = true;
            swap_(item.name);
        }
        return item.depth == 0 || ORVEACLSet(item.path.c_str(), item.fd, acl_.get()) == 0;
    }

    std::set<std::pair<dev_t, ino_t>> seen;
    bool swapped = false;

private:
    std::function<void(const std::string&)> swap_;
    AclList acl_{ORVEACLAlloc(0)};
};

TEST(MigrationWalk, ItemsSwappedForLinksDuringTheWalkNeverLeadOutsideTheFolder) {
    TestRoot root{Parse(kWorld)};
    File(root, "/volume1/docs/a/b/inner.txt");
    File(root, "/volume1/docs/a/c/inner.txt");
    File(root, "/volume1/docs/a/f");
    File(root, "/volume1/other/x.txt");
    File(root, "/volume1/other/sub/y.txt");
    const std::string docs = root.Real("/volume1/docs"), other = root.Real("/volume1/other");
    const std::vector<std::string> outside = {other, other + "/x.txt", other + "/sub", other + "/sub/y.txt"};
    std::set<std::pair<dev_t, ino_t>> outsideIds;
    for (const std::string& path : outside) outsideIds.insert(Identity(path));

    // Once the walk is inside "a": the siblings not walked yet become links out of
    // the folder, and so does "a" itself, so that every path the walk still names
    // below "a" leads outside.
    std::string first;
    RecordingVisitor visitor([&](const std::string& name) {
        first = name;
        for (const char* sibling : {"b", "c", "f"}) {
            if (name == sibling) continue;
            const std::string path = docs + "/a/" + sibling;
            ASSERT_EQ(0, rename(path.c_str(), (docs + "/moved-" + sibling).c_str()));
            const std::string target = std::string(sibling) == "f" ? other + "/x.txt" : other + "/sub";
            ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
        }
        ASSERT_EQ(0, rename((docs + "/a").c_str(), (docs + "/a-moved").c_str()));
        ASSERT_EQ(0, symlink(other.c_str(), (docs + "/a").c_str()));
    });
    orve_test::SyslogClear();
    EXPECT_TRUE(WalkMigrationTree("/volume1/docs", "docs", visitor));
    ASSERT_TRUE(visitor.swapped);

    for (const auto& id : outsideIds) EXPECT_EQ(0u, visitor.seen.count(id));
    for (const std::string& path : outside) EXPECT_EQ("", StoredAcl(path)) << path;
    // What the walk reached before the swap, and "a" itself, got the list where they now are.
    EXPECT_EQ(kInherit, StoredAcl(docs + "/a-moved"));
    EXPECT_EQ(kInherit, StoredAcl(docs + "/a-moved/" + first));
    for (const char* sibling : {"b", "c", "f"}) {
        if (first == sibling) continue;
        EXPECT_TRUE(orve_test::SyslogContains("[/volume1/docs/a/" + std::string(sibling) +
                                              "] not dir or regular file. skip migration!"))
            << orve_test::SyslogDump();
        EXPECT_EQ("", StoredAcl(docs + "/moved-" + sibling)) << sibling;
    }
}

// In a mount namespace of its own, a child process mounts a file system on a
// directory of the folder and migrates the folder; the report of what it saw,
// or null when the machine lets it mount nothing.
Json::Value MigrateWithAMountInside(const TestRoot& root, const std::string& mountPoint) {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    orve_standin::CloseWorldConnection();  // the child opens its own
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string real = root.Real(mountPoint);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", real.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        root.WriteFile(mountPoint + "/inside.txt", "x");
        Json::Value report;
        report["data"] = orve_test::Serve(&ShareMigrationHandler::Migrate,
                                          Parse(R"({"shares": ["docs"], "migrate_method": 0})"),
                                          "ORVE.Core.Share.Migration")["data"];
        report["mount"] = StoredAcl(real);
        report["inside"] = StoredAcl(real + "/inside.txt");
        report["logged"] = orve_test::SyslogContains("[" + mountPoint + "] on another file system. skip migration!");
        const std::string text = JsonText::ToString(report);
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return Json::Value();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return Parse(text);
}

TEST(MigrationWalk, AnEntryOnAnotherFileSystemIsPassedOverInTheCountAndTheWalk) {
    TestRoot root{Parse(kWorld)};
    File(root, "/volume1/docs/a/x.txt");
    ASSERT_EQ(0, mkdir(root.Real("/volume1/docs/mnt").c_str(), 0755));
    const Json::Value report = MigrateWithAMountInside(root, "/volume1/docs/mnt");
    if (report.isNull()) GTEST_SKIP() << "no mount namespace here";
    // The root, its conversion and "a": the mount point is neither counted nor walked.
    EXPECT_EQ(Parse(R"({"shares": ["docs"], "share": "docs", "path": "docs/", "total": 3, "done": 3})"),
              report["data"]);
    EXPECT_EQ("", report["mount"].asString());
    EXPECT_EQ("", report["inside"].asString());
    EXPECT_TRUE(report["logged"].asBool());
    EXPECT_EQ(kInherit, StoredAcl(root.Real("/volume1/docs/a/x.txt")));
}

TEST(MigrationWalk, EntriesOfUnreportedTypeAreExaminedAlikeInTheCountTheWalkAndTheSurvey) {
    TestRoot root{Parse(kWorld)};
    File(root, "/volume1/docs/a/b/x.txt");
    File(root, "/volume1/docs/c/y.txt");
    File(root, "/volume1/docs/top.txt");
    File(root, "/volume1/other/outside.txt");
    const std::string docs = root.Real("/volume1/docs"), other = root.Real("/volume1/other");
    ASSERT_EQ(0, symlink(other.c_str(), (docs + "/dirlink").c_str()));
    ASSERT_EQ(0, symlink((other + "/outside.txt").c_str(), (docs + "/a/filelink").c_str()));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = docs + "/c/sock";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    close(sock);

    gHideEntryTypes = true;
    const Json::Value migrated = orve_test::Serve(&ShareMigrationHandler::Migrate,
                                                  Parse(R"({"shares": ["docs"], "migrate_method": 0})"),
                                                  "ORVE.Core.Share.Migration");
    const Json::Value survey = orve_test::Serve(&ShareMigrationHandler::CheckSuggestion,
                                                Parse(R"({"shares": ["docs"]})"), "ORVE.Core.Share.Migration");
    gHideEntryTypes = false;

    // The root, its conversion and the directories a and c; the links are not.
    EXPECT_EQ(Parse(R"({"shares": ["docs"], "share": "docs", "path": "docs/", "total": 4, "done": 4})"),
              migrated["data"]);
    for (const char* item : {"/a", "/a/b", "/a/b/x.txt", "/c", "/c/y.txt", "/top.txt"})
        EXPECT_EQ(kInherit, StoredAcl(docs + item)) << item;
    EXPECT_EQ("", StoredAcl(other));
    EXPECT_EQ("", StoredAcl(other + "/outside.txt"));
    // The survey walks the migrated folder too (its count lists it as migrated before).
    EXPECT_EQ(Parse(R"({"migrated_before": ["docs"], "fail_shares": ["docs"], "suggestion": 0})"), survey["data"]);
}

}  // namespace
