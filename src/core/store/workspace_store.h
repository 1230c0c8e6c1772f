// The per-user key-value store that keeps the workspace document across runs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QTemporaryDir;

namespace kvale {

class ProfileLock;

/// The store key of the workspace document.
inline constexpr std::string_view workspaceKey = "xau-replay-workspace";

/// What the user must be told about the store. Empty texts: nothing to say.
struct StoreStatus {
    /// Said once, at start: what was found and done (a damaged store moved aside, or
    /// another instance holding the profile).
    std::string notice;
    /// True when the notice describes a lasting state that dismissing would hide.
    bool noticeLasts = false;
    /// Set while saving fails; cleared by the next save that succeeds.
    std::string problem;
};

/// A persistent map of text keys to text values. Failures never throw: `get` answers
/// nullopt, `set` answers false and leaves the previous value in place, and `status`
/// says what the user should know.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<std::string> get(std::string_view key) = 0;
    virtual bool set(std::string_view key, std::string_view value) = 0;
    virtual StoreStatus status() const { return {}; }
    /// The value stored under `key` when this run has not read it as it stands (the
    /// store could not be read at start, or was written by someone else while this
    /// run could not write), now that it can be read; nullopt otherwise. Answering
    /// counts as reading it. Asked before each write, so nothing unread is replaced.
    virtual std::optional<std::string> takeUnread(std::string_view) { return std::nullopt; }
};

/// In memory, for tests.
class MemoryStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    StoreStatus status() const override;
    std::size_t writes() const { return writes_; }
    /// When set, every `set` fails, as a full or unavailable disk would.
    void setFailing(bool failing) { failing_ = failing; }
    const std::map<std::string, std::string, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, std::string, std::less<>> values_;
    std::size_t writes_ = 0;
    bool failing_ = false;
    bool lastSetFailed_ = false;
};

/// One connection to a SQLite file with one table kv(key TEXT PRIMARY KEY, value
/// TEXT), WAL journal. Each `set` is one transaction, so a crash mid-write leaves the
/// previous value. Says why it could not open, so the owner can decide what to do.
class SqliteStore final : public KeyValueStore {
public:
    enum class State {
        Open,         ///< readable and writable
        ReadOnly,     ///< readable only (opened so, or the file cannot be written)
        Damaged,      ///< not a database, corrupt, or without a usable kv table
        Busy,         ///< locked by another program
        Unavailable,  ///< cannot be opened (folder missing or unwritable, I/O error)
    };
    /// Why the last `set` failed.
    enum class Failure { None, Full, Busy, ReadOnly, Damaged, Other };

    /// Opens or creates the database; `readOnly` never creates or changes anything.
    /// `openWaitMs`: how long opening waits for another program's lock. `immutable`
    /// (with `readOnly`) reads the main file alone, without the "-shm" and "-wal"
    /// companions, which an unwritable folder cannot give a WAL database.
    explicit SqliteStore(const std::string& path, bool readOnly = false, int openWaitMs = 1000,
                         bool immutable = false);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    State state() const { return state_; }
    /// Readable and writable.
    bool isOpen() const { return state_ == State::Open; }
    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;

    /// Reads `key`; false when the read itself failed (as opposed to no value).
    bool read(std::string_view key, std::optional<std::string>& value);
    /// Like `set`, but first copies a non-empty old value to `keptKey`, in the same
    /// transaction.
    bool setKeeping(std::string_view key, std::string_view value, std::string_view keptKey);
    Failure lastFailure() const { return lastFailure_; }
    /// Writes a consistent copy of the whole database to a new file at `path`.
    bool copyTo(const std::string& path);
    /// The file was deleted or renamed since it was opened (writes would go nowhere).
    bool hasMoved() const;
    /// The synchronous setting: true for FULL (the default), false for NORMAL.
    void setFullSync(bool full);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    State state_ = State::Unavailable;
    Failure lastFailure_ = Failure::None;
};

/// The program's store for one data folder. Takes the profile lock, opens the
/// database, and keeps the user's work whatever it finds:
/// - a damaged database is moved aside (renamed, next to where it was) and a new one
///   started; a read-only one is moved aside and continued in a writable copy;
/// - a file where the folder should be is moved aside and the folder made;
/// - a database that cannot be opened now (locked, unwritable folder) is read if it
///   can be and tried again at every save; a value it holds that this run has not
///   read is answered by `takeUnread` before it is first replaced (and kept under
///   another key when it is written over unread all the same);
/// - a second instance on the same folder reads but never writes; the lock is checked
///   at every save to be still on the file at its place, and taken again when not;
/// - an unusable lock file is moved aside and made anew; where the file system takes
///   no locks, the program runs unlocked and says so.
class ProfileStore final : public KeyValueStore {
public:
    /// `dataDirectory` empty: the platform gave no folder; nothing can be saved.
    explicit ProfileStore(std::string dataDirectory);
    ~ProfileStore() override;
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    StoreStatus status() const override { return status_; }
    std::optional<std::string> takeUnread(std::string_view key) override;

    /// Another instance holds this profile: this one never writes.
    bool readOnlyInstance() const { return readOnlyInstance_; }
    /// A writable database is open.
    bool writable() const;

private:
    bool ensureWritable();
    bool prepareFolder();
    /// Holds the profile lock on the file now at its place, or says why not.
    bool holdLock();
    /// Why a database that could not be opened was not, as the strip says it.
    std::string whyUnopened(const SqliteStore& db) const;
    void openReader();
    void remember(std::string_view key, std::string_view value);
    /// How long an attempt to open waits for a lock: at start long enough to ride out
    /// a passing one, later not at all, since it runs at every save while it fails.
    int openWaitMs() const { return attempted_ ? 0 : 1000; }
    void setProblem(std::string text) { status_.problem = std::move(text); }

    std::string dir_;
    std::string path_;
    std::unique_ptr<ProfileLock> lock_;
    std::unique_ptr<SqliteStore> writer_;
    std::unique_ptr<SqliteStore> reader_;
    // Keys whose stored value this run has read or written: replacing any other
    // would destroy a value the user never saw in this run.
    std::set<std::string, std::less<>> seen_;
    // A digest of the value this run last read or wrote under each key, and the keys
    // checked against it since the writer was opened: between two writers someone
    // else may have written.
    std::map<std::string, std::size_t, std::less<>> known_;
    std::set<std::string, std::less<>> verified_;
    // Where the reader reads a copy of a store whose log cannot be read in place (an
    // unwritable folder gives it no index).
    std::unique_ptr<QTemporaryDir> readerCopy_;
    bool readOnlyInstance_ = false;
    bool attempted_ = false;
    StoreStatus status_;
};

/// The per-user data directory, "com.kvale.backtester" inside the platform's per-user
/// local application data folder. Made when missing if it can be; the path is given
/// even when it cannot (the store then says why). Empty when the platform has no
/// such folder.
std::string resolveDataDirectory();

/// The per-user data folder on XDG systems: `dataHome` ($XDG_DATA_HOME) when it is an
/// absolute path, else ".local/share" in `home` ($HOME) when that is absolute, else in
/// `accountHome` (the account's home folder). Empty when none is usable.
std::string xdgDataHome(std::string_view dataHome, std::string_view home,
                        std::string_view accountHome);

/// The store file inside the data directory.
std::string workspaceDatabasePath(const std::string& dataDirectory);

/// A free name next to `path` saying what the file is and when it was set aside. With
/// `beforeExtension` the extension stays last, so the file still opens as what it is:
/// "workspace.sqlite3", "unreadable" → "workspace.unreadable-20261215-070301.sqlite3";
/// without it the tag is appended: "com.kvale.backtester.blocking-file-20261215-070301".
std::string asideName(const std::string& path, std::string_view what, bool beforeExtension = true);

/// A key for a copy of `key`'s value kept beside it: "{key}.kept-20261215-070301.123".
std::string keptKeyName(std::string_view key);

}  // namespace kvale
