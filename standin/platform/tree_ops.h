// Real directory trees of the simulated device: copying one with its progress,
// measuring and removing one. Paths are real paths (under the root). Internal to
// liborve-platform.
//
// A walk stays on the tree's file system and never follows a symbolic link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orve_standin {
namespace tree {

// Told how many bytes of file data were copied since it was last told; false
// stops the copy.
typedef std::function<bool(uint64_t bytes)> CopyListener;

struct CopyOptions {
    CopyListener listener;           // may be empty
    uint64_t reportEveryMillis = 100;  // the listener hears at most this often, and once at the end
    uint64_t bytesPerSecond = 0;     // 0: as fast as the disk goes; else the copy is held to this rate
};

// Copies the contents of the directory `from` into the directory `to` (which
// exists): directories, regular files, symbolic links and named pipes, with their
// modes and times (and owners where allowed). False with errno set when something
// could not be copied or the listener stopped the copy; what was copied stays.
bool CopyContents(const std::string& from, const std::string& to, const CopyOptions& options);

// The sum of the sizes of the regular files under `path`; false with errno set
// when a directory cannot be read.
bool RegularFileBytes(const std::string& path, uint64_t* bytes);

// Removes `path` and everything under it; true when nothing is left (also when
// there was nothing).
bool Remove(const std::string& path);

// True when `path` exists (without following a final symbolic link).
bool Exists(const std::string& path);

}  // namespace tree
}  // namespace orve_standin
