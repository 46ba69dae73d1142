// Files that hold secrets (key stores, the machine key, auto-mount keys): read
// without following a link, written whole with mode 0600 through a temporary
// file in the same directory. Internal to liborve-platform.
#pragma once

#include <string>

namespace orve_standin {
namespace secure_file {

// The whole regular file at `realPath` (a link is not followed); false when it
// cannot be read.
bool Read(const std::string& realPath, std::string* content);
// Replaces `realPath` with `content` atomically (temporary file, rename).
bool Write(const std::string& realPath, const std::string& content);
// Writes `content` at `realPath` only when nothing is there yet; false (errno
// EEXIST) when something is.
bool Create(const std::string& realPath, const std::string& content);
// True when something (a file, a link, a directory) is at `realPath`.
bool Exists(const std::string& realPath);
// True when a regular file is at `realPath`.
bool IsFile(const std::string& realPath);
// Writes all of `content` to `fd`, again after an interrupted write; false when
// a write fails. Does not sync.
bool WriteAll(int fd, const std::string& content);

}  // namespace secure_file
}  // namespace orve_standin
