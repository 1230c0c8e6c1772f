#include "core/store/sqlite_store.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QString>

namespace kvale {

// --- SQLite ------------------------------------------------------------------------------

struct SqliteStore::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* getStmt = nullptr;
    sqlite3_stmt* setStmt = nullptr;
    sqlite3_stmt* keepStmt = nullptr;

    void close() {
        sqlite3_finalize(getStmt);
        sqlite3_finalize(setStmt);
        sqlite3_finalize(keepStmt);
        sqlite3_close(db);
        getStmt = nullptr;
        setStmt = nullptr;
        keepStmt = nullptr;
        db = nullptr;
    }
};

namespace {

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
}

bool bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    // The statement is stepped and its bindings cleared before `text` goes away.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
           SQLITE_OK;
}

void finish(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool isBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

SqliteStore::Failure failureOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return SqliteStore::Failure::Full;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return SqliteStore::Failure::Busy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return SqliteStore::Failure::ReadOnly;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return SqliteStore::Failure::Damaged;
        default:
            return SqliteStore::Failure::Other;
    }
}

// Reads the schema and checks every page's structure: a truncated or overwritten
// file is found here, at start, rather than at the first save.
SqliteStore::State checkReadable(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            rc = text != nullptr && std::string_view(text) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK) {
        return SqliteStore::State::Open;
    }
    if (isDamage(rc)) {
        return SqliteStore::State::Damaged;
    }
    return isBusy(rc) ? SqliteStore::State::Busy : SqliteStore::State::Unavailable;
}

// A path as the path part of a file: URI, with the characters that end or escape it
// percent-encoded.
std::string uriPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        if (c == '?' || c == '#' || c == '%' || c == '&' || c == '=') {
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                           &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    return found;
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, bool readOnly, int openWaitMs, bool immutable)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    if (readOnly && immutable) {
        flags |= SQLITE_OPEN_URI;
        // A drive letter needs a leading slash to read as an absolute path.
        const bool drive = path.size() > 1 && path[1] == ':';
        name = std::string(drive ? "file:/" : "file:") + uriPath(path) + "?immutable=1";
    }
    const int rc = sqlite3_open_v2(name.c_str(), &s.db, flags, nullptr);
    if (rc != SQLITE_OK) {
        lastFailure_ = failureOf(rc);
        state_ = isDamage(rc) ? State::Damaged : State::Unavailable;
        s.close();
        return;
    }
    sqlite3_busy_timeout(s.db, openWaitMs);
    state_ = checkReadable(s.db);
    if (state_ != State::Open) {
        s.close();
        return;
    }
    // Once open, a save waits a moment for a reader or another program to let go.
    sqlite3_busy_timeout(s.db, 1000);
    const bool canWrite = !readOnly && sqlite3_db_readonly(s.db, "main") == 0;
    if (!canWrite) {
        // Reading only: a missing kv table is an empty store, not damage.
        if (tableExists(s.db, "kv") &&
            prepare(s.db, "SELECT value FROM kv WHERE key = ?", &s.getStmt) != SQLITE_OK) {
            state_ = State::Damaged;
            s.close();
            return;
        }
        state_ = State::ReadOnly;
        return;
    }
    // A kv table of another shape (no unique key, other columns) fails to prepare: the
    // file is someone else's, or damaged, and cannot hold the workspace. That is found
    // before anything is changed in it, so that it can be kept as it is.
    const auto prepareAll = [&s] {
        return prepare(s.db, "SELECT value FROM kv WHERE key = ?", &s.getStmt) == SQLITE_OK &&
               prepare(s.db,
                       "INSERT INTO kv(key, value) VALUES(?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       &s.setStmt) == SQLITE_OK &&
               prepare(s.db,
                       "INSERT INTO kv(key, value) SELECT ?, value FROM kv "
                       "WHERE key = ? AND value IS NOT NULL AND length(value) > 0 "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       &s.keepStmt) == SQLITE_OK;
    };
    const bool hadTable = tableExists(s.db, "kv");
    if (hadTable && !prepareAll()) {
        state_ = State::Damaged;
        s.close();
        return;
    }
    // WAL keeps the previous value readable if a write is cut short. A file system
    // without WAL support keeps the rollback journal, which is atomic too.
    exec(s.db, "PRAGMA journal_mode=WAL");
    // FULL: a trade placed just before a power cut is still there afterwards. With
    // WAL it adds one flush of the log per save; a save of 500 drawings and 500
    // trades measured 1.5-1.7 ms with it and 1.3-1.8 ms without (bench_workspace_save).
    exec(s.db, "PRAGMA synchronous=FULL");
    if (hadTable) {
        return;
    }
    const int made = exec(s.db, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)");
    if (made != SQLITE_OK || !prepareAll()) {
        lastFailure_ = failureOf(made);
        state_ = isDamage(made)                         ? State::Damaged
                 : isBusy(made)                         ? State::Busy
                 : failureOf(made) == Failure::ReadOnly ? State::ReadOnly
                                                        : State::Unavailable;
        if (state_ == State::ReadOnly) {
            return;  // no table yet, nothing to read: reads answer "no value"
        }
        s.close();
    }
}

SqliteStore::~SqliteStore() {
    impl_->close();
}

void SqliteStore::setFullSync(bool full) {
    if (impl_->db != nullptr) {
        exec(impl_->db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    }
}

bool SqliteStore::hasMoved() const {
    int moved = 0;
    return impl_->db != nullptr &&
           sqlite3_file_control(impl_->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

bool SqliteStore::read(std::string_view key, std::optional<std::string>& value) {
    value.reset();
    sqlite3_stmt* stmt = impl_->getStmt;
    if (stmt == nullptr) {
        // A read-only file without a kv table holds nothing; a closed store fails.
        return state_ == State::ReadOnly;
    }
    if (!bindText(stmt, 1, key)) {
        finish(stmt);
        return false;
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
        const int size = sqlite3_column_bytes(stmt, 0);
        value =
            bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }
    finish(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::optional<std::string> SqliteStore::get(std::string_view key) {
    std::optional<std::string> value;
    read(key, value);
    return value;
}

bool SqliteStore::set(std::string_view key, std::string_view value) {
    sqlite3_stmt* stmt = impl_->setStmt;
    if (stmt == nullptr) {
        lastFailure_ = state_ == State::ReadOnly ? Failure::ReadOnly : Failure::Other;
        return false;
    }
    // One autocommit statement is one transaction: the old value stays until it commits.
    int rc = SQLITE_MISUSE;
    if (bindText(stmt, 1, key) && bindText(stmt, 2, value)) {
        rc = sqlite3_step(stmt);
    }
    finish(stmt);
    lastFailure_ = rc == SQLITE_DONE ? Failure::None : failureOf(rc);
    return rc == SQLITE_DONE;
}

bool SqliteStore::setKeeping(std::string_view key, std::string_view value,
                             std::string_view keptKey) {
    Impl& s = *impl_;
    if (s.keepStmt == nullptr) {
        return set(key, value);
    }
    lastFailure_ = Failure::None;  // an earlier call's failure is not this one's
    int rc = exec(s.db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        if (bindText(s.keepStmt, 1, keptKey) && bindText(s.keepStmt, 2, key)) {
            rc = sqlite3_step(s.keepStmt);
        } else {
            rc = SQLITE_MISUSE;
        }
        finish(s.keepStmt);
        if (rc == SQLITE_DONE && set(key, value)) {
            rc = exec(s.db, "COMMIT");
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_ERROR;  // `set` has recorded its failure
        }
        if (rc != SQLITE_OK) {
            exec(s.db, "ROLLBACK");
        }
    }
    // A failure `set` recorded inside the transaction is the more telling one.
    if (rc != SQLITE_OK && lastFailure_ == Failure::None) {
        lastFailure_ = failureOf(rc);
    }
    return rc == SQLITE_OK;
}

bool SqliteStore::copyTo(const std::string& path) {
    if (impl_->db == nullptr) {
        return false;
    }
    sqlite3* target = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK) {
        if (sqlite3_backup* b = sqlite3_backup_init(target, "main", impl_->db, "main")) {
            ok = sqlite3_backup_step(b, -1) == SQLITE_DONE;
            ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
        }
    }
    sqlite3_close(target);
    return ok;
}

}  // namespace kvale
