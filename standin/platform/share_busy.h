// The busy mark of a folder: held by the process that restores or migrates the
// folder, so that no other restore or migration of it starts meanwhile. A mark
// lapses when its process has ended. Internal to liborve-platform: the snapshot
// restore takes it around its work, the migration calls (share_migration.cc)
// from their begin to their end; the snapshot calls refuse with 0x6400 a folder
// that is marked, and one whose move is running (share_move::Running), and
// ORVEShareUpdate one that another process migrates.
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
// True when this process holds a mark of `work` on the folder.
bool HeldHere(const std::string& share, const char* work);
// Drops the mark of the folder when its process has ended.
void Lapse(const std::string& share);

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
