// The utility library: the last-error record, string lists and hashes, files,
// Unicode case, processes, capability flags and system paths.
//
// Every platform call that fails records its error number (a multiple of 0x100)
// with the source file and line where it arose; the record is per thread and
// holds the last failure until the next one.
#pragma once

#include <sys/types.h>

#include <string>

// ---- last-error record ----
int QARNCErrGet(void);
const char* QARNCErrorGetFile(void);
int QARNCErrorGetLine(void);
void QARNCErrSetEx(int error, const char* file, int line);

// ---- string list ----
// A growable list of strings. The module reads nItem and may set fFlags (which the
// platform call that fills the list interprets); the rest is the library's.
typedef struct _tag_QARNSZLIST {
    int nAlloc;      // capacity in entries
    int nItem;       // entries in use
    int cbStrings;   // bytes of string storage in use
    int fFlags;      // behaviour flags for the call that fills the list
    char** ppszItem; // entries; an entry may be null
} QARNSZLIST, *PQARNSZLIST;

// Flag word bits.
enum {
    QARNSZLIST_FLAG_CASELESS = 0x1,  // Find (and the unique test) ignore letter case
    QARNSZLIST_FLAG_UNIQUE = 0x10,   // Insert leaves out a text the list holds already
};

PQARNSZLIST QARNCSzListAlloc(int capacity);  // null on failure
int QARNCSzListPush(PQARNSZLIST* list, const char* text);  // index, negative on failure
const char* QARNCSzListGet(PQARNSZLIST list, int index);  // null when out of range
// The index of the first entry equal to `text`, -1 when none (or on failure).
int QARNCSzListFind(PQARNSZLIST list, const char* text);
// Puts `text` at `index` (0 to nItem), moving later entries back; the index, or
// with QARNSZLIST_FLAG_UNIQUE the index of the equal entry already there.
int QARNCSzListInsert(PQARNSZLIST* list, int index, const char* text);
// Appends the entries of `other` that *list does not hold yet; how many.
int QARNCSzListOr(PQARNSZLIST* list, PQARNSZLIST other);
void QARNCSzListFree(PQARNSZLIST list);  // null accepted
// Removes the entry at `index`, moving the later entries up; 0, negative when out
// of range.
int QARNCSzListRemove(PQARNSZLIST list, int index);
// Sorts the entries in byte order: ascending for flags 1, descending for 0; null
// entries first. 0, negative on failure.
int QARNCSzListSortItems(PQARNSZLIST list, int flags);

// Appends the non-empty pieces of `text` between any of the `separators` to
// *list; how many, negative on failure.
int QARNCStrSep(const char* text, const char* separators, PQARNSZLIST* list);

// ---- string hash ----
// A string-to-string hash with open slots; a slot whose key is null is free. The
// module may read nSlot and each slot's key and value.
typedef struct _tag_QARNSZHASH_SLOT {
    char* szKey;
    char* szValue;
} QARNSZHASH_SLOT;

typedef struct _tag_QARNSZHASH {
    int nSlot;               // number of slots
    int nItem;               // slots in use
    int cbStrings;           // bytes of string storage in use
    int fFlags;
    QARNSZHASH_SLOT* pSlots;
} QARNSZHASH, *PQARNSZHASH;

PQARNSZHASH QARNCSzHashAlloc(int capacity);  // null on failure
int QARNCSzHashSetValue(PQARNSZHASH* hash, const char* key, const char* value);  // 0, negative on failure
const char* QARNCSzHashGetValue(PQARNSZHASH hash, const char* key);  // null when absent
int QARNCSzHashRemoveKey(PQARNSZHASH hash, const char* key);  // 0, also when absent
// Pushes every key onto *list, in slot order; how many, negative on failure.
int QARNCSzHashEnumKey(PQARNSZHASH hash, PQARNSZLIST* list);
void QARNCSzHashFree(PQARNSZHASH hash);  // null accepted

// ---- result set of a call on several items ----
// The platform error number of each item by index (0: the item succeeded), in the
// order of the items the call was given.
typedef struct _tag_QARNCMRESULT QARNCMRESULT, *PQARNCMRESULT;
PQARNCMRESULT QARNCMResultAlloc(void);  // null on failure
// *error set to the item's error number; negative when there is no such item.
int QARNCMResultGetCoreErrorByIndex(PQARNCMRESULT result, int index, int* error);
void QARNCMResultFree(PQARNCMRESULT result);  // null accepted

// ---- texts the platform allocates ----
void QARNCStrPut(char* text);  // releases a text a platform call gave; null accepted

// ---- files ----
// 1 when the system path exists, 0 when not, negative on failure.
int QARNCFileExist(const char* systemPath);
// A key of a configuration file of `key="value"` lines. GetKeyValue copies the
// value into buf (NUL-terminated, cut to size - 1 bytes): its length, 0 with an
// empty buf when the key is absent, -1 on failure (the file cannot be read).
// CheckKeyValue: 1 when the key holds exactly `value`, 0 when not, -1 on failure.
// `flags` is 0.
int QARNCFileGetKeyValue(const char* systemPath, const char* key, char* buf, int size, int flags);
int QARNCFileCheckKeyValue(const char* systemPath, const char* key, const char* value, int flags);

// The bytes of the regular files under the system path `path` (its own file system,
// no symbolic link followed) into *size: 0, non-zero on failure.
int QARNGetDirSize(const char* path, unsigned long long* size);

// Appends the names of the "[section]" lines of a configuration file to the list,
// in file order; the number appended, negative on failure (the file cannot be
// read).
int QARNCFileEnumSection(const char* systemPath, PQARNSZLIST* list);

// The real path of a system path ("/tmp/...", "/etc/...", "/volume1/...") for code
// that opens a file itself.
std::string QARNCSystemPathGet(const char* systemPath);

// ---- Unicode ----
// Upper-case form of a UTF-8 text into buf (NUL-terminated); the length, or
// negative when the text is not UTF-8 or does not fit.
int QARNCUnicodeUTF8StrUpper(const char* text, char* buf, int size);
// Compares two UTF-8 texts ignoring case (by their upper-case forms): 0 when
// equal, else negative or positive as a sorts before or after b.
int QARNCUnicodeUTF8StrCaseCmp(const char* a, const char* b);
// Canonical composition (NFC) of a UTF-8 text into buf (NUL-terminated): its
// length, or negative when the text is not UTF-8 or its form does not fit.
int QARNCUnicodeUTF8StrNormalize(const char* text, char* buf, int size);

// ---- processes ----
// Runs the program at `program` (a real path) with the arguments that follow,
// the list ended by a null pointer, and waits for it: no shell, a clean
// environment, its standard input, output and error on /dev/null. 0 when it
// exited with status 0; negative (0x2200) when it could not run or failed.
int QARNCExec(const char* program, ...);
int QARNCProcAlive(pid_t pid);  // 1 alive, 0 not

// ---- capability flags ----
int QARNCSupportGet(const char* key);  // the flag's value, 0 when unknown
