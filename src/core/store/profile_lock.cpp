#include "core/store/profile_lock.h"

#include <cstdint>
#include <string>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QString>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kvale {

#ifdef _WIN32

ProfileLock::ProfileLock(std::string path) : path_(std::move(path)) {
    lockFile();
}

void ProfileLock::lockFile() {
    const std::wstring wide = QString::fromStdString(path_).toStdWString();
    // Sharing read and write lets a second instance open the file and find the lock
    // taken, rather than fail to open it for an unrelated reason. Delete is not
    // shared: the file cannot be deleted or replaced while it is held.
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = static_cast<int>(GetLastError());
        outcome_ = error_ == ERROR_ACCESS_DENIED ? Outcome::Unusable : Outcome::Unavailable;
        return;
    }
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        handle_ = reinterpret_cast<std::intptr_t>(h);
        outcome_ = Outcome::Held;
        error_ = 0;
        return;
    }
    error_ = static_cast<int>(GetLastError());
    outcome_ = error_ == ERROR_LOCK_VIOLATION ? Outcome::HeldElsewhere : Outcome::Unavailable;
    CloseHandle(h);
}

ProfileLock::~ProfileLock() {
    if (handle_ != -1) {
        // Closing the handle releases the lock.
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

bool ProfileLock::inPlace() const {
    // The held file cannot be deleted or renamed (delete is not shared).
    return held();
}

void ProfileLock::retake() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
    lockFile();
}

void ProfileLock::setLockCallForTests(LockCall) {}

std::string ProfileLock::errorText() const {
    // The system's own wording, in the user's language, as UTF-8 like every other text.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error_), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "system error " + std::to_string(error_);
    }
    QString message = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
    LocalFree(text);
    if (message.endsWith(u'.')) {
        message.chop(1);
    }
    return message.toStdString();
}

#else

namespace {

ProfileLock::LockCall lockCall = &::flock;

// The error number of one attempt to take `fd`'s lock without waiting; 0 when taken.
int tryLock(int fd) {
    int rc = 0;
    do {
        rc = lockCall(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// `fd` is the file now at `path`. The lock file is never a link (it is opened without
// following one); the folder may be a link to where the data lives.
bool isAt(std::intptr_t fd, const std::string& path, bool followLink) {
    struct stat open = {};
    struct stat now = {};
    const int found = followLink ? ::stat(path.c_str(), &now) : ::lstat(path.c_str(), &now);
    return fd != -1 && ::fstat(static_cast<int>(fd), &open) == 0 && found == 0 &&
           open.st_dev == now.st_dev && open.st_ino == now.st_ino;
}

void closeHandle(std::intptr_t& fd) {
    if (fd != -1) {
        ::close(static_cast<int>(fd));
        fd = -1;
    }
}

}  // namespace

void ProfileLock::setLockCallForTests(LockCall call) {
    lockCall = call != nullptr ? call : &::flock;
}

std::string ProfileLock::errorText() const {
    return std::strerror(error_);
}

ProfileLock::ProfileLock(std::string path) : path_(std::move(path)) {
    // The folder first: a second instance stopped there never touches the file, whose
    // lock the first may be taking again at that very moment.
    const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error_ = errno;
        return;
    }
    const int err = tryLock(folder);
    if (err == EWOULDBLOCK) {
        ::close(folder);
        outcome_ = Outcome::HeldElsewhere;
        return;
    }
    if (err == 0) {
        folderHandle_ = folder;
    } else {
        // A file system that cannot lock a folder: the file's lock serves alone.
        ::close(folder);
    }
    lockFile();
}

void ProfileLock::lockFile() {
    error_ = 0;
    // flock belongs to the open file description: a second open, even in this
    // process, competes for it; O_CLOEXEC keeps it from leaking into children.
    // O_NOFOLLOW: a link is not followed to wherever it points; O_NONBLOCK: a FIFO
    // in the file's place cannot stall the start.
    constexpr int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | common, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A lock needs no write access: a lock file another user left still serves.
        fd = ::open(path_.c_str(), O_RDONLY | common);
    }
    struct stat info = {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) {
        error_ = errno;
        // Something stands at the name and cannot be used (a folder, a link, a file
        // of another owner), or the folder itself refuses a new file.
        struct stat there = {};
        outcome_ = ::lstat(path_.c_str(), &there) == 0 ? Outcome::Unusable : Outcome::Unavailable;
        closeHandle(folderHandle_);
        return;
    }
    const int err = tryLock(fd);
    if (err == 0) {
        handle_ = fd;
        outcome_ = Outcome::Held;
        return;
    }
    error_ = err;
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
        handle_ = fd;
        outcome_ = Outcome::NoLocking;
        return;
    }
    outcome_ = err == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    ::close(fd);
    closeHandle(folderHandle_);
}

ProfileLock::~ProfileLock() {
    closeHandle(handle_);
    closeHandle(folderHandle_);
}

bool ProfileLock::inPlace() const {
    if (!isAt(handle_, path_, false)) {
        return false;
    }
    return folderHandle_ == -1 || isAt(folderHandle_, folderOf(path_), true);
}

void ProfileLock::retake() {
    closeHandle(handle_);
    if (folderHandle_ != -1 && isAt(folderHandle_, folderOf(path_), true)) {
        lockFile();
        return;
    }
    // The folder itself was replaced: its lock is taken afresh with the file's.
    closeHandle(folderHandle_);
    outcome_ = Outcome::Unavailable;
    ProfileLock fresh(path_);
    outcome_ = fresh.outcome_;
    error_ = fresh.error_;
    std::swap(handle_, fresh.handle_);
    std::swap(folderHandle_, fresh.folderHandle_);
}

#endif

std::string profileLockPath(const std::string& dataDirectory) {
    return dataDirectory + "/kvale.lock";
}

}  // namespace kvale
