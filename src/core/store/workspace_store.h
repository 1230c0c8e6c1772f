// The per-user key-value store that keeps the workspace document across runs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/store/key_value_store.h"
#include "core/store/sqlite_store.h"

class QTemporaryDir;

namespace kvale {

class ProfileLock;

/// The store key of the workspace document.
inline constexpr std::string_view workspaceKey = "xau-replay-workspace";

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
    std::optional<Unread> takeUnread(std::string_view key) override;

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

/// Drops relative XDG folder variables and replaces a relative $HOME by the account's
/// home (Unix), before Qt reads them for state of its own. Call before QApplication.
void settleUserFolderEnvironment();

/// A free name next to `path` saying what the file is and when it was set aside. With
/// `beforeExtension` the extension stays last, so the file still opens as what it is:
/// "workspace.sqlite3", "unreadable" → "workspace.unreadable-20261215-070301.sqlite3";
/// without it the tag is appended: "com.kvale.backtester.blocking-file-20261215-070301".
std::string asideName(const std::string& path, std::string_view what, bool beforeExtension = true);

/// A key for a copy of `key`'s value kept beside it: "{key}.kept-20261215-070301.123".
std::string keptKeyName(std::string_view key);

}  // namespace kvale
