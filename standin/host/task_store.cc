#include "task_store.h"

#include <sqlite3.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host_files.h"
#include "host_process.h"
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

// One prepared statement, finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            syslog(LOG_ERR, "%s:%d task store prepare failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db));
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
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

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A connection to the store, open for one call.
class Connection {
public:
    Connection() {
        std::string path = orve_standin::RealPath(kStorePath);
        MakeParentDirs(path);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            syslog(LOG_ERR, "%s:%d task store open failed [%s]", __FILE__, __LINE__, path.c_str());
            Close();
            return;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMillis);
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec(kSchema)) Close();
    }
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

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

private:
    void Close() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    sqlite3* db_ = nullptr;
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

LoadResult LoadWith(Connection& db, const std::string& user, const std::string& taskId, TaskRecord* out) {
    Statement stmt(db.get(),
                   "SELECT task_id, create_pid, create_start, finished, properties FROM tasks"
                   " WHERE user = ?1 AND task_id = ?2");
    if (!stmt.ok()) return LoadResult::kFailed;
    stmt.Bind(1, user);
    stmt.Bind(2, taskId);
    int rc = stmt.Step();
    if (rc == SQLITE_DONE) return LoadResult::kMissing;
    if (rc != SQLITE_ROW) {
        syslog(LOG_ERR, "%s:%d task store read failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db.get()));
        return LoadResult::kFailed;
    }
    ReadRecord(stmt, out);
    return LoadResult::kFound;
}

bool WriteWith(Connection& db, const std::string& user, bool exists, const TaskRecord& record) {
    Statement stmt(db.get(), exists ? "UPDATE tasks SET finished = ?3, properties = ?4 WHERE user = ?1 AND task_id = ?2"
                                    : "INSERT INTO tasks (user, task_id, finished, properties, create_pid, create_start)"
                                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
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
        syslog(LOG_ERR, "%s:%d task store write failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db.get()));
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
    Connection db;
    if (!db.ok()) return LoadResult::kFailed;
    return LoadWith(db, user, taskId, out);
}

bool MergeTask(const std::string& user, const std::string& taskId, const Json::Value& props, bool finish,
               TaskRecord* out) {
    if (!IsValidTaskId(taskId) || !(props.isObject() || props.isNull())) return false;
    Connection db;
    if (!db.ok() || !db.Exec("BEGIN IMMEDIATE")) return false;
    TaskRecord record;
    LoadResult found = LoadWith(db, user, taskId, &record);
    bool written = false;
    if (found != LoadResult::kFailed) {
        if (found == LoadResult::kMissing) {
            record.taskId = taskId;
            record.createPid = getpid();
            record.createStart = ProcessStartTime(record.createPid);
        }
        for (auto it = props.begin(); it != props.end(); ++it) record.props[it.name()] = *it;
        record.finished = record.finished || finish;
        written = WriteWith(db, user, found == LoadResult::kFound, record);
    }
    if (!written || !db.Exec("COMMIT")) {
        db.Exec("ROLLBACK");
        return false;
    }
    if (out) *out = record;
    return true;
}

bool RemoveTask(const std::string& user, const std::string& taskId) {
    if (!IsValidTaskId(taskId)) return false;
    Connection db;
    if (!db.ok()) return false;
    Statement stmt(db.get(), "DELETE FROM tasks WHERE user = ?1 AND task_id = ?2");
    if (!stmt.ok()) return false;
    stmt.Bind(1, user);
    stmt.Bind(2, taskId);
    if (stmt.Step() != SQLITE_DONE) {
        syslog(LOG_ERR, "%s:%d task store delete failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db.get()));
        return false;
    }
    return sqlite3_changes(db.get()) > 0;
}

bool ListTasks(const std::string& user, const std::string& prefix, std::vector<TaskRecord>* out) {
    out->clear();
    Connection db;
    if (!db.ok()) return false;
    // substr/length rather than LIKE: a prefix may hold "%" or "_".
    Statement stmt(db.get(),
                   "SELECT task_id, create_pid, create_start, finished, properties FROM tasks"
                   " WHERE user = ?1 AND substr(task_id, 1, length(?2)) = ?2 ORDER BY seq");
    if (!stmt.ok()) return false;
    stmt.Bind(1, user);
    stmt.Bind(2, prefix);
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        TaskRecord record;
        ReadRecord(stmt, &record);
        out->push_back(std::move(record));
    }
    if (rc != SQLITE_DONE) {
        syslog(LOG_ERR, "%s:%d task store list failed: %s", __FILE__, __LINE__, sqlite3_errmsg(db.get()));
        out->clear();
        return false;
    }
    return true;
}

}  // namespace orve_host
