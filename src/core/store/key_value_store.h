// The key-value store the workspace document is kept in, as the engine sees it, and
// the one in memory that tests use.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kvale {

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
    /// A stored value this run has not read as it stands.
    struct Unread {
        std::string text;
        /// True when this run read the key at start and someone else (another instance)
        /// wrote it since; false when it could not be read at start.
        bool writtenElsewhere = false;
    };
    /// The value stored under `key` when this run has not read it as it stands (the
    /// store could not be read at start, or was written by someone else while this
    /// run could not write), now that it can be read; nullopt otherwise. Answering
    /// counts as reading it. Asked before each write, so nothing unread is replaced.
    virtual std::optional<Unread> takeUnread(std::string_view) { return std::nullopt; }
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

}  // namespace kvale
