// A fresh simulated device for one test: a temporary root directory holding the
// default world or a given fixture. Faults are cleared when it ends.
#pragma once

#include <json/json.h>

#include <string>

namespace orve_test {

class TestRoot {
public:
    TestRoot();                                   // the built-in default world
    explicit TestRoot(const Json::Value& fixture);  // a world fixture
    explicit TestRoot(const std::string& fixtureJsonText);
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& dir() const { return dir_; }
    // The real path of a system path under this root.
    std::string Real(const std::string& systemPath) const;
    // Writes a file (and its parent directories) at a system path.
    void WriteFile(const std::string& systemPath, const std::string& content) const;

private:
    void Init(const Json::Value* fixture);
    std::string dir_;
};

}  // namespace orve_test
