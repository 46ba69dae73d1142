// Secret files: no link followed, mode 0600, replaced atomically.
#include "secure_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orve_standin {
namespace secure_file {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// A new temporary file (mode 0600) beside `realPath` holding `content`; its
// path, or empty.
std::string WriteTemporary(const std::string& realPath, const std::string& content) {
    std::string temp = realPath + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return "";
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return "";
    }
    return temp;
}

}  // namespace

bool Read(const std::string& realPath, std::string* content) {
    int fd = open(realPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    content->clear();
    char buf[4096];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

bool Write(const std::string& realPath, const std::string& content) {
    std::string temp = WriteTemporary(realPath, content);
    if (temp.empty()) return false;
    if (rename(temp.c_str(), realPath.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Create(const std::string& realPath, const std::string& content) {
    std::string temp = WriteTemporary(realPath, content);
    if (temp.empty()) return false;
    bool linked = link(temp.c_str(), realPath.c_str()) == 0;
    int saved = errno;
    unlink(temp.c_str());
    errno = linked ? 0 : saved;
    return linked;
}

bool Exists(const std::string& realPath) {
    struct stat st;
    return lstat(realPath.c_str(), &st) == 0;
}

bool IsFile(const std::string& realPath) {
    struct stat st;
    return lstat(realPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace secure_file
}  // namespace orve_standin
