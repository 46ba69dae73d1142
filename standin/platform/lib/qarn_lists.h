// The utility library's string list and hash calls without their fault points,
// for the libraries' own use: a platform call that builds a list or hash for its
// caller (qarn_lists.cc).
#pragma once

#include "qarn_util.h"

namespace orve_standin {

PQARNSZLIST NewSzList(int capacity);
int SzListPush(PQARNSZLIST* list, const char* text);
// Empties a list (its entries and their texts).
void ClearSzList(PQARNSZLIST list);
PQARNSZHASH NewSzHash(int capacity);
int SzHashSet(PQARNSZHASH* hash, const char* key, const char* value);

}  // namespace orve_standin
