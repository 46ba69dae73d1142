// The directory in which a new world is written before it becomes the root's:
// a world that is refused, fails or is cut short by a kill never leaves anything
// in the root. Internal to liborve-platform; used by the seeding (world.cc).
//
// The area lies beside the root ("<parent>/.<root name>.seed-XXXXXX"; inside the
// root, as ".orve-seed-XXXXXX", when the root is a mount of its own, since a
// rename cannot cross file systems). The process that writes it holds a flock on
// it; an area whose flock is free belongs to a process that ended, and the next
// area made for the same root removes it. Making an area and moving one into
// the root are serialised by a flock on the directory that holds the areas
// (waited for at most ten seconds; the seeding fails after that). Areas of
// another user are left alone.
#pragma once

#include <functional>
#include <string>

namespace orve_standin {

class SeedArea {
public:
    // Tells whether the root holds a world; true also when that cannot be read.
    using WorldCheck = std::function<bool()>;

    // Makes the area for `root` (a real path), after removing the areas that ended
    // processes left and undoing the move into the root that a kill cut short.
    SeedArea(const std::string& root, WorldCheck holdsWorld);
    // Removes the area with whatever is still in it.
    ~SeedArea();
    SeedArea(const SeedArea&) = delete;
    SeedArea& operator=(const SeedArea&) = delete;

    // Removes what areas of ended processes left for `root` (as a new area does);
    // cheap when there is none. A world in place calls it, since a process
    // killed after its move completed leaves its area behind.
    static void RemoveLeft(const std::string& root, const WorldCheck& holdsWorld);

    bool ok() const { return fd_ >= 0; }
    // The area's real path: the root of the world being written.
    const std::string& dir() const { return dir_; }

    enum class Move { kDone, kWorldThere, kFailed };
    // Moves everything written in the area into the root, entry by entry (a
    // directory the root has already is entered, a file there is replaced), the
    // world's records last: the root holds a world only once all of it is there.
    // The entries are listed in the area first, so that a move cut short is
    // undone by the next area (kFailed undoes it at once). kWorldThere: the root
    // holds a world already, and nothing is moved.
    Move MoveIntoRoot();

private:
    std::string root_, holder_, prefix_, dir_;
    WorldCheck holdsWorld_;
    int fd_ = -1;  // the area, flocked
};

}  // namespace orve_standin
