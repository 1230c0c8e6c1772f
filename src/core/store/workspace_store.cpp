#include "core/store/workspace_store.h"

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

std::optional<KeyValueStore::Unread> ProfileStore::takeUnread(std::string_view key) {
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
    const bool readBefore = known != known_.end();
    const bool read = readBefore && known->second == digest(*value);
    remember(key, *value);
    if (read || value->empty()) {
        return std::nullopt;
    }
    return Unread{std::move(*value), readBefore};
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

void settleUserFolderEnvironment() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt keeps its own state (the file chooser's last folder) under these folders and
    // takes a relative one as it stands: it would land in whatever folder the program
    // was started from. The XDG rules make relative values invalid; a relative $HOME
    // gives way to the account's home, as the data folder does.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty() && !value.startsWith('/')) {
            qunsetenv(name);
        }
    }
    if (!qgetenv("HOME").startsWith('/')) {
        const std::string home = accountHome();
        if (!home.empty() && home.front() == '/') {
            qputenv("HOME", QByteArray::fromStdString(home));
        }
    }
#endif
}

}  // namespace kvale
