// Copying, measuring and removing real directory trees, descriptor by
// descriptor (openat and friends), so that deep trees of many small files cost
// one system call per step and no path is ever rebuilt.
#include "tree_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace orve_standin {
namespace tree {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor or a directory stream when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

class Dir {
public:
    explicit Dir(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr) {
        if (!dir_ && fd >= 0) ::close(fd);
    }
    ~Dir() {
        if (dir_) closedir(dir_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    bool ok() const { return dir_ != nullptr; }
    int fd() const { return dirfd(dir_); }
    // The next entry other than "." and ".."; null at the end.
    struct dirent* Next() {
        while (struct dirent* entry = readdir(dir_)) {
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            return entry;
        }
        return nullptr;
    }

private:
    DIR* dir_;
};

int OpenDirAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The copy of one tree: its options, its pace and the bytes not yet reported.
class Copier {
public:
    explicit Copier(const CopyOptions& options)
        : options_(options), start_(Clock::now()), lastReport_(start_) {
        chunk_ = kMaxChunk;
        if (options_.bytesPerSecond > 0)
            chunk_ = std::max<uint64_t>(kMinChunk, std::min<uint64_t>(kMaxChunk, options_.bytesPerSecond / 20));
    }

    bool CopyDir(int from, int to, dev_t device) {
        Dir dir(::dup(from));
        if (!dir.ok()) return false;
        while (struct dirent* entry = dir.Next()) {
            struct stat st;
            if (::fstatat(from, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (!CopyEntry(from, to, entry->d_name, st, device)) return false;
        }
        return true;
    }

    // The last report, also when no byte was copied at all.
    bool Finish() { return Report(true); }

private:
    static constexpr uint64_t kMaxChunk = 8u << 20;
    static constexpr uint64_t kMinChunk = 64u << 10;

    bool CopyEntry(int from, int to, const char* name, const struct stat& st, dev_t device) {
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device) return true;  // another file system: not this tree's
            if (::mkdirat(to, name, 0700) != 0) return false;
            Fd src(OpenDirAt(from, name));
            Fd dst(OpenDirAt(to, name));
            if (src.get() < 0 || dst.get() < 0 || !CopyDir(src.get(), dst.get(), device)) return false;
            return CopyAttributes(dst.get(), st);
        }
        if (S_ISREG(st.st_mode)) return CopyFile(from, to, name, st);
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
            ssize_t n = ::readlinkat(from, name, target.data(), target.size() - 1);
            if (n < 0) return false;
            target[static_cast<size_t>(n)] = '\0';
            if (::symlinkat(target.data(), to, name) != 0) return false;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::fchownat(to, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
            ::utimensat(to, name, times, AT_SYMLINK_NOFOLLOW);
            return true;
        }
        if (S_ISFIFO(st.st_mode)) {
            if (::mkfifoat(to, name, st.st_mode & 07777) != 0) return false;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(to, name, times, 0);
            return true;
        }
        return true;  // devices and sockets are not folder data
    }

    bool CopyFile(int from, int to, const char* name, const struct stat& st) {
        Fd src(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (src.get() < 0) return false;
        Fd dst(::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (dst.get() < 0) return false;
        if (!CopyData(src.get(), dst.get())) return false;
        return CopyAttributes(dst.get(), st);
    }

    bool CopyData(int src, int dst) {
        bool kernelCopy = true;
        std::vector<char> buffer;
        for (;;) {
            ssize_t n = -1;
            if (kernelCopy) {
                n = ::copy_file_range(src, nullptr, dst, nullptr, chunk_, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty()) buffer.resize(std::min<uint64_t>(chunk_, 1u << 20));
                n = ::read(src, buffer.data(), buffer.size());
                if (n > 0 && !WriteAll(dst, buffer.data(), static_cast<size_t>(n))) return false;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) return true;
            if (!Copied(static_cast<uint64_t>(n))) return false;
        }
    }

    static bool WriteAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    static bool CopyAttributes(int fd, const struct stat& st) {
        ::fchown(fd, st.st_uid, st.st_gid);  // allowed only to a privileged process
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::fchmod(fd, st.st_mode & 07777) == 0 && ::futimens(fd, times) == 0;
    }

    // Counts copied bytes, keeps the pace and reports when it is time.
    bool Copied(uint64_t bytes) {
        pending_ += bytes;
        copied_ += bytes;
        if (options_.bytesPerSecond > 0) {
            const auto due = start_ + std::chrono::microseconds(copied_ * 1000000 / options_.bytesPerSecond);
            if (due > Clock::now()) std::this_thread::sleep_until(due);
        }
        return Report(false);
    }

    bool Report(bool last) {
        if (!options_.listener) return true;
        const auto now = Clock::now();
        if (!last && (pending_ == 0 || now - lastReport_ < std::chrono::milliseconds(options_.reportEveryMillis)))
            return true;
        if (last && pending_ == 0 && reported_) return true;
        lastReport_ = now;
        reported_ = true;
        const uint64_t bytes = pending_;
        pending_ = 0;
        if (options_.listener(bytes)) return true;
        errno = ECANCELED;
        return false;
    }

    const CopyOptions& options_;
    uint64_t chunk_;
    uint64_t copied_ = 0;
    uint64_t pending_ = 0;
    bool reported_ = false;
    Clock::time_point start_;
    Clock::time_point lastReport_;
};

bool SumDir(int fd, dev_t device, uint64_t* bytes) {
    Dir dir(fd);
    if (!dir.ok()) return false;
    while (struct dirent* entry = dir.Next()) {
        // Only regular files and directories count: the entry's type spares the rest a stat.
        if (entry->d_type != DT_REG && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        struct stat st;
        if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            *bytes += static_cast<uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode) && st.st_dev == device) {
            int sub = OpenDirAt(dir.fd(), entry->d_name);
            if (sub < 0 || !SumDir(sub, device, bytes)) return false;
        }
    }
    return true;
}

bool RemoveDirContents(int fd) {
    Dir dir(fd);
    if (!dir.ok()) return false;
    bool ok = true;
    while (struct dirent* entry = dir.Next()) {
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = ::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            int sub = OpenDirAt(dir.fd(), entry->d_name);
            ok = sub >= 0 && RemoveDirContents(sub) && ok;
            ok = ::unlinkat(dir.fd(), entry->d_name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = (::unlinkat(dir.fd(), entry->d_name, 0) == 0 || errno == ENOENT) && ok;
        }
    }
    return ok;
}

}  // namespace

bool CopyContents(const std::string& from, const std::string& to, const CopyOptions& options) {
    Fd src(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd dst(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (src.get() < 0 || dst.get() < 0 || ::fstat(src.get(), &st) != 0) return false;
    Copier copier(options);
    return copier.CopyDir(src.get(), dst.get(), st.st_dev) && copier.Finish();
}

bool RegularFileBytes(const std::string& path, uint64_t* bytes) {
    *bytes = 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
    return SumDir(fd.release(), st.st_dev, bytes);
}

bool Remove(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && RemoveDirContents(fd);
    return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tree
}  // namespace orve_standin
