// Runs a platform call on a thread of its own while the test changes the
// records under it at a known moment: the records are held locked from before
// the call starts, the call is given time to read what it reads first and to
// wait for the lock, and only then is the change written. The way a test puts
// another process's change between an operation's first look at the records
// and its write.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "test_root.h"

namespace orve_test {

// Runs `call` (which first opens its thread's connection by `warm`) while the
// SQL `change` is written in one transaction begun before `call` starts;
// false when the records could not be locked or changed.
inline bool RunWhileRecordsChange(const TestRoot& root, const std::function<void()>& warm,
                                  const std::function<void()>& call, const std::string& change) {
    sqlite3* db = nullptr;
    if (sqlite3_open(root.Real("/var/orve-standin/world.db").c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    std::atomic<int> stage{0};
    std::thread caller([&] {
        warm();
        stage = 1;
        while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        call();
    });
    while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    stage = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call now waits for the lock
    const bool changed = locked && sqlite3_exec(db, (change + "; COMMIT").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (locked && !changed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    caller.join();
    sqlite3_close(db);
    return changed;
}

}  // namespace orve_test
