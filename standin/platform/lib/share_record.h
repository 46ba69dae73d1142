// The folder records that the shared-folder library hands out: ORVEShareGet's,
// and the one the enumeration shows its callback. Each is the platform's
// snapshot of the folder, its whole stored row taken when the record was made:
// every accessor that takes a PORVESHARE reads the record itself, with no query,
// as a platform record holds its fields. A record built by a caller (not handed
// out here) is read as the stored folder it names.
//
// Internal to liborve-platform: part of the shared-folder library (orve_share.cc),
// also used by the snapshot library (orve_snapshot.cc).
// Records may be used and released by any thread of the process.
#pragma once

#include "orve_share.h"
#include "world_store.h"

namespace orve_standin {
namespace share_record {

// A record and the row it shows; the record's texts point into the row.
struct Held {
    ORVESHARE record{};
    store::ShareRow row;
    bool issued = false;  // made by Issue (freed by Release), not a walk's
    // Points the record at the row, after the row was filled.
    void Show();
};

// A new record of `row`, known until Release; null when out of memory.
PORVESHARE Issue(const store::ShareRow& row);
// Forgets and frees a record that Issue made; false (nothing done) for any other.
bool Release(PORVESHARE share);

// The enumeration's one record, reused for every row of one walk on this
// thread, and known to the accessors while the walk lasts.
class WalkRecord {
public:
    WalkRecord();
    ~WalkRecord();
    WalkRecord(const WalkRecord&) = delete;
    WalkRecord& operator=(const WalkRecord&) = delete;

    // The row to fill for the next folder.
    store::ShareRow* row() { return &held_.row; }
    // The record, showing the row as filled.
    PORVESHARE Show();

private:
    Held held_;
    const Held* outer_;  // the walk this one runs inside, if any
};

// The row of a record that Issue made, to change it in memory; call Reshow after
// a change. Null (kErrBadArgument recorded) for any other record.
store::ShareRow* IssuedRow(PORVESHARE share);
// Points the record at its row again after IssuedRow's row changed.
void Reshow(PORVESHARE share);

// The row behind `share`: the record's own for a record handed out here; else the
// stored row of the folder share->szName, loaded into *scratch. Null, with the
// error recorded (kErrBadArgument, kErrNoShare, kErrRecords), when there is none.
const store::ShareRow* RowOf(PORVESHARE share, store::ShareRow* scratch);

// Writes pick(row) of the row behind `share` into *value: 0, or -1 with the
// error recorded (kErrBadArgument for a null `value`, else as RowOf).
template <typename Pick>
int ReadAttribute(PORVESHARE share, int* value, Pick pick) {
    if (!value) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::ShareRow scratch;
    const store::ShareRow* row = RowOf(share, &scratch);
    if (!row) return -1;
    *value = pick(*row);
    return 0;
}

// The stored row of the folder `name` into *row; false with the error recorded
// (kErrBadArgument for null, kErrNoShare, kErrRecords).
bool LoadByName(const char* name, store::ShareRow* row);

}  // namespace share_record
}  // namespace orve_standin
