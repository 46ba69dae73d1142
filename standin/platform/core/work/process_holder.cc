#include "process_holder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "orve_standin.h"
#include "world_store.h"

namespace orve_standin {
namespace holder {

namespace {

const char kHolderDir[] = "/var/orve-standin/holders";

std::mutex gMutex;
std::string gId;                // this process's holder, for the root of gGeneration
unsigned long gGeneration = 0;

// A forked child makes its own holder; the descriptor it inherited stays open,
// so the parent's holder lives on while the child runs.
struct ForkReset {
    ForkReset() {
        pthread_atfork([] { gMutex.lock(); }, [] { gMutex.unlock(); },
                       [] {
                           gId.clear();
                           gGeneration = 0;
                           gMutex.unlock();
                       });
    }
} gForkReset;

bool ValidId(const std::string& id) { return store::IsSafeName(id) && id.find('.') == std::string::npos; }

// Makes the holder file: locked under a temporary name, then put in place, so
// that nobody ever sees it unlocked.
std::string Make() {
    const std::string dir = RealPath(kHolderDir);
    if (!store::MakeDirs(dir)) return std::string();
    std::random_device random;
    const std::string id = std::to_string(ProcessId()) + "-" + std::to_string(random()) + std::to_string(random());
    const std::string temp = dir + "/" + id + ".new";
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::string();
    if (::flock(fd, LOCK_SH) != 0 || ::rename(temp.c_str(), (dir + "/" + id).c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return std::string();
    }
    return id;  // the descriptor stays open for the life of the process
}

}  // namespace

std::string Mine() {
    std::lock_guard<std::mutex> lock(gMutex);
    const unsigned long generation = RootGeneration();
    if (gId.empty() || gGeneration != generation) {
        gId = Make();
        gGeneration = generation;
    }
    return gId;
}

bool Alive(const std::string& id) {
    if (!ValidId(id)) return false;
    const std::string path = RealPath(kHolderDir) + "/" + id;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!alive) ::unlink(path.c_str());
    ::close(fd);
    return alive;
}

}  // namespace holder
}  // namespace orve_standin
