#include "seed_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "secure_file.h"
#include "tree_ops.h"
#include "world_store.h"

namespace orve_standin {

namespace {

// In an area: the entries its move puts into the root, each ended by a NUL.
const char kMoveList[] = ".orve-seed-moves";
// The world's records, relative to the root: moved last.
const char kRecords[] = "var/orve-standin/world.db";
const int kHolderWaitMillis = 10000;

// A directory opened and flocked exclusively, released when it goes unless
// handed on. The directory holding the areas is waited for, at most
// kHolderWaitMillis (a seeding holds it only briefly, and a stranger's lock on a
// shared directory such as /tmp must not hang every seeding); an area is taken
// only when free, and never through a link.
class LockedDir {
public:
    enum Kind { kHolder, kArea };
    LockedDir(const std::string& path, Kind kind)
        : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (kind == kArea ? O_NOFOLLOW : 0))) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHolderWaitMillis);
        while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && kind == kHolder && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            close(fd_);
            fd_ = -1;
        }
    }
    ~LockedDir() {
        if (fd_ >= 0) close(fd_);
    }
    LockedDir(const LockedDir&) = delete;
    LockedDir& operator=(const LockedDir&) = delete;
    bool ok() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of the area to move into the root, relative to both: each that
// the root lacks or holds as something else whole; a directory both hold, entry
// by entry.
void Plan(const std::string& area, const std::string& root, const std::string& below,
          std::vector<std::string>* moves) {
    for (const auto& name : Entries(below.empty() ? area : area + "/" + below)) {
        const std::string path = below.empty() ? name : below + "/" + name;
        if (path == kMoveList) continue;
        if (IsDirectory(area + "/" + path) && IsDirectory(root + "/" + path))
            Plan(area, root, path, moves);
        else
            moves->push_back(path);
    }
}

// A relative path of safe names ("a/b"), as the move lists them.
bool IsRelativePath(const std::string& path) {
    size_t start = 0;
    for (size_t end; start <= path.size(); start = end + 1) {
        end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (!store::IsSafeName(path.substr(start, end - start))) return false;
    }
    return true;
}

// Takes out of the root what the move listed in `area` put there: every listed
// entry that has left the area (a rename moves an entry whole or not at all).
void Undo(const std::string& area, const std::string& root) {
    std::string list;
    if (!secure_file::Read(area + "/" + kMoveList, &list)) return;
    size_t start = 0;
    for (size_t end; (end = list.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string path = list.substr(start, end - start);
        if (IsRelativePath(path) && !tree::Exists(area + "/" + path)) tree::Remove(root + "/" + path);
    }
}

// Where the areas of `root` lie and how their names begin; false for a root
// that has no place beside it ("/", one that does not exist).
bool PlaceOf(const std::string& root, std::string* holder, std::string* prefix) {
    const size_t slash = root.rfind('/');
    if (slash == std::string::npos || root == "/") return false;
    *holder = slash == 0 ? "/" : root.substr(0, slash);
    struct stat self, parent;
    if (stat(root.c_str(), &self) != 0 || stat(holder->c_str(), &parent) != 0) return false;
    if (self.st_dev == parent.st_dev) {
        *prefix = "." + root.substr(slash + 1) + ".seed-";
    } else {
        *holder = root;
        *prefix = ".orve-seed-";
    }
    return true;
}

// The areas of `root` in `holder`, by their real paths.
std::vector<std::string> AreasIn(const std::string& holder, const std::string& prefix) {
    std::vector<std::string> areas;
    for (const auto& name : Entries(holder))
        if (name.compare(0, prefix.size(), prefix) == 0) areas.push_back(holder + "/" + name);
    return areas;
}

// Removes the areas whose processes ended, after undoing the move into the root
// one of them cut short (unless the root holds a world: that move, or a later
// one, completed). Called with the holder locked.
void RemoveEnded(const std::vector<std::string>& areas, const std::string& root,
                 const SeedArea::WorldCheck& holdsWorld) {
    for (const auto& left : areas) {
        struct stat st;
        if (lstat(left.c_str(), &st) != 0 || st.st_uid != geteuid()) continue;  // another user's: not ours to judge
        LockedDir ended(left, LockedDir::kArea);
        if (!ended.ok()) continue;  // its process is still writing it
        if (!holdsWorld()) Undo(left, root);
        tree::Remove(left);
    }
}

}  // namespace

SeedArea::SeedArea(const std::string& root, WorldCheck holdsWorld) : root_(root), holdsWorld_(std::move(holdsWorld)) {
    if (!PlaceOf(root_, &holder_, &prefix_)) return;
    LockedDir holder(holder_, LockedDir::kHolder);
    if (!holder.ok()) return;
    RemoveEnded(AreasIn(holder_, prefix_), root_, holdsWorld_);
    std::string path = holder_ + "/" + prefix_ + "XXXXXX";
    if (!mkdtemp(&path[0])) return;
    LockedDir area(path, LockedDir::kArea);
    if (!area.ok()) {
        rmdir(path.c_str());
        return;
    }
    dir_ = path;
    fd_ = area.Release();
}

void SeedArea::RemoveLeft(const std::string& root, const WorldCheck& holdsWorld) {
    std::string holder, prefix;
    if (!PlaceOf(root, &holder, &prefix) || AreasIn(holder, prefix).empty()) return;
    LockedDir locked(holder, LockedDir::kHolder);
    if (locked.ok()) RemoveEnded(AreasIn(holder, prefix), root, holdsWorld);
}

SeedArea::~SeedArea() {
    if (fd_ < 0) return;
    tree::Remove(dir_);
    close(fd_);
}

SeedArea::Move SeedArea::MoveIntoRoot() {
    if (fd_ < 0) return Move::kFailed;
    LockedDir holder(holder_, LockedDir::kHolder);
    if (!holder.ok()) return Move::kFailed;
    if (holdsWorld_()) return Move::kWorldThere;
    std::vector<std::string> moves;
    Plan(dir_, root_, "", &moves);
    std::stable_partition(moves.begin(), moves.end(),
                          [](const std::string& path) { return !store::PathWithin(kRecords, path); });
    std::string list;
    for (const auto& path : moves) list.append(path).push_back('\0');
    if (!secure_file::Write(dir_ + "/" + kMoveList, list)) return Move::kFailed;
    for (const auto& path : moves) {
        const std::string target = root_ + "/" + path;
        if (path == kRecords) {  // what a database there left must not meet the new one
            unlink((target + "-wal").c_str());
            unlink((target + "-shm").c_str());
        }
        if (!tree::Remove(target) || rename((dir_ + "/" + path).c_str(), target.c_str()) != 0) {
            Undo(dir_, root_);
            return Move::kFailed;
        }
    }
    return Move::kDone;
}

}  // namespace orve_standin
