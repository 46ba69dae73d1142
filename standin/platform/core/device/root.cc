// The root directory of the simulated device and the one mapping of system paths
// onto it.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "orve_standin.h"
#include "world_store.h"

namespace orve_standin {

namespace {

std::mutex gRootMutex;
std::string gRoot;  // empty until chosen
std::atomic<bool> gRootChosen{false};
std::atomic<unsigned long> gGeneration{1};
thread_local std::string tRedirect;  // this thread's root while it seeds, else empty

std::string Absolute(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') return store::NormalizeSystemPath(dir);
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd))) return dir;
    return store::NormalizeSystemPath(std::string(cwd) + "/" + dir);
}

std::string ChooseRoot() {
    const char* env = getenv("ORVE_ROOT");
    return Absolute(env && *env ? env : "./orve-root");
}

}  // namespace

unsigned long RootGeneration() {
    if (!gRootChosen.load(std::memory_order_acquire)) Root();  // a root chosen lazily counts as the first one
    return gGeneration.load(std::memory_order_acquire);
}

void SetRoot(const std::string& dir) {
    std::string root = Absolute(dir);
    store::MakeDirs(root);
    std::lock_guard<std::mutex> lock(gRootMutex);
    gRoot = root;
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
    gRootChosen.store(true, std::memory_order_release);
}

std::string Root() {
    std::lock_guard<std::mutex> lock(gRootMutex);
    if (gRoot.empty()) {
        gRoot = ChooseRoot();
        store::MakeDirs(gRoot);
        gRootChosen.store(true, std::memory_order_release);
    }
    return gRoot;
}

store::RootRedirect::RootRedirect(const std::string& dir) { tRedirect = dir; }

store::RootRedirect::~RootRedirect() { tRedirect.clear(); }

bool store::RootRedirected() { return !tRedirect.empty(); }

std::string RealPath(const std::string& systemPath) {
    std::string path = systemPath.substr(0, systemPath.find('\0'));
    std::string normal = store::NormalizeSystemPath(path);
    std::string root = tRedirect.empty() ? Root() : tRedirect;
    if (normal == "/") return root;
    return root == "/" ? normal : root + normal;
}

}  // namespace orve_standin
