// Helpers that the migration's check, conversion and tasks share.
#pragma once

#include <json/json.h>

#include "platform_error.h"
#include "platform_holder.h"

namespace migration {

// Loads the folder `name` into *share, logging a failure.
bool LoadShare(const char* name, ShareRecord* share);

// Splits a privilege string at "," into a new list in *list, logging a failure.
bool SplitPrivilege(const char* privilege, SzList* list);

// Appends `name` to the array `list` unless it is there already.
void AppendOnce(Json::Value& list, const char* name);

}  // namespace migration
