// Makes a file immutable (no one, root included, may remove or change it) for
// the holder's lifetime, where the file system allows it: the way a test makes
// one file of a tree impossible to remove.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace orve_test {

class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
        int set = flags_ | FS_IMMUTABLE_FL;
        held_ = ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
    ~ImmutableFile() {
        if (held_) ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0) close(fd_);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    // False when the file system cannot make it immutable.
    bool held() const { return held_; }

private:
    int fd_;
    int flags_ = 0;
    bool held_ = false;
};

}  // namespace orve_test
