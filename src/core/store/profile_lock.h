// One running instance per profile: an exclusive lock on a file in the data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvale {

/// An exclusive lock on a file, held until destroyed. The operating system drops it
/// when the process ends in any way, so a killed instance never blocks the next start.
/// On POSIX the folder holding the file is locked too: deleting the lock file (a
/// common reflex with a "stale" lock) then still keeps a second instance out.
class ProfileLock {
public:
    enum class Outcome {
        Held,           ///< this instance holds the profile
        HeldElsewhere,  ///< another instance holds it
        Unusable,       ///< the lock file cannot be opened (wrong owner, a folder, a link)
        NoLocking,      ///< the file system takes no locks: the file is open but unlocked
        Unavailable,    ///< the folder is missing or cannot be written
    };

    /// Tries once, without waiting. The file is created when missing.
    explicit ProfileLock(std::string path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::Held; }
    /// The system's error number of the failed open or lock; 0 when none.
    int error() const { return error_; }
    /// `error` as the system words it.
    std::string errorText() const;
    /// True while the held lock is on the file now at the path and the folder now at
    /// its place: false once either was deleted or replaced since it was taken.
    bool inPlace() const;
    /// Takes the lock again on the file now at the path, keeping the folder's lock
    /// when the folder is the same one. Used when `inPlace` turned false.
    void retake();

    /// Replaces the system's flock in tests, to play a file system without locking.
    using LockCall = int (*)(int fd, int operation);
    static void setLockCallForTests(LockCall call);

private:
    void lockFile();

    std::string path_;
    Outcome outcome_ = Outcome::Unavailable;
    int error_ = 0;
    // File descriptors on POSIX, HANDLEs on Windows; -1 when not open.
    std::intptr_t handle_ = -1;
    std::intptr_t folderHandle_ = -1;
};

/// The lock file inside the data folder.
std::string profileLockPath(const std::string& dataDirectory);

}  // namespace kvale
