// Real directory trees of the simulated device: the one copy of a tree that
// every operation copying a folder uses, the one removal, measuring a tree and
// finding mounts inside one. Paths are real paths (under the root). Internal to
// liborve-platform.
//
// Every walk goes by descriptor: each entry is opened relative to its parent's
// descriptor with O_NOFOLLOW and O_NONBLOCK, and what was opened must be what
// was classified (type, device and inode of the lstat), so an entry swapped for
// a link or a pipe meanwhile is never read through nor waited on. No walk
// follows a symbolic link or crosses onto another file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orve_standin {
namespace tree {

// Told how many bytes of file data were copied since it was last told; false
// stops the copy.
typedef std::function<bool(uint64_t bytes)> CopyListener;

// What a copy does with a directory of the source that lies on another file
// system (a disk mounted inside the folder).
enum class OtherDevice {
    kFail,           // the copy fails with EXDEV: moving or restoring would lose it
    kEmptyDirectory  // an empty directory stands for it, as in a snapshot of the volume
};

struct CopyOptions {
    CopyListener listener;             // may be empty
    uint64_t reportEveryMillis = 100;  // the listener hears at most this often, and once at the end
    uint64_t bytesPerSecond = 0;       // 0: as fast as the disk goes; else the copy is held to this rate
    OtherDevice otherDevice = OtherDevice::kFail;
    // A snapshot's copy: every write permission of the directories and regular
    // files is taken away and kept with the entry (a process that may not keep
    // it leaves the entry writable).
    bool readOnly = false;
    // A copy made from a snapshot's copy: the write permissions kept there are
    // given back.
    bool giveBackWrite = false;
};

// Copies the contents of the directory `from` into the directory `to` (which
// exists and is empty), and gives `to` the mode, owner, times and extended
// attributes of `from`. Every entry keeps what `cp -a` keeps plus every
// extended attribute the process can read: regular files of any size with
// their holes, names sharing one inode as hard links of one copy, symbolic
// links as links, named pipes, sockets and device nodes made anew (never
// opened). False with errno set when something could not be copied (EPERM for
// a device node the process may not make, ESTALE for an entry that changed
// while it was copied, EXDEV per `otherDevice`) or the listener stopped the
// copy; what was copied stays for the caller to remove. Fault point
// "tree::CopyContents" (errno EIO).
bool CopyContents(const std::string& from, const std::string& to, const CopyOptions& options);

// CopyContents into `to`, made for it (its parent exists, it does not); on
// failure nothing of `to` is left.
bool CopyTree(const std::string& from, const std::string& to, const CopyOptions& options);

// The sum of the sizes of the regular files under `path`; false with errno set
// when a directory cannot be read.
bool RegularFileBytes(const std::string& path, uint64_t* bytes);

// A directory that a removal leaves with everything in it.
struct KeptDirectory {
    dev_t dev;
    ino_t ino;
};

// Removes `path` and everything under it on its file system: nothing on
// another file system, no directory of `keep` and none of the directories
// leading to them is removed. True when nothing is left (also when there was
// nothing).
bool Remove(const std::string& path, const std::vector<KeptDirectory>& keep = {});

// The directory at `path` as a kept directory; false when there is none.
bool KeptDirectoryAt(const std::string& path, KeptDirectory* out);

// True when `path` is the directory of inode `ino` on device `dev` (as a
// journal recorded a directory it made), without following a final link.
bool IsDirectory(const std::string& path, uint64_t ino, uint64_t dev);

// True when `path` exists (without following a final symbolic link).
bool Exists(const std::string& path);

// True when a file system is mounted at `path` (exactly) or, with `below`, at
// or anywhere inside it, as the system's mount table says. The path is taken
// as it resolves now.
bool HasRealMount(const std::string& path, bool below);

}  // namespace tree
}  // namespace orve_standin
