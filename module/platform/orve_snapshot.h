// The snapshot library: listing a folder's snapshots through a selector chain and
// the folder's snapshot configuration.
//
// Platform error numbers of snapshot calls: 0x2900 snapshot failure, 0x1400 no
// such folder.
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

// Snapshot browsing: bind-mounts the folder's snapshots as its "#snapshot"
// directory, or removes that mount; the folder's snapshot-browsing bit follows.
// Only a Btrfs volume has snapshots: elsewhere negative with 0xD900. Bind answers
// 0; Unbind answers 1 when it removed the mount, 0 when there was none.
int ORVEShareSnapBind(PORVESHARE share);
int ORVEShareSnapUnbind(PORVESHARE share);
