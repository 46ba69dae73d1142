// What the snapshot library keeps beside a folder's records, for the other
// parts of the platform: the settings a snapshot saves, and the records that go
// with the folder when it is renamed. Internal to liborve-platform.
#pragma once

#include <json/json.h>
#include <sqlite3.h>

#include <string>

#include "world_store.h"

namespace orve_standin {
namespace snapshot_records {

// The folder settings a snapshot saves and a restore with its settings brings
// back: description, privilege lists, browseable, advanced privileges and the
// recycle-bin and hide-unreadable status bits.
Json::Value SavedSettings(const store::ShareRow& row);

// The moment a snapshot name of the form "GMT%z-%Y.%m.%d-%H.%M.%S" stands for,
// in seconds since the epoch; false for a name of another form.
bool NameTime(const char* name, long long* seconds);

}  // namespace snapshot_records
}  // namespace orve_standin
