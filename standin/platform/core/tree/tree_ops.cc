// Copying, measuring and removing real directory trees, descriptor by
// descriptor (openat and friends), so that deep trees of many small files cost
// a few system calls per entry, no path is ever rebuilt and no entry is opened
// again by name after it was classified.
#include "tree_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "orve_standin.h"
#include "qarn_util.h"

namespace orve_standin {
namespace tree {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor when it goes.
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

// A directory stream over a descriptor that it owns.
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

bool SameEntry(const struct stat& a, const struct stat& b) {
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the entry `name` of `parent` that was classified as `classified`,
// never through a link and never waiting on a pipe; -1 with ESTALE when what
// opened is not that entry.
// A file is read without changing its access time where the process may.
int OpenClassified(int parent, const char* name, int flags, const struct stat& classified) {
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int opened = ::openat(parent, name, flags | O_NOATIME);
    if (opened < 0 && errno == EPERM) opened = ::openat(parent, name, flags);
    Fd fd(opened);
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return -1;
    if (!SameEntry(st, classified)) {
        errno = ESTALE;
        return -1;
    }
    return fd.release();
}

int OpenDirAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Where a read-only copy keeps the write permissions it took from an entry
// ("%o" of the bits), so that a copy made from it gives them back.
const char kWriteBitsAttr[] = "trusted.orve.write";

// Copies every extended attribute of `src` that can be read to `dst`. An
// attribute outside the "user." namespace that the process may read but not
// write is left out, as `cp -a` leaves it. With `writeBits`, the write
// permissions a read-only copy kept are not copied but given back there.
bool CopyXattrs(int src, int dst, mode_t* writeBits) {
    char small[1024];
    std::vector<char> large;
    char* names = small;
    ssize_t size = ::flistxattr(src, small, sizeof(small));
    while (size < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(src, nullptr, 0);
        if (needed < 0) return false;
        large.resize(static_cast<size_t>(needed) + 1);
        names = large.data();
        size = ::flistxattr(src, names, large.size());
    }
    if (size < 0) return errno == ENOTSUP;
    std::vector<char> value;
    for (const char* name = names; name < names + size; name += strlen(name) + 1) {
        ssize_t length = ::fgetxattr(src, name, nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<size_t>(length) + 1);
            length = ::fgetxattr(src, name, value.data(), value.size());
        }
        if (length < 0) {
            if (errno == ENODATA) continue;
            return false;
        }
        if (writeBits && strcmp(name, kWriteBitsAttr) == 0) {
            value[static_cast<size_t>(length)] = '\0';
            *writeBits = static_cast<mode_t>(strtoul(value.data(), nullptr, 8)) & 0222;
            continue;
        }
        if (::fsetxattr(dst, name, value.data(), static_cast<size_t>(length), 0) != 0 &&
            !(errno == EPERM && strncmp(name, "user.", 5) != 0))
            return false;
    }
    return true;
}

// The same for an entry that is never opened (a link, a pipe, a node), by its
// name in the copy's directory.
bool CopyNodeAttributes(int dir, const char* name, const struct stat& st) {
    ::fchownat(dir, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!S_ISLNK(st.st_mode) && ::fchmodat(dir, name, st.st_mode & 07777, 0) != 0) return false;
    return ::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

struct InodeKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const InodeKey& other) const { return dev == other.dev && ino == other.ino; }
};

struct InodeHash {
    size_t operator()(const InodeKey& key) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(key.ino) * 31u +
                                               static_cast<unsigned long long>(key.dev));
    }
};

// The first copy of an inode that more than one name shares: its path
// relative to the copy's top, and its inode there.
struct FirstCopy {
    std::string path;
    ino_t ino;
};

// The copy of one tree: its options, its pace, the bytes not yet reported and
// the first copy of every inode that more than one name shares.
class Copier {
public:
    Copier(const CopyOptions& options, dev_t device, int top)
        : options_(options), device_(device), top_(top), start_(Clock::now()), lastReport_(start_) {
        chunk_ = kMaxChunk;
        if (options_.bytesPerSecond > 0)
            chunk_ = std::max<uint64_t>(kMinChunk, std::min<uint64_t>(kMaxChunk, options_.bytesPerSecond / 20));
    }

    bool CopyDir(int from, int to) {
        Dir dir(::dup(from));
        if (!dir.ok()) return false;
        while (struct dirent* entry = dir.Next()) {
            struct stat st;
            if (::fstatat(from, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (!CopyEntry(from, to, entry->d_name, st)) return false;
        }
        return true;
    }

    // Gives an opened copy the attributes of its source: extended attributes,
    // owner (where the process may), mode and times, in that order so that
    // nothing later undoes an earlier one.
    bool CopyAttributes(int src, int dst, const struct stat& st) {
        mode_t writeBits = 0;
        if (!CopyXattrs(src, dst, options_.giveBackWrite ? &writeBits : nullptr)) return false;
        mode_t mode = (st.st_mode & 07777) | writeBits;
        if (options_.readOnly && (mode & 0222)) {
            char bits[8];
            snprintf(bits, sizeof(bits), "%o", static_cast<unsigned>(mode & 0222));
            // A process that may not keep the bits keeps the copy writable.
            if (::fsetxattr(dst, kWriteBitsAttr, bits, strlen(bits), 0) == 0) mode &= ~static_cast<mode_t>(0222);
        }
        ::fchown(dst, st.st_uid, st.st_gid);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::fchmod(dst, mode) == 0 && ::futimens(dst, times) == 0;
    }

    // The last report, also when no byte was copied at all.
    bool Finish() { return Report(true); }

private:
    static constexpr uint64_t kMaxChunk = 8u << 20;
    static constexpr uint64_t kMinChunk = 64u << 10;

    bool CopyEntry(int from, int to, const char* name, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return CopySubdir(from, to, name, st);
        const InodeKey key{st.st_dev, st.st_ino};
        if (st.st_nlink > 1) {
            auto first = links_.find(key);
            if (first != links_.end()) return LinkTo(first->second, to, name);
        }
        bool ok;
        if (S_ISREG(st.st_mode))
            ok = CopyFile(from, to, name, st);
        else if (S_ISLNK(st.st_mode))
            ok = CopyLink(from, to, name, st);
        else
            ok = MakeNode(to, name, st);
        if (!ok || st.st_nlink <= 1) return ok;
        struct stat made;
        if (::fstatat(to, name, &made, AT_SYMLINK_NOFOLLOW) != 0) return false;
        links_.emplace(key, FirstCopy{path_ + name, made.st_ino});
        return true;
    }

    // Makes `name` in `to` one more name of the first copy. The path to that
    // copy runs through directories of the copy that were already given their
    // owners, who may have changed them: what was linked must be that copy.
    bool LinkTo(const FirstCopy& first, int to, const char* name) {
        if (::linkat(top_, first.path.c_str(), to, name, 0) != 0) return false;
        struct stat made;
        if (::fstatat(to, name, &made, AT_SYMLINK_NOFOLLOW) == 0 && made.st_ino == first.ino) return true;
        ::unlinkat(to, name, 0);
        errno = ESTALE;
        return false;
    }

    bool CopySubdir(int from, int to, const char* name, const struct stat& st) {
        if (st.st_dev != device_) {
            if (options_.otherDevice == OtherDevice::kFail) {
                errno = EXDEV;
                return false;
            }
            return ::mkdirat(to, name, 0700) == 0 && CopyNodeAttributes(to, name, st);
        }
        Fd src(OpenClassified(from, name, O_RDONLY | O_DIRECTORY, st));
        if (src.get() < 0 || ::mkdirat(to, name, 0700) != 0) return false;
        Fd dst(OpenDirAt(to, name));
        if (dst.get() < 0) return false;
        const size_t mark = path_.size();
        path_.append(name).push_back('/');
        const bool ok = CopyDir(src.get(), dst.get());
        path_.resize(mark);
        return ok && CopyAttributes(src.get(), dst.get(), st);
    }

    bool CopyFile(int from, int to, const char* name, const struct stat& st) {
        Fd src(OpenClassified(from, name, O_RDONLY, st));
        if (src.get() < 0) return false;
        Fd dst(::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (dst.get() < 0) return false;
        return CopyData(src.get(), dst.get(), st) && CopyAttributes(src.get(), dst.get(), st);
    }

    static bool CopyLink(int from, int to, const char* name, const struct stat& st) {
        std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
        const ssize_t n = ::readlinkat(from, name, target.data(), target.size() - 1);
        if (n < 0) return false;
        if (n > st.st_size) {
            errno = ESTALE;
            return false;
        }
        target[static_cast<size_t>(n)] = '\0';
        return ::symlinkat(target.data(), to, name) == 0 && CopyNodeAttributes(to, name, st);
    }

    // Pipes, sockets and device nodes are made anew, never opened.
    static bool MakeNode(int to, const char* name, const struct stat& st) {
        const mode_t type = st.st_mode & S_IFMT;
        const int made = type == S_IFIFO ? ::mkfifoat(to, name, 0600) : ::mknodat(to, name, type | 0600, st.st_rdev);
        return made == 0 && CopyNodeAttributes(to, name, st);
    }

    // A file's data as far as its size when it was classified. The data of a
    // file whose blocks do not cover its size is copied one data segment at a
    // time, so that its holes stay holes.
    bool CopyData(int src, int dst, const struct stat& st) {
        if (st.st_blocks * 512 >= st.st_size) return CopyRange(src, dst, 0, st.st_size);
        off_t position = 0;
        for (;;) {
            const off_t data = ::lseek(src, position, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) break;
                return false;
            }
            const off_t hole = ::lseek(src, data, SEEK_HOLE);
            if (hole < 0 || !CopyRange(src, dst, data, hole - data)) return false;
            position = hole;
        }
        const off_t end = ::lseek(src, 0, SEEK_END);
        return end >= 0 && ::ftruncate(dst, end) == 0;
    }

    // Copies `length` bytes (fewer when the end comes first) from `offset` in
    // `src` to the same offset in `dst`.
    bool CopyRange(int src, int dst, off_t offset, off_t length) {
        off_t in = offset, out = offset;
        while (length > 0) {
            const uint64_t want = std::min<uint64_t>(chunk_, static_cast<uint64_t>(length));
            ssize_t n = -1;
            if (kernelCopy_) {
                n = ::copy_file_range(src, &in, dst, &out, want, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy_ = false;
                    continue;
                }
            } else {
                if (buffer_.empty()) buffer_.resize(std::min<uint64_t>(chunk_, 1u << 20));
                n = ::pread(src, buffer_.data(), std::min<uint64_t>(want, buffer_.size()), in);
                if (n > 0) {
                    if (!WriteAll(dst, buffer_.data(), static_cast<size_t>(n), out)) return false;
                    in += n;
                    out += n;
                }
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) return true;
            length -= n;
            if (!Copied(static_cast<uint64_t>(n))) return false;
        }
        return true;
    }

    static bool WriteAll(int fd, const char* data, size_t size, off_t offset) {
        while (size > 0) {
            ssize_t n = ::pwrite(fd, data, size, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            offset += n;
            size -= static_cast<size_t>(n);
        }
        return true;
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
    const dev_t device_;
    const int top_;  // the copy's top directory, which hard links are made relative to
    std::string path_;  // the directory being copied, relative to the top, with a final "/"
    std::unordered_map<InodeKey, FirstCopy, InodeHash> links_;
    uint64_t chunk_;
    bool kernelCopy_ = true;
    std::vector<char> buffer_;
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

bool Kept(const struct stat& st, const std::vector<KeptDirectory>& keep) {
    for (const KeptDirectory& kept : keep)
        if (kept.dev == st.st_dev && kept.ino == st.st_ino) return true;
    return false;
}

// Removes what the directory `fd` (owned) holds on `device`; true when it is
// empty afterwards.
bool RemoveContents(int fd, const struct stat& st, dev_t device, const std::vector<KeptDirectory>& keep);

// Opens the directory classified as `st` and empties it; a read-only one (a
// snapshot's copy) is made writable first through its descriptor.
bool EmptyDir(int parent, const char* name, const struct stat& st, dev_t device,
              const std::vector<KeptDirectory>& keep) {
    if (st.st_dev != device || Kept(st, keep)) return false;
    int fd = OpenClassified(parent, name, O_RDONLY | O_DIRECTORY, st);
    return fd >= 0 && RemoveContents(fd, st, device, keep);
}

bool RemoveContents(int fd, const struct stat& st, dev_t device, const std::vector<KeptDirectory>& keep) {
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode | S_IRWXU) & 07777);
    Dir dir(fd);
    if (!dir.ok()) return false;
    bool ok = true;
    while (struct dirent* entry = dir.Next()) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
            ok = (::unlinkat(dir.fd(), entry->d_name, 0) == 0 || errno == ENOENT) && ok;
            continue;
        }
        struct stat sub;
        if (::fstatat(dir.fd(), entry->d_name, &sub, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT && ok;
        } else if (!S_ISDIR(sub.st_mode)) {
            ok = (::unlinkat(dir.fd(), entry->d_name, 0) == 0 || errno == ENOENT) && ok;
        } else {
            ok = EmptyDir(dir.fd(), entry->d_name, sub, device, keep) &&
                 (::unlinkat(dir.fd(), entry->d_name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
        }
    }
    return ok;
}

// "\040" and its kind in a mount table field stand for one byte.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

bool CopyContents(const std::string& from, const std::string& to, const CopyOptions& options) {
    errno = EIO;
    ORVE_FAULT_POINT_NAMED("tree::CopyContents", false);
    Fd src(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd dst(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (src.get() < 0 || dst.get() < 0 || ::fstat(src.get(), &st) != 0) return false;
    Copier copier(options, st.st_dev, dst.get());
    return copier.CopyDir(src.get(), dst.get()) && copier.CopyAttributes(src.get(), dst.get(), st) &&
           copier.Finish();
}

bool CopyTree(const std::string& from, const std::string& to, const CopyOptions& options) {
    if (::mkdir(to.c_str(), 0700) != 0) return false;
    if (CopyContents(from, to, options)) return true;
    const int error = errno;
    Remove(to);
    errno = error;
    return false;
}

bool RegularFileBytes(const std::string& path, uint64_t* bytes) {
    *bytes = 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
    return SumDir(fd.release(), st.st_dev, bytes);
}

bool Remove(const std::string& path, const std::vector<KeptDirectory>& keep) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (Kept(st, keep)) return false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !SameEntry(opened, st)) return false;
    const bool empty = RemoveContents(fd.release(), st, st.st_dev, keep);
    return empty && (::rmdir(path.c_str()) == 0 || errno == ENOENT);
}

bool KeptDirectoryAt(const std::string& path, KeptDirectory* out) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *out = KeptDirectory{st.st_dev, st.st_ino};
    return true;
}

bool IsDirectory(const std::string& path, uint64_t ino, uint64_t dev) {
    struct stat st;
    return ino != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == ino &&
           static_cast<uint64_t>(st.st_dev) == dev;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool HasRealMount(const std::string& path, bool below) {
    char resolved[PATH_MAX];
    const std::string base = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // id, parent id, device, root, mount point, ...
        std::istringstream fields(line);
        std::string field, mountPoint;
        for (int i = 0; i < 5 && fields >> field; ++i) mountPoint = field;
        mountPoint = UnescapeMountField(mountPoint);
        if (mountPoint == base) return true;
        if (below && base != "/" && mountPoint.size() > base.size() &&
            mountPoint.compare(0, base.size(), base) == 0 && mountPoint[base.size()] == '/')
            return true;
    }
    return false;
}

}  // namespace tree
}  // namespace orve_standin
