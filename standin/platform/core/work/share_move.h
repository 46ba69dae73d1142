// The journal of folder moves and conversions: its rows are written by the move
// (lib/orve_share_move.cc), read and settled here. Internal to liborve-platform.
//
// Every move keeps one journal row while it runs, naming the mover's holder
// (process_holder.h). A row whose holder has ended is an interrupted move: the
// library's calls that read folders settle it first, removing the partial copy
// (the folder stays whole where it was) or, once the record already points at the
// copy, removing what is left of the source.
#pragma once

#include <json/json.h>

#include <string>

namespace orve_standin {
namespace share_move {

// Settles every interrupted move, and every interrupted clone and restore
// (work_journal.h). Cheap when there is none (two queries).
void RecoverInterrupted();

// True while a move or conversion of the folder `name` (any case) runs.
bool Running(const std::string& name);

// Sets *has when a file system of the mount table, or one that the system
// really mounted, is mounted at the system path or inside it; false when the
// table cannot be read.
bool MountInside(const std::string& systemPath, bool* has);

// How an interrupted move is settled, given its phase and plan (its row claimed
// for this process); defined beside the move.
void SettleMove(const std::string& name, const std::string& phase, const Json::Value& plan);

}  // namespace share_move
}  // namespace orve_standin
