// The migration's tree walk on directory descriptors.
#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "orve_acl.h"
#include "share_log.h"

namespace {

// Directories held open along the walk's path; deeper directories let go of
// their parent while they are walked and open it again afterwards.
const int kMaxHeldDirs = 64;

enum class Kind { kDirectory, kFile, kOther };

struct Entry {
    std::string name;
    unsigned char type;
};

// "." and ".." are passed over whatever the veto test answers: walking them would
// never end.
bool IsSkippedName(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || ORVEEAIsVetoFile(name) == 1 || strcmp(name, "#recycle") == 0 || strcmp(name, "#snapshot") == 0;
}

// The kind of an entry: from the directory, or from fstatat where the directory
// does not report it.
Kind KindOf(int dirFd, const Entry& entry) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::kOther;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    return type == DT_DIR ? Kind::kDirectory : type == DT_REG ? Kind::kFile : Kind::kOther;
}

void LogSkipped(const std::string& path) { SHARE_LOGE("%s:%d [%s] not dir or regular file. skip migration!", path.c_str()); }

void LogOtherFileSystem(const std::string& path) {
    SHARE_LOGE("%s:%d [%s] on another file system. skip migration!", path.c_str());
}

void LogOpenFailed(const std::string& path, int error) {
    SHARE_LOGE("%s:%d Failed to open %s. reason: %s", path.c_str(), strerror(error));
}

// The entries of the directory `fd` that a walk handles, in directory order.
bool ReadEntries(int fd, std::vector<Entry>* entries) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the stream takes its descriptor
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (!IsSkippedName(entry->d_name)) entries->push_back(Entry{entry->d_name, entry->d_type});
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

class Walker {
public:
    Walker(MigrationVisitor& visitor, dev_t rootDev) : visitor_(visitor), rootDev_(rootDev) {}

    // The item `fd` (owned here) and everything below it.
    bool Item(int fd, const char* name, std::string& path, bool directory, int depth, const struct stat& st,
              const struct stat* parentSt, int& parentFd) {
        bool ok = true;
        if (directory && visitor_.Descend(MigrationItem{fd, name, path, directory, depth, st, parentSt})) {
            const bool letGo = parentFd >= 0 && held_ >= kMaxHeldDirs;
            if (letGo) {
                close(parentFd);
                parentFd = -1;
            } else {
                ++held_;
            }
            ok = Content(fd, path, depth, st);
            if (!letGo) --held_;
        }
        ok = ok && fd >= 0 && visitor_.Visit(MigrationItem{fd, name, path, directory, depth, st, parentSt});
        if (parentFd < 0 && parentSt) ok = Reopen(fd, path, *parentSt, &parentFd) && ok;
        if (fd >= 0) close(fd);
        return ok;
    }

private:
    // The entries of the directory `fd`, which may be let go and opened again.
    bool Content(int& fd, std::string& path, int depth, const struct stat& st) {
        std::vector<Entry> entries;
        if (!ReadEntries(fd, &entries)) {
            LogOpenFailed(path, errno);
            return false;
        }
        for (const Entry& entry : entries) {
            const size_t mark = path.size();
            path += '/';
            path += entry.name;
            bool ok = Child(fd, entry, path, depth + 1, st);
            path.resize(mark);
            if (!ok) return false;
        }
        return true;
    }

    // One entry of the directory `dirFd`; `dirFd` may be let go and opened again.
    bool Child(int& dirFd, const Entry& entry, std::string& path, int depth, const struct stat& dirSt) {
        const Kind kind = KindOf(dirFd, entry);
        if (kind == Kind::kOther) {
            LogSkipped(path);
            return true;
        }
        const bool directory = kind == Kind::kDirectory;
        const int flags = directory ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC;
        int fd = openat(dirFd, entry.name.c_str(), flags);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR || error == ENOENT) {  // changed since it was read
                LogSkipped(path);
                return true;
            }
            LogOpenFailed(path, error);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            LogOpenFailed(path, errno);
            close(fd);
            return false;
        }
        if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            LogSkipped(path);
            close(fd);
            return true;
        }
        if (st.st_dev != rootDev_) {
            LogOtherFileSystem(path);
            close(fd);
            return true;
        }
        return Item(fd, entry.name.c_str(), path, directory, depth, st, &dirSt, dirFd);
    }

    // Opens the parent of the directory `fd` again, refusing a parent that is no
    // longer the directory the walk came from.
    bool Reopen(int fd, const std::string& path, const struct stat& parentSt, int* parentFd) {
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (parent >= 0 && fstat(parent, &st) == 0 && st.st_dev == parentSt.st_dev && st.st_ino == parentSt.st_ino) {
            *parentFd = parent;
            return true;
        }
        SHARE_LOGE("%s:%d [%s] moved during the walk", path.c_str());
        if (parent >= 0) close(parent);
        return false;
    }

    MigrationVisitor& visitor_;
    const dev_t rootDev_;
    int held_ = 0;
};

int OpenRoot(const char* systemPath, struct stat* st) {
    const std::string real = QARNCSystemPathGet(systemPath);
    int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        LogOpenFailed(systemPath, errno);
        return -1;
    }
    if (fstat(fd, st) != 0) {
        LogOpenFailed(systemPath, errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool WalkMigrationTree(const char* systemPath, const char* rootName, MigrationVisitor& visitor) {
    if (!systemPath || !rootName) return false;
    struct stat st;
    int fd = OpenRoot(systemPath, &st);
    if (fd < 0) return false;
    std::string path = systemPath;
    int noParent = -1;
    return Walker(visitor, st.st_dev).Item(fd, rootName, path, true, 0, st, nullptr, noParent);
}

int CountMigrationRootDirs(const char* systemPath) {
    struct stat rootSt;
    int fd = OpenRoot(systemPath, &rootSt);
    if (fd < 0) return -1;
    std::vector<Entry> entries;
    if (!ReadEntries(fd, &entries)) {
        LogOpenFailed(systemPath, errno);
        close(fd);
        return -1;
    }
    int count = 0;
    for (const Entry& entry : entries) {
        struct stat st;
        if (KindOf(fd, entry) == Kind::kDirectory &&
            fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == rootSt.st_dev)
            ++count;
    }
    close(fd);
    return count;
}
