// The result set of a call on several items, as the platform fills it: one error
// number per item, in the order of the items (0: the item succeeded). Internal to
// liborve-platform: the calls that take a result set fill it through these.
#pragma once

#include <vector>

#include "qarn_util.h"

struct _tag_QARNCMRESULT {
    std::vector<int> errors;
};

namespace orve_standin {

// Forgets what an earlier call left in the set.
inline void MResultClear(PQARNCMRESULT result) {
    if (result) result->errors.clear();
}
// Appends the outcome of the next item.
inline void MResultAppend(PQARNCMRESULT result, int error) {
    if (result) result->errors.push_back(error);
}

}  // namespace orve_standin
