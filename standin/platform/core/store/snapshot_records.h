// What the snapshot records mean to the other parts of the platform: the settings
// a snapshot saves and the time a snapshot's name stands for. Internal to
// liborve-platform: used by the snapshot library and the seeding of a world.
#pragma once

#include <json/json.h>
#include <sqlite3.h>

#include <string>

#include "world_store.h"

namespace orve_standin {
namespace snapshot_records {

// The status bits that a folder's saved settings carry: recycle bin, its
// administrators-only mode and the hiding of unreadable items.
const unsigned int kSettingBits = 0x100 | 0x200 | 0x400;

// The folder settings a snapshot saves and a restore with its settings brings
// back: description, privilege lists, browseable, advanced privileges and the
// recycle-bin and hide-unreadable status bits.
Json::Value SavedSettings(const store::ShareRow& row);

// The moment a snapshot name of the form "GMT%z-%Y.%m.%d-%H.%M.%S" stands for,
// in seconds since the epoch; false for a name of another form.
bool NameTime(const char* name, long long* seconds);

}  // namespace snapshot_records
}  // namespace orve_standin
