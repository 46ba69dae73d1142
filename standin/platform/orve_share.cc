// The shared-folder library: folder records from the world's "shares" table, their
// enumeration and their attributes.
#include "orve_share.h"

#include <cstdlib>
#include <cstring>

#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;
using store::Lookup;
using store::ShareRow;

namespace {

// The stored record of the folder `name`; false with the error recorded.
bool LoadByName(const char* name, ShareRow* row) {
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    switch (store::FindShare(name, row)) {
        case Lookup::kFound:
            return true;
        case Lookup::kMissing:
            ORVE_SET_ERROR(kErrNoShare);
            return false;
        // No error is set for a failed lookup: the last-error record stays as store::FindShare
        // left it.
        default:
            return false;
    }
}

// Looks the folder up by the record's szName; the other fields of `share` are not consulted. A
// folder that is no longer stored therefore gives kErrNoShare, even though the caller still holds
// its record.
bool LoadRecord(PORVESHARE share, ShareRow* row) {
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return false;
    }
    return LoadByName(share->szName, row);
}

// Writes one attribute of the folder's stored record into *value.
template <typename Pick>
int ReadAttribute(PORVESHARE share, int* value, Pick pick) {
    if (!value) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow row;
    // *value is written only on success, so a caller must test the result before using it.
    if (!LoadRecord(share, &row)) return -1;
    *value = pick(row);
    return 0;
}

// A yes/no test of the folder `name`; a folder that does not exist is a no.
template <typename Test>
int TestByName(const char* name, Test test) {
    ShareRow row;
    // A null name and a failed lookup also answer 0, so a 0 from the tests built on this does not
    // prove that the folder exists.
    if (!name || store::FindShare(name, &row) != Lookup::kFound) return 0;
    return test(row) ? 1 : 0;
}

// Whether the folder `name` lives on a disk of that kind.
int ExternalIs(const char* name, store::External kind) {
    return TestByName(name, [kind](const ShareRow& row) { return store::ExternalFromText(row.external) == kind; });
}

// A text of the folder `name` allocated for the caller (null when empty).
template <typename Pick>
int AllocText(const char* name, char** text, Pick pick) {
    // Once `text` is known to be non-null, *text is cleared before the lookup, so it is null on
    // each later failure. A result of 0 with a null *text means that the folder exists but has no
    // such text; a non-null one is the caller's to free().
    if (!text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *text = nullptr;
    ShareRow row;
    if (!LoadByName(name, &row)) return -1;
    std::string value = pick(row);
    if (value.empty()) return 0;
    if (!(*text = strdup(value.c_str()))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}

// The record's texts and where each comes from.
struct RecordText {
    char* ORVESHARE::*field;
    std::string ShareRow::*value;
};
// FillView, NewRecord and ORVEShareFree all walk this table, so a text listed here is borrowed,
// copied and freed alike. A text that NewRecord allocated outside it would not be freed by
// ORVEShareFree.
const RecordText kRecordTexts[] = {
    {&ORVESHARE::szName, &ShareRow::name},        {&ORVESHARE::szDesc, &ShareRow::desc},
    {&ORVESHARE::szPath, &ShareRow::path},        {&ORVESHARE::szNoAccess, &ShareRow::privNa},
    {&ORVESHARE::szReadWrite, &ShareRow::privRw}, {&ORVESHARE::szReadOnly, &ShareRow::privRo},
};

void FillNumbers(const ShareRow& row, ORVESHARE* share) {
    share->browseable = row.browseable;
    share->fAdvPriv = row.advPriv;
    share->fStatus = row.status;
    share->keyLength = row.keyLength;
}

// A view on `row` (valid while the row is unchanged), as the enumeration passes it.
void FillView(ShareRow* row, ORVESHARE* share) {
    // The pointers lead into the row's own strings: nothing is allocated, and such a record must
    // not go to ORVEShareFree. An empty text shows as "", not as null.
    for (const auto& text : kRecordTexts) share->*text.field = (row->*text.value).data();
    FillNumbers(*row, share);
}

// A record of its own, released with ORVEShareFree.
PORVESHARE NewRecord(const ShareRow& row) {
    // calloc leaves the texts null, so ORVEShareFree can take a half-built record: free() accepts
    // the fields not yet copied.
    auto* share = static_cast<PORVESHARE>(calloc(1, sizeof(ORVESHARE)));
    if (!share) return nullptr;
    FillNumbers(row, share);
    for (const auto& text : kRecordTexts) {
        if ((share->*text.field = strdup((row.*text.value).c_str()))) continue;
        ORVEShareFree(share);
        return nullptr;
    }
    return share;
}

// The location bit that ORVEShareDBEnumTypeMatched compares with its mask: a kSata disk gives 0x4.
// A kind not in the table counts as kNone, 0x1.
unsigned int LocationBit(const std::string& external) {
    static const struct {
        store::External kind;
        unsigned int bit;
    } kBits[] = {{store::External::kNone, 0x1},
                 {store::External::kUsb, 0x2},
                 {store::External::kSata, 0x4},
                 {store::External::kSd, 0x8}};
    store::External kind = store::ExternalFromText(external);
    for (const auto& entry : kBits)
        if (entry.kind == kind) return entry.bit;
    return 0x1;
}

}  // namespace

// On success the caller owns *share and releases it with ORVEShareFree. Its texts are copies, so
// they outlive the row read here.
int ORVEShareGet(const char* name, PORVESHARE* share) {
    ORVE_FAULT_POINT(-1);
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    *share = nullptr;
    ShareRow row;
    if (!LoadByName(name, &row)) return -1;
    if (!(*share = NewRecord(row))) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    return 0;
}

void ORVEShareFree(PORVESHARE share) {
    ORVE_FAULT_POINT();
    if (!share) return;
    for (const auto& text : kRecordTexts) free(share->*text.field);
    free(share);
}

// Walks the stored folders in name order, shows each to the callback and pushes the accepted names
// onto *names. The result is the number of names added by this call, or -1; names pushed before a
// failure stay in the list.
int QARNShareEnum(PQARNSZLIST* names, ORVESHARE_ENUM_FILTER* filter) {
    ORVE_FAULT_POINT(-1);
    if (!names || !*names || !filter || !filter->pfnCallback) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    sqlite3* db = store::Db();
    if (!db) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    std::string sql = std::string("SELECT ") + store::kShareColumns + " FROM shares ORDER BY name";
    store::Stmt stmt(db, sql.c_str());
    ShareRow row;  // one buffer for the whole walk
    // Refilled for each row, so the callback must copy whatever it wants to keep: the record's
    // texts may change or move at the next step.
    ORVESHARE record;
    int accepted = 0, rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        store::ReadShareRow(stmt, &row);
        FillView(&row, &record);
        int answer = filter->pfnCallback(&record, filter->pArg);
        // 0 ends the walk as a success, without the current folder; 1 accepts the folder; any
        // other answer skips it and goes on. Answers 1, 5, 1, 0 give a result of 2.
        if (answer == 0) return accepted;
        if (answer != 1) continue;
        if (QARNCSzListPush(names, row.name.c_str()) < 0) return -1;
        ++accepted;
    }
    // The loop also ends when a step fails, and only SQLITE_DONE means that all rows were seen.
    if (rc != SQLITE_DONE) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    return accepted;
}

// Returns 0 for a match, 1 for no match and -1 on error, so the result must not be read as a
// yes/no value. Status bits come from the record passed in, while the location comes from the
// stored row.
int ORVEShareDBEnumTypeMatched(PORVESHARE share, int mask) {
    ORVE_FAULT_POINT(-1);
    if (!share) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const unsigned int bits = static_cast<unsigned int>(mask);
    // A cluster folder is judged by 0x400 or 0x800 alone; its location and encryption bits are not
    // looked at, and the stored row is not loaded.
    if (share->fStatus & ORVESHARE_STATUS_CLUSTER) {
        unsigned int kind = (share->fStatus & ORVESHARE_STATUS_UNMOUNTED) ? 0x800 : 0x400;
        return (bits & kind) ? 0 : 1;
    }
    // 0x30F joins the location bits 0x00F and the encryption bits 0x300. A mask with neither, such
    // as 0x400, cannot match a folder outside the cluster.
    if (!(bits & 0x30F)) return 1;
    ShareRow row;
    if (!LoadRecord(share, &row)) return -1;
    // Bits within a group are alternatives, both groups must agree, and a group with no bit set
    // does not restrict. Mask 0x102 takes an encrypted folder on a kUsb disk; an unencrypted one
    // there yields 0x200, which the mask lacks, so the result is 1.
    if ((bits & 0x00F) && !(bits & LocationBit(row.external))) return 1;
    unsigned int encryption = (share->fStatus & ORVESHARE_STATUS_ENCRYPTED) ? 0x100 : 0x200;
    if ((bits & 0x300) && !(bits & encryption)) return 1;
    return 0;
}

int BlShareIIsSDSection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kSd);
}

int BlShareIIsUsbSection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kUsb);
}

int BlShareIIsSATASection(const char* name) {
    ORVE_FAULT_POINT(0);
    return ExternalIs(name, store::External::kSata);
}

int QARNShareIsEncryptionGet(PORVESHARE share, int* state) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, state,
                         [](const ShareRow& row) { return (row.status & ORVESHARE_STATUS_ENCRYPTED) ? 1 : 0; });
}

// Copies out the data path of the encrypted folder whose path is `path`.
int QARNShareEncryptPathGet(const char* path, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow row;
    Lookup found = store::FindShareByPath(path, &row);
    if (found == Lookup::kFailed) return -1;
    // The lookup's hit counts only when its stored path equals the normalised `path`. Another hit,
    // or a folder that is not encrypted, is answered with kErrNoShare like a missing one.
    if (found == Lookup::kMissing || row.path != store::NormalizeSystemPath(path) ||
        !(row.status & ORVESHARE_STATUS_ENCRYPTED)) {
        ORVE_SET_ERROR(kErrNoShare);
        return -1;
    }
    if (!store::CopyOut(row.dataPath, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEShareUuidGet(PORVESHARE share, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    ShareRow row;
    if (!LoadRecord(share, &row)) return -1;
    if (!store::CopyOut(row.uuid, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

// Answers from the row's aclMode field, not from the ACL bit of its status, which ORVEACLIsApply
// tests.
int QARNShareIsWinShareGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.aclMode ? 1 : 0; });
}

int QARNShareIsSkipSmbPermGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.skipSmbPerm ? 1 : 0; });
}

int ORVEShareNeedMigrate(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.needMigrate ? 1 : 0; });
}

int QARNShareIsServiceShareName(const char* name) {
    ORVE_FAULT_POINT(0);
    return TestByName(name, [](const ShareRow& row) { return row.serviceShare; });
}

// There is no error result: a null record, a missing folder and a failed lookup all answer 0.
int ORVEShareIsSupportAcl(PORVESHARE share) {
    ORVE_FAULT_POINT(0);
    ShareRow row;
    return LoadRecord(share, &row) && row.supportAcl ? 1 : 0;
}

// Hands out the stored number as it is, not reduced to 0 or 1 as in the yes/no attributes.
int QARNShareACLStatusGet(PORVESHARE share, int* status) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, status, [](const ShareRow& row) { return row.aclStatus; });
}

int QARNShareIsReadOnlyGet(PORVESHARE share, int* value) {
    ORVE_FAULT_POINT(-1);
    return ReadAttribute(share, value, [](const ShareRow& row) { return row.readonly ? 1 : 0; });
}

// Gives the reason why the folder is read-only. A writable folder yields 0 with a null *text, even
// if a reason is stored for it.
int ORVEShareAttrReadOnlyCanReg(const char* name, int flags, char** text) {
    ORVE_FAULT_POINT(-1);
    return AllocText(name, text, [](const ShareRow& row) { return row.readonly ? row.readonlyReason : std::string(); });
}

int ORVEShareAttrReadOnlySubscriberGet(const char* name, char** text) {
    ORVE_FAULT_POINT(-1);
    return AllocText(name, text,
                     [](const ShareRow& row) { return row.readonly ? row.readonlySubscriber : std::string(); });
}

// Finds the volume that holds `path` and copies that volume's path into `buf`. A path on no known
// volume and a failed copy both give kErrBadArgument.
int ORVEShareVolPathGet(const char* path, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    store::VolumeRow volume;
    Lookup found = store::FindVolumeHolding(path, &volume);
    if (found == Lookup::kFailed) return -1;
    if (found == Lookup::kMissing || !store::CopyOut(volume.path, buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}

int ORVEQuotaShareQuotaGet(PORVESHARE share, ORVESHARE_QUOTA* quota) {
    ORVE_FAULT_POINT(-1);
    if (!quota) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    ShareRow row;
    // Both figures come from the same stored row, and *quota stays untouched when it cannot be
    // loaded.
    if (!LoadRecord(share, &row)) return -1;
    quota->quota = static_cast<float>(row.quotaMb);
    quota->used = row.quotaUsed;
    return 0;
}
