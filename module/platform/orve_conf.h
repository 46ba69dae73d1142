// Reader of system configuration values with defaults.
#pragma once

#include <string>

class OrveConf {
public:
    OrveConf();
    ~OrveConf();

    // The value of `key`, or `def` when the key is not set or cannot be read.
    std::string Def(const std::string& key, const std::string& def) const;
};
