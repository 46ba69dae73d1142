// The recycle bin of shared folders: the "#recycle" directory of a folder.
//
// Negative answers are failures with the reason in the last-error record.
#pragma once

// Sets the access rights of a recycle-bin directory: everyone who may write the
// folder, or administrators only. 0, negative on failure.
int ORVERecycleACLChmodBin(const char* dir, int adminOnly);
// Makes the folder's recycle bin: "#recycle" in its directory, with its rights
// (ORVERecycleACLChmodBin), and turns the folder's recycle bin on. `enable` is 1;
// `reserved1` and `reserved2` are 0. 0, negative on failure (0x1400 no such
// folder, 0x0400 the folder is locked).
int ORVERecycleMkdirBinShare(const char* name, int enable, int adminOnly, int reserved1, int reserved2);
