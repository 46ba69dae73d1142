// The file index: the folders whose files the indexing service catalogues.
#pragma once

// Puts the folder directory `path` (a system path) into the index; `kind` 3 is a
// shared folder. 0, negative on failure.
int QARNOrveIndexAdd(const char* path, int kind);
