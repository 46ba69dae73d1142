// The busy mark of a folder: held by the process that works on the folder's
// data or snapshots, so that no other operation of the platform changes the
// folder meanwhile. A mark lapses when its process has ended. Internal to
// liborve-platform.
//
// Restore, snapshot take and snapshot delete (which change the folder's data or
// snapshots) and clone (which reads a source that must not change under it)
// hold a Claim around their work; the migration calls (share_migration.cc) hold
// a mark of work "migrate" from their begin to their end. Every other operation
// on a folder that is marked, whose move runs (share_move::Running) or whose
// restore runs or is being settled (work_journal::Running), answers busy: the snapshot calls and clone with 0x6400, rename with 0x0400, and delete
// leaves the folder out with the item error 0x6400; ORVEShareUpdate refuses one
// that another process migrates. A move that finds the folder marked gives way.
#pragma once

#include <string>

#include "world_store.h"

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

// True when the folder is marked, moved or journalled: no other operation may
// change it.
bool Busy(const std::string& share);

// Marks the folder `row` (as the caller loaded it) busy with `work` for its
// lifetime. ok() is false, with the error recorded, when the folder is busy
// (0x6400) or is no longer the folder the caller loaded: deleted (0x1400) or
// renamed, moved or replaced since (0x6400).
class Claim {
public:
    Claim(const store::ShareRow& row, const char* work);
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    bool ok() const { return ok_; }

private:
    Scope scope_;
    bool ok_ = false;
};

}  // namespace share_busy
}  // namespace orve_standin
