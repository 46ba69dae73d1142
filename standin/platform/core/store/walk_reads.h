// Whole-table reads of a folder walk. A callback of QARNShareEnum that asks for
// each folder's snapshot configuration and retention policy (the full folder
// list with its snapshot keys) would make one query per folder and key. Here,
// once a walk has asked about more folders than a page holds, each of those
// tables is read once, under the walk's snapshot (store::SnapshotToken), and the
// calls about the folder being walked answer from that copy, parsed once. A
// paged list asks about its page only and never reads a whole table.
//
// The copy holds while the snapshot does: a write by this connection, or the
// end of the walk, drops it. Nothing is kept across walks.
#pragma once

#include <string>

#include "orve_retention.h"

namespace orve_standin {
namespace walk_reads {

// What the copy answers for a call. kNoCopy: there is no copy for it (outside a
// walk, too early in one, or about a folder other than the one being walked);
// the caller queries as usual.
enum class Answer { kNoCopy, kFound, kMissing };

// Snapshot configuration value `key` of folder `name` (names compared as the
// records compare them). kMissing: the folder has no such key.
Answer SnapConf(const char* name, const char* key, std::string* value);

// The retention policy of (`type`, `name`): kFound with the stored policy
// parsed into `policy` (false in `readable` when the stored text is not one),
// kMissing when none is stored.
Answer Retention(const char* type, const char* name, ORVERETENTION_POLICY* policy, bool* readable);

// A stored retention policy text as the record; false when it is not one.
bool ReadPolicy(const char* stored, ORVERETENTION_POLICY* policy);

}  // namespace walk_reads
}  // namespace orve_standin
