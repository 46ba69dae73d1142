// The copy packages: the services that copy an inserted USB disk or SD card into
// a shared folder, each with its destination folder and its default folder.
#pragma once

enum {
    PLUGMIRROR_KIND_USB = 1,
    PLUGMIRROR_KIND_SD = 2,
};

// The name of the folder the copy service of `kind` copies into, in buf (at most
// size bytes, terminator included; empty when none is set); 0 on success,
// negative on failure.
int PlugMirrorGetDestFolder(int kind, char* buf, int size);
// The copy service's default folder: its name in buf, and 1 when a folder of
// that name exists, 0 when none does (or no default is set); negative on
// failure. `flags` is 0.
int PlugMirrorCheckDefFolderExist(int kind, char* buf, int size, int flags);
