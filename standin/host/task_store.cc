#include "task_store.h"

#include <sqlite3.h>
#include <syslog.h>

#include <chrono>
#include <thread>

#include "host_files.h"
#include "json_text.h"
#include "orve_standin.h"

namespace orve_host {

namespace {

constexpr const char* kStorePath = "/var/orve-host/tasks.db";
constexpr int kBusyTimeoutMillis = 30000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tasks ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user TEXT NOT NULL,"
    " task_id TEXT NOT NULL,"
    " create_pid INTEGER NOT NULL,"
    " create_start INTEGER NOT NULL DEFAULT 0,"
    " finished INTEGER NOT NULL DEFAULT 0,"
    " properties TEXT NOT NULL DEFAULT '{}',"
    " UNIQUE (user, task_id))";

// The store's statements, prepared once per connection.
enum Query { kLoad, kInsert, kUpdate, kDelete, kList, kListIds, kQueryCount };

// substr/length rather than LIKE in the listings: a prefix may hold "%" or "_".
constexpr const char* kQueries[kQueryCount] = {
    "SELECT task_id, create_pid, create_start, finished, properties FROM tasks WHERE user = ?1 AND task_id = ?2",
    "INSERT INTO tasks (user, task_id, finished, properties, create_pid, create_start) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "UPDATE tasks SET finished = ?3, properties = ?4 WHERE user = ?1 AND task_id = ?2",
    "DELETE FROM tasks WHERE user = ?1 AND task_id = ?2",
    "SELECT task_id, create_pid, create_start, finished, properties FROM tasks"
    " WHERE user = ?1 AND substr(task_id, 1, length(?2)) = ?2 ORDER BY seq",
    "SELECT task_id FROM tasks WHERE user = ?1 AND substr(task_id, 1, length(?2)) = ?2 ORDER BY seq",
};

// This thread's connection to the store of the current root, with its prepared
// statements. A connection inherited across fork belongs to the parent: the
// child forgets it without closing it and opens its own.
class Connection {
public:
    ~Connection() { Close(); }

    // The open connection of this process and root; null when it cannot be opened.
    // A transaction that a failed call could not end is rolled back first.
    sqlite3* Get() {
        if (!db_ || pid_ != orve_standin::ProcessId() || generation_ != orve_standin::RootGeneration()) {
            Close();
            Open();
        } else if (!sqlite3_get_autocommit(db_)) {
            Exec("ROLLBACK");
        }
        return db_;
    }

    // The statement of `query`, prepared on first use.
    sqlite3_stmt* Statement(Query query) {
        sqlite3_stmt*& stmt = statements_[query];
        if (!stmt && sqlite3_prepare_v3(db_, kQueries[query], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
                         SQLITE_OK) {
            syslog(LOG_ERR, "%s:%d task store prepare failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db_));
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        return stmt;
    }

    // Runs a statement that returns no rows of interest. Switching to WAL takes a
    // lock that the busy handler does not wait for, so busy answers are retried.
    bool Exec(const char* sql) {
        for (int attempt = 0;; ++attempt) {
            int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return true;
            if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt >= 200) {
                syslog(LOG_ERR, "%s:%d task store statement failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db_));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void Close() {
        if (db_ && pid_ == orve_standin::ProcessId()) {
            for (sqlite3_stmt*& stmt : statements_) sqlite3_finalize(stmt);
            sqlite3_close_v2(db_);
        }
        for (sqlite3_stmt*& stmt : statements_) stmt = nullptr;
        db_ = nullptr;
    }

private:
    void Open() {
        std::string path = orve_standin::RealPath(kStorePath);
        MakeParentDirs(path);
        orve_standin::MakeDatabaseFilePrivate(path);
        pid_ = orve_standin::ProcessId();
        generation_ = orve_standin::RootGeneration();
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            syslog(LOG_ERR, "%s:%d task store open failed [%s]", __FILE__, __LINE__, path.c_str());
            Close();
            return;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMillis);
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec(kSchema)) Close();
    }

    sqlite3* db_ = nullptr;
    pid_t pid_ = 0;
    unsigned long generation_ = 0;
    sqlite3_stmt* statements_[kQueryCount] = {};
};

thread_local Connection tConnection;

}  // namespace

void CloseTaskStore() { tConnection.Close(); }

namespace {

// One use of a cached statement: reset, and its bindings cleared, when done.
class Statement {
public:
    Statement(sqlite3* db, Query query) : db_(db), stmt_(db ? tConnection.Statement(query) : nullptr) {}
    ~Statement() {
        if (!stmt_) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, long long number) { sqlite3_bind_int64(stmt_, index, number); }
    int Step() { return sqlite3_step(stmt_); }
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column))
                    : std::string();
    }
    long long Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    // Logs a failed step.
    void LogFailure(const char* what, int line) const {
        syslog(LOG_ERR, "%s:%d task store %s failed: %s", __FILE__, line, what, sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// A write transaction on this thread's connection, rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : open_(db && tConnection.Exec("BEGIN IMMEDIATE")) {}
    ~WriteTransaction() {
        if (open_) tConnection.Exec("ROLLBACK");
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool ok() const { return open_; }
    bool Commit() {
        if (!open_ || !tConnection.Exec("COMMIT")) return false;
        open_ = false;
        return true;
    }

private:
    bool open_;
};

// Reads one row of (task_id, create_pid, create_start, finished, properties).
void ReadRecord(const Statement& stmt, TaskRecord* out) {
    out->taskId = stmt.Text(0);
    out->createPid = static_cast<pid_t>(stmt.Int(1));
    out->createStart = stmt.Int(2);
    out->finished = stmt.Int(3) != 0;
    if (!JsonText::FromString(stmt.Text(4), out->props) || !out->props.isObject())
        out->props = Json::Value(Json::objectValue);
}

LoadResult LoadWith(sqlite3* db, const std::string& user, const std::string& taskId, TaskRecord* out) {
    Statement stmt(db, kLoad);
    if (!stmt.ok()) return LoadResult::kFailed;
    stmt.Bind(1, user);
    stmt.Bind(2, taskId);
    int rc = stmt.Step();
    if (rc == SQLITE_DONE) return LoadResult::kMissing;
    if (rc != SQLITE_ROW) {
        stmt.LogFailure("read", __LINE__);
        return LoadResult::kFailed;
    }
    ReadRecord(stmt, out);
    return LoadResult::kFound;
}

bool WriteWith(sqlite3* db, const std::string& user, bool exists, const TaskRecord& record) {
    Statement stmt(db, exists ? kUpdate : kInsert);
    if (!stmt.ok()) return false;
    stmt.Bind(1, user);
    stmt.Bind(2, record.taskId);
    stmt.Bind(3, record.finished ? 1LL : 0LL);
    stmt.Bind(4, JsonText::ToString(record.props));
    if (!exists) {
        stmt.Bind(5, static_cast<long long>(record.createPid));
        stmt.Bind(6, record.createStart);
    }
    if (stmt.Step() != SQLITE_DONE) {
        stmt.LogFailure("write", __LINE__);
        return false;
    }
    return true;
}

// Steps a listing of (user, prefix), reading each row with `read`.
template <typename Read>
bool ListWith(Query query, const std::string& user, const std::string& prefix, Read read) {
    sqlite3* db = tConnection.Get();
    Statement stmt(db, query);
    if (!stmt.ok()) return false;
    stmt.Bind(1, user);
    stmt.Bind(2, prefix);
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) read(stmt);
    if (rc != SQLITE_DONE) {
        stmt.LogFailure("list", __LINE__);
        return false;
    }
    return true;
}

}  // namespace

bool IsValidTaskId(const std::string& taskId) {
    return !taskId.empty() && taskId.find('/') == std::string::npos && taskId.find("..") == std::string::npos &&
           taskId.find('\0') == std::string::npos;
}

LoadResult LoadTask(const std::string& user, const std::string& taskId, TaskRecord* out) {
    if (!IsValidTaskId(taskId)) return LoadResult::kFailed;
    sqlite3* db = tConnection.Get();
    if (!db) return LoadResult::kFailed;
    return LoadWith(db, user, taskId, out);
}

bool MergeTask(const std::string& user, const std::string& taskId, const Json::Value& props, bool finish,
               TaskRecord* out) {
    if (!IsValidTaskId(taskId) || !(props.isObject() || props.isNull())) return false;
    sqlite3* db = tConnection.Get();
    WriteTransaction transaction(db);
    if (!transaction.ok()) return false;
    TaskRecord record;
    LoadResult found = LoadWith(db, user, taskId, &record);
    if (found == LoadResult::kFailed) return false;
    if (found == LoadResult::kMissing) {
        record.taskId = taskId;
        record.createPid = orve_standin::ProcessId();
        record.createStart = orve_standin::ProcessStartTime(record.createPid);
    }
    for (auto it = props.begin(); it != props.end(); ++it) record.props[it.name()] = *it;
    record.finished = record.finished || finish;
    if (!WriteWith(db, user, found == LoadResult::kFound, record) || !transaction.Commit()) return false;
    if (out) *out = std::move(record);
    return true;
}

bool RemoveTask(const std::string& user, const std::string& taskId) {
    if (!IsValidTaskId(taskId)) return false;
    sqlite3* db = tConnection.Get();
    Statement stmt(db, kDelete);
    if (!stmt.ok()) return false;
    stmt.Bind(1, user);
    stmt.Bind(2, taskId);
    if (stmt.Step() != SQLITE_DONE) {
        stmt.LogFailure("delete", __LINE__);
        return false;
    }
    return sqlite3_changes(db) > 0;
}

bool ListTasks(const std::string& user, const std::string& prefix, std::vector<TaskRecord>* out) {
    out->clear();
    bool ok = ListWith(kList, user, prefix, [out](const Statement& stmt) {
        TaskRecord record;
        ReadRecord(stmt, &record);
        out->push_back(std::move(record));
    });
    if (!ok) out->clear();
    return ok;
}

bool ListTaskIds(const std::string& user, const std::string& prefix, std::vector<std::string>* out) {
    out->clear();
    bool ok = ListWith(kListIds, user, prefix, [out](const Statement& stmt) { out->push_back(stmt.Text(0)); });
    if (!ok) out->clear();
    return ok;
}

}  // namespace orve_host
