#include "core/store/workspace_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace kvale {

std::optional<std::string> MemoryStore::get(std::string_view key) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryStore::set(std::string_view key, std::string_view value) {
    if (failing_) {
        return false;
    }
    values_.insert_or_assign(std::string(key), std::string(value));
    ++writes_;
    return true;
}

struct SqliteStore::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* getStmt = nullptr;
    sqlite3_stmt* setStmt = nullptr;

    void close() {
        sqlite3_finalize(getStmt);
        sqlite3_finalize(setStmt);
        sqlite3_close(db);
        getStmt = nullptr;
        setStmt = nullptr;
        db = nullptr;
    }
};

namespace {

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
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

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &s.db, flags, nullptr) != SQLITE_OK) {
        s.close();
        return;
    }
    sqlite3_busy_timeout(s.db, 1000);
    // WAL keeps the previous value readable if a write is cut short; with it, NORMAL
    // sync still commits atomically, it only may lose the very last write on power loss.
    // A file system without WAL support keeps the rollback journal, which is atomic too.
    exec(s.db, "PRAGMA journal_mode=WAL");
    exec(s.db, "PRAGMA synchronous=NORMAL");
    const bool ready =
        exec(s.db, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)") &&
        prepare(s.db, "SELECT value FROM kv WHERE key = ?", &s.getStmt) &&
        prepare(s.db,
                "INSERT INTO kv(key, value) VALUES(?, ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                &s.setStmt);
    if (!ready) {
        s.close();
    }
}

SqliteStore::~SqliteStore() {
    impl_->close();
}

bool SqliteStore::isOpen() const {
    return impl_->db != nullptr;
}

std::optional<std::string> SqliteStore::get(std::string_view key) {
    sqlite3_stmt* stmt = impl_->getStmt;
    if (stmt == nullptr || !bindText(stmt, 1, key)) {
        if (stmt != nullptr) {
            finish(stmt);
        }
        return std::nullopt;
    }
    std::optional<std::string> value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
        const int size = sqlite3_column_bytes(stmt, 0);
        value =
            bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }
    finish(stmt);
    return value;
}

bool SqliteStore::set(std::string_view key, std::string_view value) {
    sqlite3_stmt* stmt = impl_->setStmt;
    if (stmt == nullptr) {
        return false;
    }
    // One autocommit statement is one transaction: the old value stays until it commits.
    const bool ok =
        bindText(stmt, 1, key) && bindText(stmt, 2, value) && sqlite3_step(stmt) == SQLITE_DONE;
    finish(stmt);
    return ok;
}

std::string resolveDataDirectory() {
    // GenericDataLocation is the per-user local folder: %LOCALAPPDATA% on Windows,
    // $XDG_DATA_HOME or ~/.local/share on Linux.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return {};
    }
    const QString dir = base + QStringLiteral("/com.kvale.backtester");
    if (!QDir().mkpath(dir)) {
        return {};
    }
    return dir.toStdString();
}

std::string workspaceDatabasePath(const std::string& dataDirectory) {
    return dataDirectory + "/workspace.sqlite3";
}

}  // namespace kvale
