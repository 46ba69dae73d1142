// Holders: a way to tell whether the process that did something, or a process
// it forked since, still runs. Internal to liborve-platform.
//
// Each process gets a holder the first time it asks: a file under the root's
// "/var/orve-standin/holders" on which it keeps a shared flock through a
// descriptor that its forked children inherit (not across exec). The holder is
// alive while any of those processes runs; no process id is reused to say so.
// A forked child that asks gets a holder of its own.
#pragma once

#include <string>

namespace orve_standin {
namespace holder {

// This process's holder id; empty when the holder file cannot be made.
std::string Mine();
// True while the holder's process, or a process it forked, runs.
bool Alive(const std::string& id);

}  // namespace holder
}  // namespace orve_standin
