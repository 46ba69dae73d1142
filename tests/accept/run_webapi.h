// Runs the built orve-webapi as its own process, as a client of the device
// does, and captures what it prints; and gives each acceptance test its own
// scratch directory holding a fresh root. Used by the acceptance tests only.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

namespace orve_accept {

// What one run of orve-webapi left behind.
struct WebapiResult {
    int exitStatus = -1;  // -1 when the process did not exit by itself
    std::string out;
    std::string err;
    bool outIsJson = false;  // stdout was one JSON value on one line
    Json::Value reply;       // that value, else null
};

// The exit status and both outputs, for failure messages.
std::string Describe(const WebapiResult& result);

// Variables to set for one run. ORVE_ROOT, ORVE_FAULTS, ORVE_MODULE and
// ORVE_WAIT_SCALE are never inherited from the test's own environment.
typedef std::vector<std::pair<std::string, std::string>> Environment;

// Runs orve-webapi with `args` (without the program name) and waits for it, at
// most 30 seconds; it does not wait for background children of the tool.
WebapiResult RunWebapi(const std::vector<std::string>& args, const Environment& env = {});
// The same with standard input and standard error closed, as a daemon may start
// it; only standard output is captured.
WebapiResult RunWebapiStreamsClosed(const std::vector<std::string>& args, const Environment& env = {});

// A scratch directory for one test: a root for the device and room for files
// outside it (fixtures, uploads). Removed with everything in it at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& root() const { return root_; }
    // Writes a file outside the root and returns its path.
    std::string WriteLocalFile(const std::string& name, const std::string& content) const;
    // The real path of a system path under the root, with its parent directories created.
    std::string RealPath(const std::string& systemPath) const;

    // Runs orve-webapi on this root: --root, then `args`.
    WebapiResult Run(const std::vector<std::string>& args, const Environment& env = {}) const;
    // One request: --api, --version and --method, then `args`.
    WebapiResult Request(const std::string& api, int version, const std::string& method,
                         const std::vector<std::string>& args = {}, const Environment& env = {}) const;

private:
    std::string base_;
    std::string root_;
};

}  // namespace orve_accept
