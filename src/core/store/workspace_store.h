// The per-user key-value store that keeps the workspace document across runs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kvale {

/// The store key of the workspace document.
inline constexpr std::string_view workspaceKey = "xau-replay-workspace";

/// A persistent map of text keys to text values. Failures are silent: `get` answers
/// nullopt, `set` answers false and leaves the previous value in place.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<std::string> get(std::string_view key) = 0;
    virtual bool set(std::string_view key, std::string_view value) = 0;
};

/// In memory, for tests and for running without a usable data directory.
class MemoryStore final : public KeyValueStore {
public:
    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    std::size_t writes() const { return writes_; }
    /// When set, every `set` fails, as a full or unavailable disk would.
    void setFailing(bool failing) { failing_ = failing; }

private:
    std::map<std::string, std::string, std::less<>> values_;
    std::size_t writes_ = 0;
    bool failing_ = false;
};

/// SQLite file with one table kv(key TEXT PRIMARY KEY, value TEXT), WAL journal.
/// Each `set` is one transaction, so a crash mid-write leaves the previous value.
class SqliteStore final : public KeyValueStore {
public:
    /// Opens or creates the database; a store that failed to open fails every call.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    bool isOpen() const;
    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The per-user data directory, "com.kvale.backtester" inside the platform's per-user
/// local application data folder, created when missing. Empty when it cannot be made.
std::string resolveDataDirectory();

/// The store file inside the data directory.
std::string workspaceDatabasePath(const std::string& dataDirectory);

}  // namespace kvale
