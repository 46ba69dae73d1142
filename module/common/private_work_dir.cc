#include "private_work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qarn_util.h"

namespace {

const char kParent[] = "/tmp/";

// The process id that `name` (an entry of the parent) gives after `prefix`, as
// in "<prefix><pid>.XXXXXX"; 0 when the name has no such form.
pid_t OwnerOf(const char* name, const std::string& prefix) {
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* digits = name + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = strtol(digits, &end, 10);
    if (errno || end == digits || *digits < '0' || *digits > '9' || *end != '.' || strlen(end + 1) != 6) return 0;
    return pid > 0 && pid == static_cast<pid_t>(pid) ? static_cast<pid_t>(pid) : 0;
}

bool ProcessEnded(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the directory `name` of the parent `parentFd` with the files in it,
// when it is a real directory of this user: a link is never followed, and a
// directory inside stays (then the directory does too).
void RemoveLeftDir(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    DIR* dir = fstat(fd, &st) == 0 && st.st_uid == geteuid() ? fdopendir(fd) : nullptr;
    if (!dir) {
        close(fd);
        return;
    }
    while (const struct dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) unlinkat(fd, entry->d_name, 0);
    closedir(dir);
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Removes the directories of `prefix` that processes which no longer run left.
void RemoveLeftByEndedProcesses(const std::string& prefix) {
    const int parentFd = open(QARNCSystemPathGet(kParent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    DIR* parent = fdopendir(dup(parentFd));
    while (const struct dirent* entry = parent ? readdir(parent) : nullptr) {
        const pid_t owner = OwnerOf(entry->d_name, prefix);
        if (owner && ProcessEnded(owner)) RemoveLeftDir(parentFd, entry->d_name);
    }
    if (parent) closedir(parent);
    close(parentFd);
}

}  // namespace

PrivateWorkDir::PrivateWorkDir(const std::string& prefix) {
    RemoveLeftByEndedProcesses(prefix);
    const std::string name = prefix + std::to_string(getpid()) + ".XXXXXX";
    std::string real = QARNCSystemPathGet(kParent) + "/" + name;
    if (mkdtemp(&real[0])) systemPath_ = kParent + real.substr(real.rfind('/') + 1);
}

PrivateWorkDir::~PrivateWorkDir() {
    if (!ok()) return;
    for (const std::string& file : files_) unlink(QARNCSystemPathGet(file.c_str()).c_str());
    rmdir(QARNCSystemPathGet(systemPath_.c_str()).c_str());
}

std::string PrivateWorkDir::File(const std::string& name) {
    files_.push_back(systemPath_ + "/" + name);
    return files_.back();
}
