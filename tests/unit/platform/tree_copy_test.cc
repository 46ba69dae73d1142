// Folder trees as the device's operations copy and remove them: one tree of
// every kind of entry copied by clone, snapshot take, restore, move and
// conversion and compared entry by entry; a user swapping an entry for a link
// or a pipe while they copy; a file system mounted inside a folder; and the
// journalled clone and restore killed at each of their moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_scan.h"
#include "orve_recycle.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_test::ReadFileBytes;
using orve_test::TestRoot;

// Two volumes with different file systems, so a clone or move to /volume2 leaves the source's
// volume while a snapshot, restore or conversion stays on /volume1. The tests fill the directory
// of the "docs" share directly through its real path.
const char kWorld[] = R"JSON({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888}],
  "conf": {"support_share_encryption": "yes"},
  "shares": [{"name": "docs", "volume": "/volume1", "acl_mode": true}]
})JSON";

// An ordinary owner, unlike the tests' own process, which needs root's rights for chown, mknod and
// mount.
const uid_t kUser = 1024;
const gid_t kGroup = 100;
const int kMountPoint = 0x9A00;  // a file system is mounted inside the folder

// ---- a tree of every kind of entry ----

void Write(const std::string& path, const std::string& content, mode_t mode = 0644) {
    // The mode passed to open is cut by the umask, so a mode that matters exactly has to be set
    // with chmod. A failed ASSERT here returns from this helper only; the calling test runs on
    // with the failure recorded.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

// Sets fixed old times on every entry below `dir` and on `dir`, deepest first.
void SetOldTimes(const std::string& dir, long seconds) {
    // A directory's own times are set after its entries are visited, because listing it can change
    // its access time.
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            const std::string path = dir + "/" + e->d_name;
            struct stat st;
            // The step of 7 seconds gives each level its own times. Called with 1500000000, an
            // entry directly in the top gets that access time and an entry in "sub" gets
            // 1500000007. The times this inner call puts on the subdirectory itself are replaced
            // just below by the ones of its parent's level.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) SetOldTimes(path, seconds + 7);
            const struct timespec times[2] = {{seconds, 123}, {seconds + 60, 456000}};
            // The times belong to the link itself: without AT_SYMLINK_NOFOLLOW, "link.out" would
            // lead to the machine's own /etc/passwd. The odd nanoseconds show up a copy that keeps
            // only whole seconds. Names that share an inode share its times, so the last name
            // visited decides them.
            utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        closedir(d);
    }
    const struct timespec times[2] = {{seconds, 0}, {seconds + 3600, 0}};
    utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Fills the folder directory `top` with empty and sparse files, hard links
// (one across directories), links to inside and outside, a pipe, a device
// node and a socket, an ACL-mode folder's attribute on directories and files,
// a user's 0700 directory, odd names, and gives `top` itself a user, a mode
// and an attribute.
void BuildTree(const std::string& top) {
    Write(top + "/empty", "");
    Write(top + "/plain.txt", "hello", 0640);
    {
        int fd = open((top + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
        // The end lands at 16777216 - 3 = 16777213, so the file is exactly 16 MiB long with 8
        // bytes written. The gap between them is what the `holes` field looks for after the copy.
        ASSERT_EQ(pwrite(fd, "end", 3, (16 << 20) - 3), 3);
        close(fd);
    }
    ASSERT_EQ(mkdir((top + "/sub").c_str(), 0755), 0);
    Write(top + "/hard.a", "shared");
    // One inode gets three names, one of them in another directory, so a copier has to remember
    // inodes over the whole tree and not only within one directory.
    ASSERT_EQ(link((top + "/hard.a").c_str(), (top + "/sub/hard.b").c_str()), 0);
    ASSERT_EQ(link((top + "/hard.a").c_str(), (top + "/hard.c").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", (top + "/link.in").c_str()), 0);
    // An absolute target outside the tree: a copy has to hold the link with this text, not the
    // file it leads to.
    ASSERT_EQ(symlink("/etc/passwd", (top + "/link.out").c_str()), 0);
    // This target resolves only from inside "sub", so a copy that rewrites or resolves targets
    // gives a different text.
    ASSERT_EQ(symlink("../plain.txt", (top + "/sub/link.up").c_str()), 0);
    ASSERT_EQ(mkfifo((top + "/pipe").c_str(), 0640), 0);
    // Making a device node needs CAP_MKNOD. The test that drops this capability relies on this
    // entry to make the copy fail.
    ASSERT_EQ(mknod((top + "/null.dev").c_str(), S_IFCHR | 0620, makedev(1, 3)), 0);
    // mknod makes the socket's directory entry without a process that listens on it.
    ASSERT_EQ(mknod((top + "/sock").c_str(), S_IFSOCK | 0755, 0), 0);
    ASSERT_EQ(mkdir((top + "/acl").c_str(), 0770), 0);
    Write(top + "/acl/file", "acl data");
    // The directory and the file get different values, so an attribute copied from the parent
    // instead of the entry itself is noticed.
    ASSERT_EQ(setxattr((top + "/acl").c_str(), "user.orve.acl", "dir-acl", 7, 0), 0);
    ASSERT_EQ(setxattr((top + "/acl/file").c_str(), "user.orve.acl", "file-acl", 8, 0), 0);
    ASSERT_EQ(mkdir((top + "/private").c_str(), 0700), 0);
    Write(top + "/private/own.txt", "mine", 0600);
    ASSERT_EQ(chown((top + "/private").c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chown((top + "/private/own.txt").c_str(), kUser, kGroup), 0);
    // lchown changes the owner of the link; chown would change "plain.txt" instead.
    ASSERT_EQ(lchown((top + "/link.in").c_str(), kUser, kGroup), 0);
    ASSERT_EQ(mkdir((top + "/#recycle").c_str(), 0700), 0);
    Write(top + "/line\nbreak", "nl");
    // These bytes are not valid UTF-8, so the name survives only if it is handled as plain bytes.
    Write(top + "/\xff\xfe bytes", "latin");
    // chmod is not cut by the umask, so the set-group-ID bit and the group's write permission are
    // there whatever the umask is.
    ASSERT_EQ(chmod((top + "/sub").c_str(), 02775), 0);
    ASSERT_EQ(setxattr(top.c_str(), "user.orve.acl", "top-acl", 7, 0), 0);
    ASSERT_EQ(chown(top.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chmod(top.c_str(), 0700), 0);
    // This comes last because each entry made, linked or removed in a directory sets that
    // directory's modification time to now.
    SetOldTimes(top, 1500000000);
}

// What a comparison looks at in one entry.
struct Entry {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // The change time is left out, since the kernel sets it and no copy can carry it over.
    struct timespec atime {}, mtime {};
    std::map<std::string, std::string> xattrs;
    std::string content;   // a regular file's bytes, a link's target
    dev_t rdev = 0;
    // Empty for directories and for files with a single name.
    std::string linkedTo;  // the first name of the tree that shares this inode
    bool holes = false;    // allocated less than its size
};

// A file's bytes, read without touching its access time.
std::string ReadKeepingAtime(const std::string& path) {
    std::string out;
    // O_NOATIME keeps the reading from altering the access time that is compared later; Linux
    // grants it to the file's owner or a process with CAP_FOWNER. O_NOFOLLOW makes the open fail
    // if the name is a link.
    int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_NOFOLLOW);
    if (fd < 0) return "?";
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::map<std::string, std::string> Xattrs(const std::string& path) {
    std::map<std::string, std::string> out;
    char names[4096];
    // The l variants read the attributes of a link itself. The names come back one after another,
    // each ended by a zero byte, which is why the loop steps by strlen + 1. An error gives -1 and
    // so an empty map.
    const ssize_t size = llistxattr(path.c_str(), names, sizeof(names));
    for (const char* name = names; size > 0 && name < names + size; name += strlen(name) + 1) {
        if (!strcmp(name, "trusted.orve.write")) continue;  // a snapshot's own bookkeeping
        char value[4096];
        const ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
        // The value is built with the length the call returned, because it may hold zero bytes and
        // has no terminator.
        out[name] = length >= 0 ? std::string(value, static_cast<size_t>(length)) : "?";
    }
    return out;
}

// Describes one entry and then recurses into it if it is a directory. `rel` is the path below
// `top`, empty for `top` itself; both maps are shared by the whole walk, so names in different
// directories can be found to share an inode.
void DescribeInto(const std::string& top, const std::string& rel, std::map<std::string, Entry>* out,
                  std::map<std::pair<dev_t, ino_t>, std::string>* inodes) {
    const std::string path = rel.empty() ? top : top + "/" + rel;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    Entry entry;
    entry.mode = st.st_mode;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    entry.atime = st.st_atim;
    entry.mtime = st.st_mtim;
    entry.xattrs = Xattrs(path);
    // st_rdev means something only for device nodes, so other kinds keep 0 and compare equal.
    entry.rdev = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? st.st_rdev : 0;
    if (S_ISREG(st.st_mode)) {
        entry.content = ReadKeepingAtime(path);
        // st_blocks counts units of 512 bytes whatever the file system's block size. A 5-byte file
        // in one 4 KiB block has 8 * 512 = 4096, not less than 5, so no holes; an empty file gives
        // 0 < 0, also none.
        entry.holes = st.st_blocks * 512 < st.st_size;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof(target));
        // readlink adds no terminating zero, so the length has to come from its result.
        entry.content = std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // A directory's link count can rise with its subdirectories and says nothing about shared
    // names.
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        // emplace leaves an existing key alone and returns its element, so the first name met
        // stays the answer. In BuildTree's folder, "hard.a", "hard.c" and "sub/hard.b" are met in
        // that order, and all three get "hard.a".
        auto inserted = inodes->emplace(std::make_pair(st.st_dev, st.st_ino), rel);
        entry.linkedTo = inserted.first->second;
    }
    (*out)[rel.empty() ? "." : rel] = entry;
    if (!S_ISDIR(st.st_mode)) return;
    // The names are collected and the directory closed before the recursion, so a deep tree
    // doesn't keep one open directory per level.
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir's order can differ between source and copy. Without the sort, the first name of a
    // shared inode could differ too, and `linkedTo` would disagree between equal trees.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) DescribeInto(top, rel.empty() ? name : rel + "/" + name, out, inodes);
}

// Every entry at and below `top` by its path from there ("." for `top`).
std::map<std::string, Entry> Describe(const std::string& top) {
    std::map<std::string, Entry> out;
    std::map<std::pair<dev_t, ino_t>, std::string> inodes;
    DescribeInto(top, "", &out, &inodes);
    return out;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Expects the copy to hold what the source held, entry by entry. `writeMask`
// takes write permissions out of the comparison of directories and files (a
// snapshot's copy is read-only).
void ExpectSameTree(const std::map<std::string, Entry>& source, const std::map<std::string, Entry>& copy,
                    mode_t writeMask = 07777) {
    std::vector<std::string> sourceNames, copyNames;
    for (const auto& item : source) sourceNames.push_back(item.first);
    for (const auto& item : copy) copyNames.push_back(item.first);
    // The names are compared first: a missing entry stops the comparison here, so copy.at() below
    // cannot throw, and an extra entry in the copy is noticed although the loop walks only the
    // source.
    ASSERT_EQ(sourceNames, copyNames);
    for (const auto& item : source) {
        const Entry& a = item.second;
        const Entry& b = copy.at(item.first);
        // The file type is compared in each case, and links, pipes, devices and sockets keep all
        // permission bits in the comparison. With 07555, a source file of 0644 and a copy of 0444
        // both come to 0444, while the set-group-ID bit of 02775 still counts.
        const mode_t mask = S_ISDIR(a.mode) || S_ISREG(a.mode) ? (S_IFMT | writeMask) : (S_IFMT | 07777);
        EXPECT_EQ(a.mode & mask, b.mode & mask) << item.first;
        EXPECT_EQ(a.uid, b.uid) << item.first;
        EXPECT_EQ(a.gid, b.gid) << item.first;
        EXPECT_TRUE(SameTime(a.mtime, b.mtime)) << item.first;
        // Listing a directory or reading a link can itself change the access time, and Describe
        // does both, so only the other kinds are compared.
        if (!S_ISLNK(a.mode) && !S_ISDIR(a.mode)) {
            EXPECT_TRUE(SameTime(a.atime, b.atime)) << item.first;
        }
        EXPECT_EQ(a.xattrs, b.xattrs) << item.first;
        EXPECT_EQ(a.content, b.content) << item.first;
        EXPECT_EQ(a.rdev, b.rdev) << item.first;
        EXPECT_EQ(a.linkedTo, b.linkedTo) << item.first;
        EXPECT_EQ(a.holes, b.holes) << item.first;
    }
}

// Makes a record in memory with only a name and a path; it stores nothing itself. The caller frees
// it with ORVEShareFree.
PORVESHARE NewRecord(const char* name, const char* path) {
    ORVESHARE_INIT init = {name, path, nullptr, nullptr};
    PORVESHARE share = nullptr;
    EXPECT_EQ(ORVEShareDefaultGet(&init, &share), 0);
    return share;
}

// Runs `call` with the stored record of `name`.
int WithShare(const char* name, const std::function<int(PORVESHARE)>& call) {
    // Answers -1 when the record cannot be read, without running `call`. The record is freed as
    // soon as `call` returns, so `call` must not keep the pointer.
    PORVESHARE share = nullptr;
    if (ORVEShareGet(name, &share) != 0) return -1;
    const int rc = call(share);
    ORVEShareFree(share);
    return rc;
}

// Needs two records at once: the stored one of the source and a new one for the copy. A null
// `snapshot` clones the folder's present data, otherwise the named snapshot's.
int Clone(const char* source, const char* name, const char* path, const char* snapshot) {
    return WithShare(source, [&](PORVESHARE from) {
        PORVESHARE record = NewRecord(name, path);
        const int rc = ORVEShareClone(from, record, snapshot);
        ORVEShareFree(record);
        return rc;
    });
}

// Answers the name the snapshot was given, which is also its directory's name below
// @sharesnap/<folder>. A failure is recorded as a test failure and the caller goes on.
std::string TakeSnapshot(const char* name) {
    char buf[128] = "";
    EXPECT_EQ(WithShare(name, [&](PORVESHARE share) { return ORVEShareSnapCreate(share, buf, sizeof(buf), nullptr); }),
              0)
        << std::hex << QARNCErrGet();
    return buf;
}

int Restore(const char* name, const std::string& snapshot) {
    return WithShare(name, [&](PORVESHARE share) { return ORVEShareSnapRestore(share, snapshot.c_str(), 0); });
}

// Transforms the folder on the volume it is already on and hands over an encryption password, so
// the result is looked for under the same path as before.
int Convert(const char* name) {
    _ORVESHAREARGS* args = ORVEShareArgsAlloc();
    ORVEShareArgsSetEncryptPassword(args, "convert-secret");
    const int rc = ORVEShareTransform(name, "/volume1", nullptr, nullptr, args);
    free(args);
    return rc;
}

// The names under a volume directory that hold `part`.
std::vector<std::string> NamesHolding(const std::string& dir, const char* part) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strstr(e->d_name, part)) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// ---- every operation that copies a folder keeps every entry ----

struct CopyCase {
    const char* operation;
    // Copies the folder "docs" and answers the system path of the copy.
    std::function<std::string(TestRoot&)> copy;
    // 07777 compares all permission bits; 07555 leaves out the write bits that a snapshot takes
    // away.
    mode_t writeMask;
};

TEST(FolderCopy, EveryOperationKeepsEveryKindOfEntry) {
    const CopyCase cases[] = {
        {"clone",
         [](TestRoot&) {
             EXPECT_EQ(Clone("docs", "copy", "/volume2/copy", nullptr), 0) << std::hex << QARNCErrGet();
             return std::string("/volume2/copy");
         },
         07777},
        {"snapshot take",
         [](TestRoot&) { return "/volume1/@sharesnap/docs/" + TakeSnapshot("docs"); }, 07555},
        {"clone of a snapshot",
         [](TestRoot&) {
             const std::string snapshot = TakeSnapshot("docs");
             // The snapshot's entries are read-only, yet the mask for this case is 07777: the
             // clone has to have the write permissions the folder had before the snapshot.
             EXPECT_EQ(Clone("docs", "copy", "/volume1/copy", snapshot.c_str()), 0) << std::hex << QARNCErrGet();
             return std::string("/volume1/copy");
         },
         07777},
        {"restore",
         [](TestRoot& root) {
             const std::string snapshot = TakeSnapshot("docs");
             // One file is added and one hard link removed after the snapshot, so the restore has
             // to take away the first and bring back the second, joined to the same inode as its
             // other names.
             root.WriteFile("/volume1/docs/later.txt", "later");
             EXPECT_EQ(unlink(root.Real("/volume1/docs/sub/hard.b").c_str()), 0);
             EXPECT_EQ(Restore("docs", snapshot), 0) << std::hex << QARNCErrGet();
             return std::string("/volume1/docs");
         },
         07777},
        {"move",
         [](TestRoot&) {
             EXPECT_EQ(ORVEShareMove("docs", "/volume2", nullptr, nullptr, nullptr), 0) << std::hex << QARNCErrGet();
             return std::string("/volume2/docs");
         },
         07777},
        {"conversion",
         [](TestRoot&) {
             EXPECT_EQ(Convert("docs"), 0) << std::hex << QARNCErrGet();
             return std::string("/volume1/docs");
         },
         07777},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.operation);
        // Each case gets a new root, because two of them make a folder called "copy" and others
        // change or move "docs" itself.
        TestRoot root{std::string(kWorld)};
        BuildTree(root.Real("/volume1/docs"));
        // Described before the operation, since a move takes the source away and a restore
        // replaces it.
        const auto source = Describe(root.Real("/volume1/docs"));
        const std::string copy = c.copy(root);
        ExpectSameTree(source, Describe(root.Real(copy)), c.writeMask);
    }
}

TEST(FolderCopy, ASnapshotIsReadOnlyAndItsRemovalLeavesNothing) {
    TestRoot root{std::string(kWorld)};
    BuildTree(root.Real("/volume1/docs"));
    const std::string snapshot = TakeSnapshot("docs");
    const std::string copy = root.Real("/volume1/@sharesnap/docs/" + snapshot);
    struct stat st;
    ASSERT_EQ(stat((copy + "/sub").c_str(), &st), 0);
    // The bits are checked instead of trying a write, because root may write whatever the mode
    // says.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((copy + "/plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    PQARNSZLIST names = QARNCSzListAlloc(1);
    QARNCSzListPush(&names, snapshot.c_str());
    PQARNCMRESULT result = QARNCMResultAlloc();
    EXPECT_EQ(WithShare("docs", [&](PORVESHARE share) { return ORVEShareSnapDelete(share, names, &result); }), 0);
    QARNCMResultFree(result);
    QARNCSzListFree(names);
    // The removal has to get through directories without write permission, down to the snapshot's
    // own directory.
    EXPECT_NE(lstat(copy.c_str(), &st), 0);
}

// Drops this process's right to make device nodes; false when it cannot.
bool DropMknod() {
    // Version 3 of the interface passes capabilities as two 32-bit words, hence the array of two.
    // The pid 0 means the calling thread.
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_MKNOD is 27, so this clears bit 27 of word 0. Only the effective set changes, and that
    // is the one the kernel checks in mknod.
    data[CAP_MKNOD / 32].effective &= ~(1u << (CAP_MKNOD % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(FolderCopy, ADeviceNodeTheProcessMayNotMakeFailsTheCopyAndLeavesNothing) {
    TestRoot root{std::string(kWorld)};
    BuildTree(root.Real("/volume1/docs"));
    // The capability is dropped in a child, so the parent keeps it for the tests that follow.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 2 tells the parent to skip, 1 that an operation ended otherwise than expected,
        // and 0 that both failed with their own error. _exit runs no destructors, so the child
        // doesn't tear down the TestRoot it shares with its parent.
        if (!DropMknod()) _exit(2);
        const bool cloneFailed = Clone("docs", "copy", "/volume2/copy", nullptr) != 0 && QARNCErrGet() == 0x0B00;
        char buf[128] = "";
        const bool takeFailed =
            WithShare("docs", [&](PORVESHARE s) { return ORVEShareSnapCreate(s, buf, sizeof(buf), nullptr); }) != 0 &&
            QARNCErrGet() == 0x2900;
        _exit(cloneFailed && takeFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this machine does not let a process drop its capabilities";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    EXPECT_NE(lstat(root.Real("/volume2/copy").c_str(), &st), 0);
    PORVESHARE copy = nullptr;
    EXPECT_NE(ORVEShareGet("copy", &copy), 0);
    // Looks for what the failed take might have left: snapshot names hold "GMT". A directory that
    // does not exist gives an empty list as well.
    EXPECT_TRUE(NamesHolding(root.Real("/volume1/@sharesnap/docs"), "GMT").empty());
}

// ---- a user swapping an entry while the folder is copied ----

// A process of the folder's user that swaps "<dir>/victim" between a regular
// file, a link to `secret` and a named pipe until it is stopped.
pid_t StartSwapper(const std::string& dir, const std::string& secret) {
    // The parent gets the child's pid, or -1 when fork failed. The child never returns from here,
    // so the caller has to kill it and wait for it.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The group goes first: once the process has given up root's user id, it may no longer change
    // its group.
    if (setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(2);
    const std::string victim = dir + "/victim", next = dir + "/.next";
    for (unsigned round = 0;; ++round) {
        // The new entry is prepared under ".next" and renamed over the victim in one step, so a
        // copy finds the name there but may find another kind behind it than a moment before.
        unlink(next.c_str());
        switch (round % 3) {
            case 0: {
                int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) close(fd);
                break;
            }
            case 1:
                if (symlink(secret.c_str(), next.c_str()) != 0) _exit(3);
                break;
            default:
                // Opening a pipe for reading blocks until a writer comes, and none comes here, so
                // a copy that opens it plainly would hang.
                if (mkfifo(next.c_str(), 0644) != 0) _exit(3);
                break;
        }
        rename(next.c_str(), victim.c_str());
    }
}

TEST(FolderCopy, AnEntrySwappedForALinkOrAPipeIsNeverReadThroughNorWaitedOn) {
    TestRoot root{std::string(kWorld)};
    const std::string docs = root.Real("/volume1/docs");
    Write(docs + "/keep.txt", "kept");
    const std::string play = docs + "/play";
    ASSERT_EQ(mkdir(play.c_str(), 0755), 0);
    // The user must own this directory to rename entries in it. "keep.txt" lies outside it and
    // stays unchanged through the whole run.
    ASSERT_EQ(chown(play.c_str(), kUser, kGroup), 0);
    const std::string secret = root.Real("/secret.txt");
    // Readable by root only, so the swapper can link to it but not read it; its text can get into
    // a copy only through the process that does the copying.
    Write(secret, "TOPSECRET", 0600);

    const pid_t swapper = StartSwapper(play, secret);
    ASSERT_GT(swapper, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    for (; std::chrono::steady_clock::now() < until; ++rounds) {
        // Clones that succeed stay on the volume, so each round needs a new name.
        const std::string name = "copy" + std::to_string(rounds);
        // Success and failure are both accepted, as the result depends on when the swap falls;
        // only the error code of a failure is fixed.
        if (Clone("docs", name.c_str(), ("/volume2/" + name).c_str(), nullptr) != 0) {
            EXPECT_EQ(QARNCErrGet(), 0x0B00);
        }
        char buf[128] = "";
        if (WithShare("docs", [&](PORVESHARE s) { return ORVEShareSnapCreate(s, buf, sizeof(buf), nullptr); }) != 0) {
            EXPECT_EQ(QARNCErrGet(), 0x2900);
        }
    }
    // More than one round within the two seconds shows that the copies came to an end.
    EXPECT_GT(rounds, 1);
    // A move fails while the entry changes under it, or gets through: either way
    // the folder is whole at one place.
    for (int tries = 0; tries < 20 && ORVEShareMove("docs", "/volume2", nullptr, nullptr, nullptr) != 0; ++tries) {
        EXPECT_EQ(QARNCErrGet(), 0x0B00);
        EXPECT_EQ(ReadFileBytes(docs + "/keep.txt"), "kept");
    }
    // The swapper is stopped before the final checks, so the trees hold still while they are read,
    // and waitpid then reaps it.
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    // The path comes from the stored record, because the move may have succeeded or used up its 20
    // tries. The data has to be where the record says.
    EXPECT_EQ(ReadFileBytes(root.Real(share->szPath) + "/keep.txt"), "kept");
    ORVEShareFree(share);
    // The secret itself lies outside both volumes, so its text in a file found here means a copy
    // read through the link.
    for (const std::string& file : orve_test::FilesUnder(root.Real("/volume1")))
        EXPECT_NE(ReadFileBytes(file), "TOPSECRET") << file;
    for (const std::string& file : orve_test::FilesUnder(root.Real("/volume2")))
        EXPECT_NE(ReadFileBytes(file), "TOPSECRET") << file;
}

// ---- a file system mounted inside a folder ----

class MountInside : public ::testing::Test {
protected:
    MountInside() : root(std::string(kWorld)) {}
    void SetUp() override {
        disk = root.Real("/volume1/docs/disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        // Mounting needs privileges that a container often lacks. A skip in SetUp also skips the
        // test's body.
        if (mount("orve-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "this machine does not allow mounting a tmpfs: " << strerror(errno);
        mounted = true;
        // Written after the mount, so the file lands on the tmpfs and not in the directory beneath
        // it.
        Write(disk + "/keep.txt", "on the disk");
        Write(root.Real("/volume1/docs/own.txt"), "folder file");
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the tmpfs is gone when TestRoot ends.
        // MNT_DETACH takes it out of the tree even if something still uses it.
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
    void ExpectDiskWhole() { EXPECT_EQ(ReadFileBytes(disk + "/keep.txt"), "on the disk"); }

    TestRoot root;
    std::string disk;
    bool mounted = false;
};

TEST_F(MountInside, MoveRestoreAndRenameRefuseAndTheMountChecksSeeIt) {
    EXPECT_EQ(ORVEFSHasMountPoint("/volume1/docs"), 1);
    // The first check asks about the whole tree below the folder, this one only about the
    // directory named: "disk" is a mount point, "docs" merely holds one.
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/docs/disk"), 1);
    EXPECT_EQ(ORVEFSDirIsMntPoint("/volume1/docs"), 0);
    EXPECT_LT(ORVEShareMove("docs", "/volume2", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QARNCErrGet(), kMountPoint);
    EXPECT_LT(Convert("docs"), 0);
    EXPECT_EQ(QARNCErrGet(), kMountPoint);
    EXPECT_LT(ORVEShareRename("docs", "papers"), 0);
    EXPECT_EQ(QARNCErrGet(), kMountPoint);
    // Taking a snapshot is allowed with the mount inside; putting it back is refused, since that
    // would replace the directory the mount hangs on.
    const std::string snapshot = TakeSnapshot("docs");
    EXPECT_LT(Restore("docs", snapshot), 0);
    EXPECT_EQ(QARNCErrGet(), 0x9A00);
    ExpectDiskWhole();
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/docs/own.txt")), "folder file");
}

TEST_F(MountInside, CopiesLeaveItOutAndRemovalsStopAtIt) {
    const std::string snapshot = TakeSnapshot("docs");
    const std::string copy = root.Real("/volume1/@sharesnap/docs/" + snapshot);
    EXPECT_EQ(ReadFileBytes(copy + "/own.txt"), "folder file");
    struct stat st;
    // The mount point is copied as a directory, but nothing from the file system mounted on it
    // comes along.
    EXPECT_EQ(lstat((copy + "/disk").c_str(), &st), 0);
    EXPECT_NE(lstat((copy + "/disk/keep.txt").c_str(), &st), 0);
    ASSERT_EQ(Clone("docs", "copy", "/volume2/copy", nullptr), 0) << std::hex << QARNCErrGet();
    EXPECT_NE(lstat(root.Real("/volume2/copy/disk/keep.txt").c_str(), &st), 0);

    PQARNSZLIST names = QARNCSzListAlloc(1);
    QARNCSzListPush(&names, "docs");
    PQARNCMRESULT result = QARNCMResultAlloc();
    // The call answers 0 although the mount remains: the folder's own file is removed, while the
    // file on the mounted disk is still there under its old path.
    EXPECT_EQ(ORVEShareDelete(names, 0, &result), 0);
    QARNCMResultFree(result);
    QARNCSzListFree(names);
    ExpectDiskWhole();
    EXPECT_NE(lstat(root.Real("/volume1/docs/own.txt").c_str(), &st), 0);
}

// ---- a copy's own directories changed while it runs ----

// The move's progress: once the first name of the linked file is copied, the
// directory on its path in the copy is swapped for a link to a directory
// outside, as the owner it was given could do.
std::string gCopiedDir, gOutside;
// The progress callback receives two numbers and no pointer of the caller's, so its state lives in
// globals that the test sets before the move.
bool gSwapped = false;
int SwapCopiedDir(unsigned long long, unsigned long long) {
    struct stat st;
    // Acts once, at the first call that finds the linked file in the copy. gSwapped becomes true
    // only if both the rename and the new link succeed, so the test can tell that the swap took
    // place.
    if (!gSwapped && lstat((gCopiedDir + "/x/f").c_str(), &st) == 0)
        gSwapped = rename((gCopiedDir + "/x").c_str(), (gCopiedDir + "/x.gone").c_str()) == 0 &&
                   symlink(gOutside.c_str(), (gCopiedDir + "/x").c_str()) == 0;
    return 0;
}

// The directories of `dir` in the order a walk meets them.
std::vector<std::string> DirOrder(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] == 'd') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

TEST(FolderCopy, AHardLinkIsNeverMadeThroughADirectoryOfTheCopySwappedForALink) {
    TestRoot root{std::string(R"JSON({
      "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
                  {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888,
                   "write_bytes_per_sec": 4194304}],
      "shares": [{"name": "docs", "volume": "/volume1"}]
    })JSON")};
    const std::string docs = root.Real("/volume1/docs");
    for (const char* dir : {"d1", "d2", "d3"}) ASSERT_EQ(mkdir((docs + "/" + dir).c_str(), 0755), 0);
    // The order is read from the file system, not assumed. The file's first name goes into the
    // directory met first, the bulk data into the second and the other name into the third, so the
    // swap falls between the copying of the two names.
    const std::vector<std::string> order = DirOrder(docs);  // first name, data to copy, second name
    ASSERT_EQ(order.size(), 3u);
    ASSERT_EQ(mkdir((docs + "/" + order[0] + "/x").c_str(), 0755), 0);
    Write(docs + "/" + order[0] + "/x/f", "linked");
    // At the 4194304 bytes per second set for /volume2, this 1 MiB takes about a quarter of a
    // second, which leaves time for a progress call before the third directory.
    Write(docs + "/" + order[1] + "/big", std::string(1 << 20, 'b'));
    ASSERT_EQ(link((docs + "/" + order[0] + "/x/f").c_str(), (docs + "/" + order[2] + "/g").c_str()), 0);
    gOutside = root.Real("/outside");
    ASSERT_EQ(mkdir(gOutside.c_str(), 0700), 0);
    // It has the same name as the linked file, so linking by path through the swapped directory
    // would find this file and give it a second name.
    Write(gOutside + "/f", "secret");
    // Where the move builds its copy before the folder appears under its final path; the callback
    // watches this directory.
    gCopiedDir = root.Real("/volume2/@sharemove/docs/data/" + order[0]);
    gSwapped = false;

    EXPECT_LT(ORVEShareMove("docs", "/volume2", SwapCopiedDir, nullptr, nullptr), 0);
    ASSERT_TRUE(gSwapped);
    struct stat st;
    ASSERT_EQ(stat((gOutside + "/f").c_str(), &st), 0);
    // Still one name: the file outside was not linked into the copy.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadFileBytes(docs + "/" + order[2] + "/g"), "linked");
    EXPECT_NE(lstat(root.Real("/volume2/docs").c_str(), &st), 0);
}

// ---- clone and restore killed at each of their moments ----

// Runs `call` in a child that kills itself at `point` ("<kind>:<point>").
void RunKilledAt(const char* point, const std::function<void()>& call) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child only, so the parent's later calls run through without being killed.
        setenv("ORVE_KILL_AT", point, 1);
        call();
        // Reached only if `call` came back without meeting the point. The parent then sees a
        // normal exit, not SIGKILL, and reports a misspelt or skipped point instead of passing
        // silently.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point << " never reached";
}

TEST(KilledClone, LeavesEitherAWholeFolderOrNothingAndTheNameUsable) {
    const struct {
        const char* point;
        // The outcome turns at "stored": a kill before it has to leave no folder, a kill at it the
        // whole one.
        bool cloned;
    } cases[] = {
        {"clone:making", false}, {"clone:copying", false}, {"clone:copied", false}, {"clone:stored", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        TestRoot root{std::string(kWorld)};
        BuildTree(root.Real("/volume1/docs"));
        const auto source = Describe(root.Real("/volume1/docs"));
        RunKilledAt(c.point, [] { Clone("docs", "copy", "/volume2/copy", nullptr); });
        PORVESHARE copy = nullptr;
        // Called in the parent, which has no kill point set, and before the disk is looked at,
        // since this call does the cleaning up.
        const bool found = ORVEShareGet("copy", &copy) == 0;  // settles what the kill left
        ORVEShareFree(copy);
        EXPECT_EQ(found, c.cloned);
        struct stat st;
        if (c.cloned) {
            ExpectSameTree(source, Describe(root.Real("/volume2/copy")));
            continue;
        }
        EXPECT_NE(lstat(root.Real("/volume2/copy").c_str(), &st), 0);
        // Using the same name and path again shows that neither a record nor a directory of the
        // killed clone stands in the way.
        ASSERT_EQ(Clone("docs", "copy", "/volume2/copy", nullptr), 0) << std::hex << QARNCErrGet();
        ExpectSameTree(source, Describe(root.Real("/volume2/copy")));
    }
}

TEST(KilledRestore, LeavesTheOldDataOrTheSnapshotsWholeAndNoWorkCopy) {
    const struct {
        const char* point;
        // Only a kill at the last point keeps the snapshot's data. Even at "swapped-in" the folder
        // has to go back to its old data.
        bool restored;
    } cases[] = {{"restore:copying", false},  {"restore:copied", false},     {"restore:swapping", false},
                 {"restore:set-aside", false}, {"restore:swapped-in", false}, {"restore:swapped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        TestRoot root{std::string(kWorld)};
        BuildTree(root.Real("/volume1/docs"));
        const auto snapshotData = Describe(root.Real("/volume1/docs"));
        const std::string snapshot = TakeSnapshot("docs");
        root.WriteFile("/volume1/docs/later.txt", "later");
        // Described after "later.txt" was added, so the old data and the snapshot's differ and the
        // comparison can tell which of them is in place.
        const auto oldData = Describe(root.Real("/volume1/docs"));
        RunKilledAt(c.point, [&] { Restore("docs", snapshot); });
        PORVESHARE docs = nullptr;
        ASSERT_EQ(ORVEShareGet("docs", &docs), 0);  // settles what the kill left
        ORVEShareFree(docs);
        ExpectSameTree(c.restored ? snapshotData : oldData, Describe(root.Real("/volume1/docs")));
        EXPECT_TRUE(NamesHolding(root.Real("/volume1"), ".@re").empty());
        ASSERT_EQ(Restore("docs", snapshot), 0) << std::hex << QARNCErrGet();
        ExpectSameTree(snapshotData, Describe(root.Real("/volume1/docs")));
    }
}

// Deletes the folder `name`: its item error, or -1 when the call failed.
int DeleteItemError(const char* name) {
    PQARNSZLIST names = QARNCSzListAlloc(1);
    QARNCSzListPush(&names, name);
    PQARNCMRESULT result = QARNCMResultAlloc();
    int error = -1;
    // A failed call and a missing result for the item both come to -1, so 0 means the folder was
    // deleted without an error.
    if (ORVEShareDelete(names, 0, &result) != 0 || QARNCMResultGetCoreErrorByIndex(result, 0, &error) != 0) error = -1;
    QARNCMResultFree(result);
    QARNCSzListFree(names);
    return error;
}

TEST(KilledRestore, AFolderDeletedAfterItNeverComesBack) {
    for (const char* point : {"restore:copied", "restore:set-aside", "restore:swapped-in", "restore:swapped"}) {
        SCOPED_TRACE(point);
        TestRoot root{std::string(kWorld)};
        root.WriteFile("/volume1/docs/old.txt", "old");
        const std::string snapshot = TakeSnapshot("docs");
        RunKilledAt(point, [&] { Restore("docs", snapshot); });
        // The delete follows the kill directly, with no lookup in between that would settle the
        // restore first.
        EXPECT_EQ(DeleteItemError("docs"), 0);
        PORVESHARE docs = nullptr;
        EXPECT_LT(ORVEShareGet("docs", &docs), 0);  // a later call settles what is left
        ORVEShareFree(docs);
        // Covers the folder and its work copies, whose names begin with the folder's. NamesHolding
        // looks at one level only, so it does not see the "docs" directory inside @sharesnap.
        EXPECT_TRUE(NamesHolding(root.Real("/volume1"), "docs").empty());
    }
}

TEST(KilledRestore, AFolderWhoseRestoreIsBeingSettledIsBusyForADelete) {
    TestRoot root{std::string(kWorld)};
    root.WriteFile("/volume1/docs/old.txt", "old");
    const std::string snapshot = TakeSnapshot("docs");
    RunKilledAt("restore:set-aside", [&] { Restore("docs", snapshot); });
    // Another process has claimed the killed restore and settles it now.
    const std::string holders = root.Real("/var/orve-standin/holders");
    // This test plays the other process: a file named after the holder, with a lock on it, shows
    // that the holder is alive.
    const int settler = open((holders + "/1-1").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(settler, 0);
    ASSERT_EQ(flock(settler, LOCK_SH), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Real("/var/orve-standin/world.db").c_str(), &db), SQLITE_OK);
    // Hands the killed restore's row to the holder "1-1". The single changed row below proves that
    // exactly one piece of work was pending.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE share_work SET holder = '1-1'", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);

    EXPECT_EQ(DeleteItemError("docs"), 0x6400);
    EXPECT_LT(Restore("docs", snapshot), 0);
    EXPECT_EQ(QARNCErrGet(), 0x6400);

    // Closing the only descriptor releases the flock, so the holder counts as ended.
    close(settler);  // the settler ended: the next call settles in its stead
    PORVESHARE docs = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &docs), 0);
    ORVEShareFree(docs);
    EXPECT_EQ(ReadFileBytes(root.Real("/volume1/docs/old.txt")), "old");
    EXPECT_TRUE(NamesHolding(root.Real("/volume1"), ".@re").empty());
}

// ---- names of the platform's own directories ----

TEST(FolderNames, ThePlatformsOwnDirectoryNamesAreRefused) {
    TestRoot root{std::string(kWorld)};
    // The upper-case name shows that case makes no difference, and the names with a number are of
    // the kind a restore's work copies have.
    for (const char* name : {"@sharesnap", "@SHAREMOVE", "@sharebin", "docs.@restore.12", "docs.@replaced.1",
                             "@docs@"}) {
        // Only the bits of the invalid-name flag are compared, so further bits in the answer would
        // not matter.
        EXPECT_EQ(ShareNameCheck(name) & ORVESHARE_NAME_INVALID, ORVESHARE_NAME_INVALID) << name;
        EXPECT_LT(ORVEShareRename("docs", name), 0) << name;
    }
    // Near misses that stay allowed: the word without its "@", an "@" at only one end, and
    // "restore" after a dot but without "@".
    for (const char* name : {"sharesnap", "@home", "mail@", "docs.restore"})
        EXPECT_EQ(ShareNameCheck(name), 0) << name;
}

// ---- links planted by a folder user ----

TEST(FolderLinks, ARecycleBinThatIsALinkIsRefusedAndItsTargetUntouched) {
    TestRoot root{std::string(kWorld)};
    const std::string target = root.Real("/etc/private");
    // The test root may already have this directory, so EEXIST counts as success.
    ASSERT_EQ(mkdir(root.Real("/etc").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), root.Real("/volume1/docs/#recycle").c_str()), 0);
    // The bin is tried both by its path and by the folder's name. chmod follows links, so a call
    // that didn't check would change the target's mode, which is compared at the end.
    EXPECT_LT(ORVERecycleACLChmodBin("/volume1/docs/#recycle", 0), 0);
    EXPECT_LT(ORVERecycleMkdirBinShare("docs", 1, 0, 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(FolderLinks, BrowsingOffRemovesOnlyTheBrowsingLink) {
    TestRoot root{std::string(kWorld)};
    const std::string own = root.Real("/volume1/docs/#snapshot");
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    Write(own + "/mine.txt", "mine");
    // 0 means there was nothing to remove; 1, further down, means that the browsing link was
    // removed. A real directory of the same name is the user's and stays with its contents.
    EXPECT_EQ(WithShare("docs", ORVEShareSnapUnbind), 0);
    EXPECT_EQ(ReadFileBytes(own + "/mine.txt"), "mine");
    ASSERT_EQ(unlink((own + "/mine.txt").c_str()), 0);
    ASSERT_EQ(rmdir(own.c_str()), 0);
    ASSERT_EQ(symlink("/elsewhere", own.c_str()), 0);  // a user's own link of that name
    EXPECT_EQ(WithShare("docs", ORVEShareSnapUnbind), 0);
    struct stat st;
    EXPECT_EQ(lstat(own.c_str(), &st), 0);
    ASSERT_EQ(unlink(own.c_str()), 0);

    EXPECT_EQ(WithShare("docs", ORVEShareSnapBind), 0);
    // lstat looks at the link itself; stat would follow it and report its target.
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(WithShare("docs", ORVEShareSnapUnbind), 1);
    EXPECT_NE(lstat(own.c_str(), &st), 0);
}

TEST(RecordsFiles, TheWorldDatabaseIsPrivateAlsoWhenItWasNot) {
    TestRoot root{std::string(kWorld)};
    const std::string db = root.Real("/var/orve-standin/world.db");
    struct stat st;
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(db.c_str(), 0644), 0);
    // Permissions are put right when the database is opened, so the open connection has to go
    // first; the next call then opens the file again with the loosened mode.
    orve_standin::CloseWorldConnection();
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    ORVEShareFree(share);
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // SQLite keeps these files beside the database in write-ahead mode. They hold its contents
    // too, so they need the same mode, but they may not exist at this moment.
    for (const char* side : {"-wal", "-shm"})
        if (stat((db + side).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << side;
        }
}

}  // namespace
