// The busy mark of a folder: held by the process that moves or restores the
// folder, so that no other move or restore of it starts meanwhile. A mark lapses
// when its process has ended. Internal to liborve-platform: the snapshot restore
// and the folder move take it around their work; the snapshot calls refuse a
// folder that is marked with 0x6400.
#pragma once

#include <string>

namespace orve_standin {
namespace share_busy {

// Marks the folder `share` busy with `work` ("move", "restore") for this
// process. False when another live process (or this one) holds a mark on it,
// or the records cannot be written.
bool Mark(const std::string& share, const char* work);
// Drops this process's mark of the folder.
void Clear(const std::string& share);
// True when a live process holds a mark on the folder; *work names its work.
bool Held(const std::string& share, std::string* work = nullptr);

// Holds a mark for its lifetime.
class Scope {
public:
    Scope(const std::string& share, const char* work) : share_(share), held_(Mark(share, work)) {}
    ~Scope() {
        if (held_) Clear(share_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool held() const { return held_; }

private:
    std::string share_;
    bool held_;
};

}  // namespace share_busy
}  // namespace orve_standin
