#include "core/store/profile_lock.h"

#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QString>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kvale {

#ifdef _WIN32

ProfileLock::ProfileLock(const std::string& path) {
    const std::wstring wide = QString::fromStdString(path).toStdWString();
    // Sharing read and write lets a second instance open the file and find the lock
    // taken, rather than fail to open it for an unrelated reason.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        handle_ = reinterpret_cast<std::intptr_t>(h);
        outcome_ = Outcome::Held;
        return;
    }
    outcome_ =
        GetLastError() == ERROR_LOCK_VIOLATION ? Outcome::HeldElsewhere : Outcome::Unavailable;
    CloseHandle(h);
}

ProfileLock::~ProfileLock() {
    if (handle_ != -1) {
        // Closing the handle releases the lock.
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

#else

ProfileLock::ProfileLock(const std::string& path) {
    // flock belongs to the open file description: a second open, even in this
    // process, competes for it; O_CLOEXEC keeps it from leaking into children.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        handle_ = fd;
        outcome_ = Outcome::Held;
        return;
    }
    outcome_ = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    ::close(fd);
}

ProfileLock::~ProfileLock() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
    }
}

#endif

std::string profileLockPath(const std::string& dataDirectory) {
    return dataDirectory + "/kvale.lock";
}

}  // namespace kvale
