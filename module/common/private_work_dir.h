// A directory made for one request under "/tmp": "/tmp/<prefix><pid>.XXXXXX",
// a new name (never an existing entry, never a link), mode 0700, so no other
// user can reach or plant a file in it. When the holder ends it removes the
// files it named and the directory, on every path.
//
// Only a process that is killed leaves its directory behind; before a new one is
// made, the directories of the same prefix whose process no longer runs are
// removed with the files in them.
#pragma once

#include <string>
#include <vector>

class PrivateWorkDir {
public:
    // Makes "/tmp/<prefix><pid>.XXXXXX" (six random characters).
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
