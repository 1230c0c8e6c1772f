/*
 * An in-memory store for tests: it maps text keys to values, counts writes that succeed, and can
 * be set to fail every write; status reports a problem only while the latest set failed.
 */
#include "core/store/key_value_store.h"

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

}  // namespace kvale
