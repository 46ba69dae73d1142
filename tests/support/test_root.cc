#include "test_root.h"

#include <ftw.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "json_text.h"
#include "orve_standin.h"

namespace orve_test {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void MakeParents(const std::string& path) {
    // Starts past the leading slash and leaves out the last component; mkdir on an existing
    // directory just fails.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

TestRoot::TestRoot() { Init(nullptr); }

TestRoot::TestRoot(const Json::Value& fixture) { Init(&fixture); }

TestRoot::TestRoot(const std::string& fixtureJsonText) {
    Json::Value fixture;
    if (!JsonText::FromString(fixtureJsonText, fixture)) throw std::runtime_error("bad fixture JSON");
    Init(&fixture);
}

void TestRoot::Init(const Json::Value* fixture) {
    char tmpl[] = "/tmp/orve-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    orve_standin::ClearFaults();
    orve_standin::SetRoot(dir_);
    if (fixture) {
        std::string error;
        if (!orve_standin::SeedWorld(*fixture, &error)) throw std::runtime_error("fixture refused: " + error);
    } else {
        orve_standin::EnsureWorld();
    }
}

TestRoot::~TestRoot() {
    orve_standin::ClearFaults();
    // FTW_DEPTH visits contents before their directory, which remove needs empty; FTW_PHYS keeps
    // links from being followed.
    if (!dir_.empty()) nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TestRoot::Real(const std::string& systemPath) const { return orve_standin::RealPath(systemPath); }

void TestRoot::WriteFile(const std::string& systemPath, const std::string& content) const {
    std::string real = Real(systemPath);
    MakeParents(real);
    std::ofstream out(real, std::ios::binary);
    out << content;
}

}  // namespace orve_test
