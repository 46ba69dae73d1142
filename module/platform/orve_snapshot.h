// The snapshot library: listing a folder's snapshots through a selector chain and
// the folder's snapshot configuration.
//
// A snapshot is a read-only copy of the folder's data, kept under
// "<volume>/@sharesnap/<folder>/<snapshot>", with its attributes (texts by key:
// "desc", "lock", "hide", "ruuid", "snap_size", "schedule_snapshot") and a saved
// copy of the folder's settings. Only folders on Btrfs volumes have snapshots.
//
// Platform error numbers of snapshot calls: 0x1400 no such folder, 0x1500 no
// such snapshot, 0x2400 the folder has as many snapshots as it may have,
// 0x2900 snapshot failure, 0x2B00 the snapshot holds no saved settings, 0x6400
// the folder is busy (a move or a restore of it runs), 0x9A00 a file system is
// mounted inside the folder, 0xD900 the folder's volume has no snapshots (not
// Btrfs), 0xF400 refused: a locked snapshot, or a folder held read-only.
#pragma once

#include "orve_share.h"
#include "qarn_util.h"

// A selector receives a snapshot's name, its attribute hash and its argument and
// answers non-zero to accept the snapshot.
typedef int (*PFN_ORVESNAP_SELECTOR)(const char* name, PQARNSZHASH attrs, void* arg);

// The chain of selectors of one listing; starts as null. The chain keeps each
// argument by reference until ORVEShareSnapEnumFree.
typedef struct _tag_ORVESNAP_CHAIN* PORVESNAP_CHAIN;

int ORVEShareSnapSelectorAdd(PORVESNAP_CHAIN* chain, PFN_ORVESNAP_SELECTOR selector, void* arg);
void ORVEShareSnapEnumFree(PORVESNAP_CHAIN chain);  // null accepted

// The library's attribute selector; its argument is an expression
// "<attribute>==<value>" (or "!="), e.g. "hide==false".
int ORVEShareSnapAttrSelector(const char* name, PQARNSZHASH attrs, void* arg);

// Walks the folder's snapshots in name order. The library's own selectors filter
// first; every other selector is then called once per accepted snapshot, on the
// calling thread, before this returns. The accepted names are pushed onto *list.
int ORVEShareSnapList(PORVESHARE share, PQARNSZLIST* list, PORVESNAP_CHAIN chain);

// The library's selector of snapshots common to two places; its argument is a
// list (PQARNSZLIST) of "<snapshot name>=<ruuid>" texts sorted ascending. It
// accepts a snapshot whose name and "ruuid" attribute form one of the texts.
int ORVEShareSnapCommonSelector(const char* name, PQARNSZHASH attrs, void* arg);
// The library's time selector; its argument is "<from>,<to>" in seconds since
// the epoch, either side may be empty. It accepts a snapshot whose name carries
// its time ("GMT+hh-YYYY.MM.DD-HH.MM.SS") within the range, both ends included.
int ORVEShareSnapTimeSelector(const char* name, PQARNSZHASH attrs, void* arg);

// Takes a snapshot of the folder: copies its data, saves its settings and gives
// the snapshot the attributes of *attrs ("desc", "lock"; others are ignored).
// The new name, "GMT+hh-YYYY.MM.DD-HH.MM.SS" in UTC (in local time when the
// folder's "local_time_format" is "true"), goes into buf. 0, negative on
// failure (0x2400, 0x6400, 0xD900, 0x2900).
int ORVEShareSnapCreate(PORVESHARE share, char* buf, int size, PQARNSZHASH* attrs);
// Deletes the listed snapshots. 0 when every one was deleted. Non-zero
// otherwise: for the folder as a whole (0x6400, 0xD900) with *result empty, or
// with *result holding each item's error in list order (0, 0x1500 no such
// snapshot, 0xF400 locked) and the last item error as the last error.
int ORVEShareSnapDelete(PORVESHARE share, PQARNSZLIST names, PQARNCMRESULT* result);
// Sets the attributes of *attrs on one snapshot (an empty hash changes
// nothing); negative on failure (0x1500).
int ORVEShareSnapAttrMultiSet(PORVESHARE share, const char* snapshot, PQARNSZHASH attrs);
// The system's log entries of a snapshot's creation and deletion: `user` is the
// word the entry names, success 1 or 0. 0, negative on failure.
int ORVEShareSnapCreateLogSet(PORVESHARE share, const char* snapshot, const char* user, int success);
int ORVEShareSnapDeleteLogSet(PORVESHARE share, const char* snapshot, const char* user, int success);

// 1 when the snapshot holds the folder's saved settings, 0 when not, negative
// on failure (0x1500).
int ORVEShareSnapHasShareInfoFile(PORVESHARE share, const char* snapshot);

// Snapshot browsing: the folder's snapshots shown inside it as "#snapshot"
// (status bit 0x2000). Bind: 0, negative on failure (0xD900 off Btrfs). Unbind:
// 1 when it removed the binding, 0 when there was none, negative on failure
// (0xD900 off Btrfs).
int ORVEShareSnapBind(PORVESHARE share);
int ORVEShareSnapUnbind(PORVESHARE share);

// Brings the folder's data back to the snapshot's state, and with
// restoreConfig also its saved settings; records the snapshot as the folder's
// "last_restore". The data is copied aside first and replaces the folder only
// when complete: a failed restore leaves the folder as it was. 0, negative on
// failure (0x1500, 0x2B00, 0x6400, 0x9A00, 0xD900, 0xF400 read-only folder,
// 0x2900).
int ORVEShareSnapRestore(PORVESHARE share, const char* snapshot, int restoreConfig);

// The latest visible snapshot's name into buf: its length (> 0), 0 when the
// folder has none, negative on failure.
int ORVEShareSnapGetLatest(PORVESHARE share, char* buf, int size);
// The number of snapshots into *count; 0 or more on success.
int ORVEShareSnapGetSnapCount(PORVESHARE share, int* count, int flags);

// Which snapshot actions the folder allows (bits of 511); 0 or more on success.
int ORVEShareSnapBlackList(PORVESHARE share, int* actions);

// The folder's snapshot configuration: texts by key ("schedule_task_id",
// "local_time_format", "last_restore", ...), kept with the folder (a rename
// takes them along). A folder that does not exist fails with 0x1400.
//
// The value `key` into buf (cut to size - 1 bytes): 1 when stored, 0 when not,
// -1 on failure.
int ORVEShareSnapConfGet(const char* name, const char* key, char* buf, int size);
// Writes one key: 0, negative on failure.
int ORVEShareSnapConfSet(const char* name, const char* key, const char* value);
// Removes one key (absent is no failure): 0, negative on failure.
int ORVEShareSnapConfRemove(const char* name, const char* key);
// Every key into *hash: 1 when the folder has keys, 0 when it has none, -1 on
// failure.
int ORVEShareSnapConfList(const char* name, PQARNSZHASH* hash);
// Writes every key of `hash` (flags 0), all or none: 0, non-zero on failure.
int ORVEShareSnapConfUpdate(const char* name, int flags, PQARNSZHASH hash);

