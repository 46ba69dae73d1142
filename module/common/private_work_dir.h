// A directory made for one request under "/tmp": a new name (never an existing
// entry, never a link), mode 0700, so no other user can reach or plant a file
// in it. When the holder ends it removes the files it named and the directory,
// on every path.
#pragma once

#include <string>
#include <vector>

class PrivateWorkDir {
public:
    // Makes "/tmp/<prefix>XXXXXX" (six random characters).
    explicit PrivateWorkDir(const std::string& prefix);
    ~PrivateWorkDir();
    PrivateWorkDir(const PrivateWorkDir&) = delete;
    PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;

    bool ok() const { return !systemPath_.empty(); }
    // The system path of the file `name` in the directory, removed with it.
    std::string File(const std::string& name);

private:
    std::string systemPath_;  // empty when the directory was not made
    std::vector<std::string> files_;
};
