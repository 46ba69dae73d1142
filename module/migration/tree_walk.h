// The tree walk of the migration and of its survey: every directory and regular
// file below a folder's root, each directory after everything below it.
//
// The walk works on descriptors: every item below the root is opened relative to
// its directory's descriptor without following a symbolic link, and the visitor
// acts on that descriptor, so an item that a user swaps for a link during the
// walk can never lead it outside the folder. Items of other types and items on
// another file system than the root are logged and passed over; so are the
// entries every walk skips (the platform's veto files, "#recycle", "#snapshot").
// The walk holds a bounded number of descriptors however deep the tree is.
#pragma once

#include <sys/stat.h>

#include <string>

// One item as the visitor sees it.
struct MigrationItem {
    int fd;                       // a directory opened for reading, a file opened as a path (O_PATH)
    const char* name;             // the entry's name; for the root the folder's name
    const std::string& path;      // its system path, for log lines and progress
    bool directory;
    int depth;                    // the root 0, its entries 1, ...
    const struct stat& st;        // the item's status, taken through fd
    const struct stat* parentSt;  // its directory's status; null for the root
};

class MigrationVisitor {
public:
    virtual ~MigrationVisitor() = default;
    // Before a directory's content: false leaves the content unwalked.
    virtual bool Descend(const MigrationItem& dir) { return true; }
    // The item itself, after a directory's content; false ends the walk.
    virtual bool Visit(const MigrationItem& item) = 0;
};

// Walks the tree whose root is the folder directory `systemPath` (depth 0, given
// the name `rootName`). False when the visitor ended the walk or a directory
// could not be read (logged).
bool WalkMigrationTree(const char* systemPath, const char* rootName, MigrationVisitor& visitor);

// The entries of the root that the walk enters as directories at depth 1; -1
// when the root cannot be read (logged).
int CountMigrationRootDirs(const char* systemPath);
