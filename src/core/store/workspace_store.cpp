#include "core/store/workspace_store.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <functional>
#include <vector>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <pwd.h>
#include <unistd.h>
#endif

#include "core/store/profile_lock.h"

namespace kvale {

// --- memory ------------------------------------------------------------------------------

std::optional<std::string> MemoryStore::get(std::string_view key) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryStore::set(std::string_view key, std::string_view value) {
    lastSetFailed_ = failing_;
    if (failing_) {
        return false;
    }
    values_.insert_or_assign(std::string(key), std::string(value));
    ++writes_;
    return true;
}

StoreStatus MemoryStore::status() const {
    StoreStatus s;
    if (lastSetFailed_) {
        s.problem = "Your latest changes could not be saved. K-Vale tries again with every change.";
    }
    return s;
}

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

// --- names -------------------------------------------------------------------------------

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString stamp() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool exists(const QString& path) {
    // A dangling link counts: its name is taken.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Moves a file and its SQLite companions ("-wal", "-shm") to `to`, the log first so
// that the database never sits without its latest commits.
bool moveDatabase(const QString& from, const QString& to) {
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (exists(from + suffix) && !QFile::rename(from + suffix, to + suffix)) {
            return false;
        }
    }
    return QFile::rename(from, to);
}

}  // namespace

std::string asideName(const std::string& path, std::string_view what, bool beforeExtension) {
    const QString full = QString::fromStdString(path);
    const QFileInfo info(full);
    const QString folder = info.path();
    const bool split = beforeExtension && !info.suffix().isEmpty();
    const QString base = split ? info.completeBaseName() : info.fileName();
    const QString suffix = split ? QStringLiteral(".") + info.suffix() : QString();
    const QString tag = QStringLiteral(".") + fromUtf8(what) + QStringLiteral("-") + stamp();
    for (int n = 1;; ++n) {
        const QString counter = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const QString candidate = folder + QStringLiteral("/") + base + tag + counter + suffix;
        if (!exists(candidate) && !exists(candidate + QStringLiteral("-wal"))) {
            return candidate.toStdString();
        }
    }
}

std::string keptKeyName(std::string_view key) {
    return std::string(key) + ".kept-" +
           QDateTime::currentDateTimeUtc()
               .toString(QStringLiteral("yyyyMMdd-HHmmss.zzz"))
               .toStdString();
}

// --- the program's store -----------------------------------------------------------------

namespace {

constexpr std::string_view tryAgain = " K-Vale tries again with every change.";
constexpr std::string_view readOnlyLead = "Read only: changes are not saved. ";

std::string fileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

std::size_t digest(std::string_view value) {
    return std::hash<std::string_view>{}(value);
}

// Whether the folder takes a new file: the surest test of writing, whoever runs and
// whatever the permission bits, attributes or mount say.
bool canCreateIn(const std::string& dir) {
    QTemporaryFile probe(QString::fromStdString(dir) + QStringLiteral("/.kvale-probe-XXXXXX"));
    return probe.open();
}

// Less room than a few pages of the database.
bool diskFull(const std::string& dir) {
    const QStorageInfo info(QString::fromStdString(dir));
    return info.isValid() && info.isReady() && info.bytesAvailable() < 64 * 1024;
}

// The target of a link that points nowhere now (a drive not connected); empty when
// `path` is no such link.
std::string missingTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink() || info.exists()) {
        return {};
    }
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? std::string("a missing place") : target.toStdString();
}

// Why the folder refuses a new file, or empty when it does not.
std::string folderProblem(const std::string& dir) {
    if (diskFull(dir)) {
        return "Nothing can be saved: the disk holding " + dir + " is full." +
               std::string(tryAgain);
    }
    if (!canCreateIn(dir)) {
        return std::string(readOnlyLead) + "The folder " + dir + " cannot be written." +
               std::string(tryAgain);
    }
    return {};
}

}  // namespace

ProfileStore::ProfileStore(std::string dataDirectory) : dir_(std::move(dataDirectory)) {
    if (dir_.empty()) {
        setProblem(
            "Nothing can be saved: this computer gives K-Vale no folder for its data. "
            "Your work lasts only while K-Vale is open.");
        return;
    }
    path_ = workspaceDatabasePath(dir_);
    if (prepareFolder()) {
        lock_ = std::make_unique<ProfileLock>(profileLockPath(dir_));
        if (lock_->outcome() == ProfileLock::Outcome::HeldElsewhere) {
            readOnlyInstance_ = true;
            status_.notice =
                "K-Vale is already running for this profile. This window saves nothing: "
                "changes made here are lost when it closes.";
            status_.noticeLasts = true;
            openReader();
            attempted_ = true;
            return;
        }
    }
    ensureWritable();
    attempted_ = true;
}

ProfileStore::~ProfileStore() {
    reader_.reset();  // closed before its copy's folder is removed
}

bool ProfileStore::writable() const {
    return writer_ != nullptr && writer_->isOpen();
}

bool ProfileStore::prepareFolder() {
    const QString dir = QString::fromStdString(dir_);
    const QFileInfo info(dir);
    if (const std::string target = missingTarget(dir); !target.empty()) {
        // A link to a drive that is not connected: left as it is, so that the work
        // there is found again once the drive is back.
        setProblem(std::string(readOnlyLead) + "K-Vale's data folder " + dir_ + " is a link to " +
                   target + ", which is missing." + std::string(tryAgain));
        return false;
    }
    if (info.exists() && !info.isDir()) {
        // Something else took the folder's name: keep it, under a name of its own.
        const std::string aside = asideName(dir_, "blocking-file", false);
        if (!QFile::rename(dir, QString::fromStdString(aside))) {
            setProblem("Nothing can be saved: " + dir_ +
                       " is a file, where K-Vale keeps its data folder." + std::string(tryAgain));
            return false;
        }
        status_.notice = "A file stood where K-Vale keeps its data folder. It was kept as " +
                         fileName(aside) + " and a new folder was started.";
    }
    if (!QDir().mkpath(dir)) {
        const std::string parent = QFileInfo(dir).path().toStdString();
        setProblem(diskFull(parent) ? "Nothing can be saved: the disk holding " + parent +
                                          " is full." + std::string(tryAgain)
                                    : "Nothing can be saved: the folder " + dir_ +
                                          " cannot be made." + std::string(tryAgain));
        return false;
    }
    return true;
}

bool ProfileStore::holdLock() {
    using Outcome = ProfileLock::Outcome;
    const std::string path = profileLockPath(dir_);
    const auto usable = [this] {
        return lock_ != nullptr &&
               (lock_->outcome() == Outcome::Held || lock_->outcome() == Outcome::NoLocking);
    };
    if (usable()) {
        if (!lock_->inPlace()) {
            // Deleted or replaced while held: a second instance would take the new
            // file, so this one takes it first, or learns that the other has.
            lock_->retake();
        }
    } else {
        lock_.reset();  // its folder lock goes before a new one is asked for
        lock_ = std::make_unique<ProfileLock>(path);
    }
    if (lock_->outcome() == Outcome::Unusable) {
        const std::string cause = lock_->errorText();
        lock_.reset();
        const std::string aside = asideName(path, "unusable");
        if (QFile::rename(QString::fromStdString(path), QString::fromStdString(aside))) {
            status_.notice = "K-Vale's lock file could not be used (" + cause +
                             "). It was kept as " + fileName(aside) + " and a new one was made.";
        }
        lock_ = std::make_unique<ProfileLock>(path);
    }
    switch (lock_->outcome()) {
        case Outcome::Held:
            return true;
        case Outcome::NoLocking:
            status_.notice = "The file system of " + dir_ +
                             " cannot lock files: K-Vale cannot keep a second K-Vale from "
                             "saving over this one's work. Run one K-Vale at a time.";
            status_.noticeLasts = true;
            return true;
        case Outcome::HeldElsewhere:
            setProblem("Nothing can be saved: another K-Vale is now running for this profile." +
                       std::string(tryAgain));
            return false;
        case Outcome::Unusable:
            setProblem("Nothing can be saved: K-Vale's lock file " + path + " cannot be used (" +
                       lock_->errorText() + ") nor moved aside." + std::string(tryAgain));
            return false;
        case Outcome::Unavailable:
            break;
    }
    std::string problem = folderProblem(dir_);
    if (problem.empty()) {
        problem = "Nothing can be saved: K-Vale's lock file " + path + " cannot be made (" +
                  lock_->errorText() + ")." + std::string(tryAgain);
    }
    setProblem(std::move(problem));
    return false;
}

std::string ProfileStore::whyUnopened(const SqliteStore& db) const {
    if (const std::string target = missingTarget(QString::fromStdString(path_)); !target.empty()) {
        return std::string(readOnlyLead) + "The saved workspace " + path_ + " is a link to " +
               target + ", which is missing." + std::string(tryAgain);
    }
    if (db.lastFailure() == SqliteStore::Failure::Full) {
        return "Nothing can be saved: the disk holding " + dir_ + " is full." +
               std::string(tryAgain);
    }
    std::string problem = folderProblem(dir_);
    if (problem.empty()) {
        problem = "Nothing can be saved: the saved workspace " + path_ + " cannot be opened." +
                  std::string(tryAgain);
    }
    return problem;
}

void ProfileStore::openReader() {
    if (reader_ != nullptr) {
        return;
    }
    auto reader = std::make_unique<SqliteStore>(path_, true, openWaitMs());
    const QString path = QString::fromStdString(path_);
    if (reader->state() == SqliteStore::State::Unavailable && QFileInfo(path).isFile()) {
        // A WAL database needs its "-shm" index, which an unwritable folder cannot
        // give. Without a log to replay the main file is the whole store and is read
        // as it lies; with one, a copy of both is read where an index can be made.
        const QString wal = path + QStringLiteral("-wal");
        if (QFileInfo(wal).size() == 0) {
            reader = std::make_unique<SqliteStore>(path_, true, 0, true);
        } else {
            auto copy = std::make_unique<QTemporaryDir>();
            const QString to = copy->filePath(QStringLiteral("workspace.sqlite3"));
            if (copy->isValid() && QFile::copy(path, to) &&
                QFile::copy(wal, to + QStringLiteral("-wal"))) {
                reader = std::make_unique<SqliteStore>(to.toStdString(), true, 0);
                readerCopy_ = std::move(copy);
            }
        }
    }
    if (reader->state() == SqliteStore::State::ReadOnly) {
        reader_ = std::move(reader);
    } else {
        readerCopy_.reset();
    }
}

bool ProfileStore::ensureWritable() {
    if (readOnlyInstance_ || dir_.empty()) {
        return false;
    }
    // A folder or lock file deleted while the program runs must neither swallow every
    // later save nor let a second instance in beside this one.
    if (writable() && !writer_->hasMoved() && lock_ != nullptr && lock_->inPlace()) {
        return true;
    }
    writer_.reset();
    if (!prepareFolder() || !holdLock()) {
        openReader();
        return false;
    }
    const QString dbPath = QString::fromStdString(path_);
    if (QFileInfo(dbPath).isDir() && !QFileInfo(dbPath).isSymLink()) {
        // A folder took the store's name: keep it, under a name of its own.
        const std::string aside = asideName(path_, "blocking-folder");
        if (!QFile::rename(dbPath, QString::fromStdString(aside))) {
            setProblem("Nothing can be saved: " + path_ +
                       " is a folder, where K-Vale keeps its saved workspace." +
                       std::string(tryAgain));
            return false;
        }
        status_.notice = "A folder stood where K-Vale keeps its saved workspace. It was kept as " +
                         fileName(aside) + " and a new workspace was started.";
    }
    auto db = std::make_unique<SqliteStore>(path_, false, openWaitMs());
    switch (db->state()) {
        case SqliteStore::State::Open:
            break;
        case SqliteStore::State::Damaged: {
            db.reset();
            reader_.reset();
            const std::string aside = asideName(path_, "unreadable");
            if (!moveDatabase(QString::fromStdString(path_), QString::fromStdString(aside))) {
                setProblem(
                    "The saved workspace could not be read, and nothing can be saved: "
                    "it cannot be moved aside in " +
                    dir_ + "." + std::string(tryAgain));
                return false;
            }
            status_.notice = "The saved workspace could not be read. It was kept as " +
                             fileName(aside) + " and a new one was started.";
            db = std::make_unique<SqliteStore>(path_);
            break;
        }
        case SqliteStore::State::ReadOnly: {
            // The file is readable but not writable: continue in a writable copy next
            // to it, keeping the original under a name of its own.
            const std::string copy = asideName(path_, "copy");
            const std::string aside = asideName(path_, "read-only");
            if (db->copyTo(copy)) {
                db.reset();
                if (moveDatabase(QString::fromStdString(path_), QString::fromStdString(aside)) &&
                    QFile::rename(QString::fromStdString(copy), QString::fromStdString(path_))) {
                    status_.notice = "The saved workspace could not be written. It was kept as " +
                                     fileName(aside) + " and a writable copy was started.";
                    db = std::make_unique<SqliteStore>(path_);
                    break;
                }
            }
            QFile::remove(QString::fromStdString(copy));
            db.reset();
            openReader();
            setProblem(std::string(readOnlyLead) + "The saved workspace in " + dir_ +
                       " cannot be written." + std::string(tryAgain));
            return false;
        }
        case SqliteStore::State::Busy:
            // The writer has just spent the start-up wait on this lock; the reader
            // does not wait for it a second time.
            attempted_ = true;
            openReader();
            setProblem(
                "Nothing can be saved right now: the saved workspace is in use by "
                "another program." +
                std::string(tryAgain));
            return false;
        case SqliteStore::State::Unavailable:
            setProblem(whyUnopened(*db));
            openReader();
            return false;
    }
    if (db->state() != SqliteStore::State::Open) {
        setProblem(db->lastFailure() == SqliteStore::Failure::Full
                       ? "Nothing can be saved: the disk holding " + dir_ + " is full." +
                             std::string(tryAgain)
                       : "Nothing can be saved: a new workspace cannot be started in " + dir_ +
                             "." + std::string(tryAgain));
        return false;
    }
    writer_ = std::move(db);
    reader_.reset();
    readerCopy_.reset();
    verified_.clear();
    return true;
}

void ProfileStore::remember(std::string_view key, std::string_view value) {
    known_.insert_or_assign(std::string(key), digest(value));
}

std::optional<std::string> ProfileStore::get(std::string_view key) {
    std::optional<std::string> value;
    const bool fromWriter = ensureWritable();
    SqliteStore* from = fromWriter ? writer_.get() : reader_.get();
    if (from != nullptr && from->read(key, value)) {
        seen_.emplace(key);
        if (value) {
            remember(key, *value);
        }
        if (fromWriter) {
            verified_.emplace(key);
        }
    }
    return value;
}

std::optional<std::string> ProfileStore::takeUnread(std::string_view key) {
    if (!ensureWritable() || verified_.find(key) != verified_.end()) {
        return std::nullopt;
    }
    std::optional<std::string> value;
    if (!writer_->read(key, value)) {
        return std::nullopt;  // asked again before the next write
    }
    verified_.emplace(key);
    seen_.emplace(key);
    if (!value) {
        known_.erase(std::string(key));
        return std::nullopt;
    }
    const auto known = known_.find(key);
    const bool read = known != known_.end() && known->second == digest(*value);
    remember(key, *value);
    if (read || value->empty()) {
        return std::nullopt;
    }
    return value;
}

bool ProfileStore::set(std::string_view key, std::string_view value) {
    if (!ensureWritable()) {
        return false;
    }
    const bool seen = seen_.find(key) != seen_.end();
    const bool ok =
        seen ? writer_->set(key, value) : writer_->setKeeping(key, value, keptKeyName(key));
    if (ok) {
        seen_.emplace(key);
        remember(key, value);
        verified_.emplace(key);
        status_.problem.clear();
        return true;
    }
    switch (writer_->lastFailure()) {
        case SqliteStore::Failure::Full:
            setProblem("Your latest changes could not be saved: the disk is full." +
                       std::string(tryAgain));
            break;
        case SqliteStore::Failure::Busy:
            setProblem(
                "Your latest changes could not be saved: the saved workspace is in use "
                "by another program." +
                std::string(tryAgain));
            break;
        case SqliteStore::Failure::Damaged:
        case SqliteStore::Failure::ReadOnly:
        case SqliteStore::Failure::Other:
        case SqliteStore::Failure::None:
            setProblem("Your latest changes could not be saved." + std::string(tryAgain));
            // Opened afresh at the next save: a damaged file is then moved aside, a
            // vanished folder made again.
            writer_.reset();
            break;
    }
    return false;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {

// The home folder the user account names, for when $HOME says nothing usable.
std::string accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry = {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace
#endif

std::string xdgDataHome(std::string_view dataHome, std::string_view home,
                        std::string_view accountHomeFolder) {
    // The XDG rules: a relative path in these variables is invalid and is ignored.
    if (!dataHome.empty() && dataHome.front() == '/') {
        return std::string(dataHome);
    }
    const std::string_view base = !home.empty() && home.front() == '/' ? home : accountHomeFolder;
    if (base.empty() || base.front() != '/') {
        return {};
    }
    return std::string(base) + (base.back() == '/' ? "" : "/") + ".local/share";
}

std::string resolveDataDirectory() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Read here rather than through QStandardPaths, which takes a relative
    // $XDG_DATA_HOME as it stands and an unset $HOME as the root folder.
    const QString base = QString::fromStdString(xdgDataHome(
        qgetenv("XDG_DATA_HOME").toStdString(), qgetenv("HOME").toStdString(), accountHome()));
#else
    // GenericDataLocation is the per-user local folder: %LOCALAPPDATA% on Windows.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    if (base.isEmpty()) {
        return {};
    }
    const QString dir = base + QStringLiteral("/com.kvale.backtester");
    QDir().mkpath(dir);
    return dir.toStdString();
}

std::string workspaceDatabasePath(const std::string& dataDirectory) {
    return dataDirectory + "/workspace.sqlite3";
}

}  // namespace kvale
