// ServerFormHandler: the handler base with its flock-based locks and the form
// error of the current request.
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "host_fault.h"
#include "host_files.h"
#include "host_wait.h"
#include "orve_standin.h"
#include "webapi.h"

namespace {

// A lock is tried this many times, spread over at most two seconds (scaled).
constexpr int kLockTries = 10;
constexpr int kLockSeconds = 2;

// Opens (creating it and its directories when needed) the lock file at a real
// path. The descriptor is close-on-exec: a forked background child inherits it
// with the lock, a program that the child executes does not.
// A link planted at the lock file's place is never followed (O_NOFOLLOW): the
// lock is then refused, and nothing is created or opened where it points.
int OpenLockFile(const std::string& realPath) {
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(realPath.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        orve_host::MakeParentDirs(realPath);
        fd = ::open(realPath.c_str(), flags, 0644);
    }
    if (fd < 0) syslog(LOG_ERR, "%s:%d open lock file [%s] failed: %s", __FILE__, __LINE__, realPath.c_str(), strerror(errno));
    return fd;
}

// flock without blocking, tried a few times within the scaled budget.
bool FlockWithTries(int fd, bool exclusive) {
    using Clock = std::chrono::steady_clock;
    const int budget = std::min(kLockSeconds * 1000, orve_host::ScaledMillis(kLockSeconds));
    const auto deadline = Clock::now() + std::chrono::milliseconds(budget);
    const auto step = std::chrono::milliseconds(std::max(1, budget / kLockTries));
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (::flock(fd, op) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            syslog(LOG_ERR, "%s:%d flock failed: %s", __FILE__, __LINE__, strerror(errno));
            return false;
        }
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
    }
}

std::mutex gFormErrMutex;
Json::Value gFormErr;  // {"section", "key"} of the current request, or null

}  // namespace

ServerFormHandler::ServerFormHandler(const char* lockPath)
    : lockPath_(orve_standin::RealPath(lockPath ? lockPath : "")) {}

ServerFormHandler::~ServerFormHandler() {
    // Only this descriptor goes; a background child that inherited it keeps the lock.
    if (lockFd_ >= 0) ::close(lockFd_);
}

void ServerFormHandler::Process() {}
void ServerFormHandler::HandleLoadAction() {}
void ServerFormHandler::HandleApplyAction() {}
bool ServerFormHandler::Authenticate() { return true; }

bool ServerFormHandler::ExLock() { return !ORVE_HOST_FAULT("ServerFormHandler::ExLock") && TakeLock(true); }
bool ServerFormHandler::ShLock() { return !ORVE_HOST_FAULT("ServerFormHandler::ShLock") && TakeLock(false); }

bool ServerFormHandler::TakeLock(bool exclusive) {
    if (lockFd_ >= 0) {
        if (lockExclusive_ || !exclusive) return true;
        // Shared to exclusive. flock drops the shared lock first, so a refused
        // upgrade tries to take the shared one back.
        if (FlockWithTries(lockFd_, true)) {
            lockExclusive_ = true;
            return true;
        }
        if (::flock(lockFd_, LOCK_SH | LOCK_NB) != 0) {
            ::close(lockFd_);
            lockFd_ = -1;
        }
        return false;
    }
    int fd = OpenLockFile(lockPath_);
    if (fd < 0) return false;
    if (!FlockWithTries(fd, exclusive)) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    lockExclusive_ = exclusive;
    return true;
}

bool ServerFormHandler::LockFile(const char* path, bool exclusive, int* fd) {
    if (ORVE_HOST_FAULT("ServerFormHandler::LockFile") || !path || !fd) return false;
    int lockFd = OpenLockFile(orve_standin::RealPath(path));
    if (lockFd < 0) return false;
    if (!FlockWithTries(lockFd, exclusive)) {
        ::close(lockFd);
        return false;
    }
    *fd = lockFd;
    return true;
}

void ServerFormHandler::UnlockFile(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

void ServerFormHandler::SetFormErrInfo(const char* section, const char* key, int flags) {
    Json::Value info(Json::objectValue);
    info["section"] = section ? section : "";
    info["key"] = key ? key : "";
    std::lock_guard<std::mutex> lock(gFormErrMutex);
    gFormErr = info;
}

Json::Value ServerFormHandler::TakeFormErrInfo() {
    std::lock_guard<std::mutex> lock(gFormErrMutex);
    Json::Value info = gFormErr;
    gFormErr = Json::Value();
    return info;
}
