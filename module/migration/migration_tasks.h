// The two kinds of migration task, named by the request word "polling".
#pragma once

#include <string>

#include "webapi.h"

struct MigrationTaskKind {
    const char* word;    // the "polling" word, compared exactly
    int kind;            // 1 suggestion survey, 2 migration
    const char* prefix;  // task-id prefix
    ORVE::APIPolling::ChildFunc child;
};

// The kind of a word or of a kind number; null for any other.
const MigrationTaskKind* FindMigrationTaskKind(const std::string& word);
const MigrationTaskKind* FindMigrationTaskKind(int kind);
