// Encrypted shared folders: locking and unlocking them, checking their
// password, and the key files that hold a folder's key outside the device.
//
// A key ("key" below) is the password as the user typed it or the folder's key
// as a key file or the key manager holds it; every call that takes one accepts
// either. Functions answer 0 on success and a negative number on failure, with
// the reason in the last-error record: 0x1400 no such folder, 0x1B00 wrong
// password, 0xA800 wrong key or a file that is no key file, 0xE700 the folder's
// directory cannot be mounted (its place is taken), 0xE800 the folder is not
// encrypted, 0x0D00 bad argument.
#pragma once

#include "orve_share.h"

// 1 when `password` may protect an encrypted folder (8 to 64 bytes, no control
// character), 0 when not (also for null).
int ORVEShareEncIsValidPassword(const char* password);
// Unlocks (mounts) the encrypted folder `name` with `key`. Unlocking a folder
// that is unlocked already only checks the key. A new folder (created, never
// mounted) takes the key as its own.
int ORVEShareEncShareMount(const char* name, const char* key);
// Locks (unmounts) the encrypted folder `name`; a locked folder stays locked.
int ORVEShareEncShareUnmount(const char* name);
// 0 when `key` opens the folder of the record.
int ORVEShareEncKeyVerify(PORVESHARE share, const char* key);

// The salt of key files, to pass on to the two calls below; null on failure.
const char* ORVEShareEncExportKeySaltGet(void);
// Writes a key file at the system path `path` holding the key of `key` under
// `salt`, never the password itself. The file is created new (mode 0600): an
// existing file or link at `path` fails the call.
int ORVEShareEncKeyFileWrite(const char* path, const char* salt, const char* key);
// Reads the key of the key file at `path` (a regular file; a link is refused)
// into buf, NUL-terminated, for the calls above.
int ORVEShareEncKeyFileRead(const char* path, const char* salt, char* buf, int size);

// ---- mounting at boot ----
// *value 1 when the folder of the record is mounted at boot, 0 when not.
int QARNShareIsAutoDecryptGet(PORVESHARE share, int* value);
// Keeps `key` as the key that mounts the folder of the record at boot (sealed to
// this machine's key, never in the clear). 0, negative on failure.
int ORVEShareEncKeySave(PORVESHARE share, const char* key);
// Removes the key that mounts the folder at boot; 0 also when it had none.
int ORVEShareEncKeyFileUnlink(PORVESHARE share);
