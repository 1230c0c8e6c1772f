// One running instance per profile: an exclusive lock on a file in the data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvale {

/// An exclusive lock on a file, held until destroyed. The operating system drops it
/// when the process ends in any way, so a killed instance never blocks the next start.
class ProfileLock {
public:
    enum class Outcome { Held, HeldElsewhere, Unavailable };

    /// Tries once, without waiting. The file is created when missing.
    explicit ProfileLock(const std::string& path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::Held; }

private:
    Outcome outcome_ = Outcome::Unavailable;
    // A file descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t handle_ = -1;
};

/// The lock file inside the data folder.
std::string profileLockPath(const std::string& dataDirectory);

}  // namespace kvale
