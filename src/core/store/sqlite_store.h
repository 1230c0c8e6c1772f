// One SQLite file as a key-value store: the storage under the program's profile store.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/store/key_value_store.h"

namespace kvale {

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

}  // namespace kvale
