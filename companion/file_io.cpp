// Whole-file reading and writing for the companion, on plain POSIX calls so
// that every failure has the system's own reason to report.
#include "companion/file_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "companion/shown_text.h"

namespace {

const size_t READ_CHUNK = 64 * 1024;
// As many links as the kernel follows in one path.
const int MOST_LINKS = 40;

// The temporary file of a write in progress, so that a signal or a failed
// allocation can still remove it. Writer: replaceFile, on the main thread,
// which sets it once the file exists and clears it before the name's
// storage goes. Readers: removePendingTemporary, from a signal handler or
// the new-handler on the same thread. Sequentially consistent, and the
// pointer is lock-free, so a handler sees either the name or nothing.
std::atomic<const char*> pendingTemporary{nullptr};

std::string systemReason() { return std::strerror(errno); }

std::string sizeInMiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool readAll(int descriptor, std::string& text, size_t limit, bool& tooLarge) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        if (static_cast<unsigned long long>(status.st_size) > limit) {
            tooLarge = true;
            return false;
        }
        text.reserve(static_cast<size_t>(status.st_size));
    }
    std::vector<char> chunk(READ_CHUNK);
    for (;;) {
        const ssize_t count = read(descriptor, chunk.data(), chunk.size());
        if (count == 0) return true;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (static_cast<size_t>(count) > limit - text.size()) {
            tooLarge = true;
            return false;
        }
        text.append(chunk.data(), static_cast<size_t>(count));
    }
}

// Writes every byte; a write that fails, or takes nothing, ends it with
// errno telling why (EIO for a device that takes nothing).
bool writeAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A hidden name beside path, so that rename stays within one file system.
std::string temporaryPattern(const std::string& path) {
    const std::string folder = folderOf(path);
    return folder + "." + path.substr(folder.size()) + ".XXXXXX";
}

// The mode a file created with open(..., 0666) would get; mkstemp makes 0600.
mode_t createdFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file that path names once every symbolic link on its last part is
// followed, whether or not that file exists yet. Links among the folders
// need no following: the temporary file goes through the same folders.
bool followLinks(const std::string& path, std::string& target, std::string& failure) {
    target = path;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::vector<char> named(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) +
                                1);
        const ssize_t length = readlink(target.c_str(), named.data(), named.size());
        if (length < 0 || static_cast<size_t>(length) >= named.size()) {
            failure = "cannot follow the link " + shownPath(target) + ": " +
                      (length < 0 ? systemReason() : "it changed while read");
            return false;
        }
        const std::string next(named.data(), static_cast<size_t>(length));
        target = next[0] == '/' ? next : folderOf(target) + next;
    }
    errno = ELOOP;
    failure = "cannot write " + shownPath(path) + ": " + systemReason();
    return false;
}

// Gives the temporary file the old file's owner, group and permission bits
// (the owner and group take root; a group the user is in is kept as well).
bool matchOldFile(int descriptor, const struct stat& old) {
    if (geteuid() == 0) {
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0) return false;
    } else if (old.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    }
    return fchmod(descriptor, old.st_mode & 07777) == 0;
}

void syncFolder(const std::string& file) {
    const std::string folder = folderOf(file);
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);  // the rename is on disk too; a folder that cannot is no failure
    close(descriptor);
}

bool replaceFile(const std::string& path, const std::string& target, const std::string& bytes,
                 std::string& failure) {
    struct stat old {};
    const bool exists = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file the user may not write to is not replaced behind its back.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        failure = "cannot write " + shownPath(path) + ": " + systemReason();
        return false;
    }
    std::string pattern = temporaryPattern(target);
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // No signal may come between the file's making and its name's noting.
    sigset_t endingSignals;
    sigset_t previous;
    sigemptyset(&endingSignals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&endingSignals, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &endingSignals, &previous);
    const int descriptor = mkstemp(temporary.data());
    const int madeError = errno;
    if (descriptor >= 0) pendingTemporary.store(temporary.data());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor < 0) {
        errno = madeError;
        failure = "cannot create a file beside " + shownPath(path) + ": " + systemReason();
        return false;
    }
    bool written =
        (exists ? matchOldFile(descriptor, old) : fchmod(descriptor, createdFileMode()) == 0) &&
        writeAll(descriptor, bytes) && fsync(descriptor) == 0;
    std::string reason = written ? "" : systemReason();
    if (close(descriptor) != 0 && written) {
        written = false;
        reason = systemReason();
    }
    if (written && rename(temporary.data(), target.c_str()) != 0) {
        written = false;
        reason = systemReason();
    }
    if (!written) {
        unlink(temporary.data());
        failure = "cannot write " + shownPath(path) + ": " + reason;
    }
    pendingTemporary.store(nullptr);
    if (written) syncFolder(target);
    return written;
}

// A socket takes the bytes over a connection, as a stream or as one datagram.
int connectSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
        const int descriptor = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (descriptor < 0) return -1;
        if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return descriptor;
        }
        const int reason = errno;
        close(descriptor);
        errno = reason;
        if (reason != EPROTOTYPE) return -1;
    }
    return -1;
}

enum ThroughResult { THROUGH_DONE, THROUGH_FAILED, THROUGH_NOW_REGULAR };

// Writes to a path that is no regular file as it is: no creating, no
// truncating, no renaming. It may have become a regular file since it was
// looked at; the caller then replaces it as one.
ThroughResult writeThrough(const std::string& path, bool socket, const std::string& bytes,
                           std::string& failure) {
    const int descriptor =
        socket ? connectSocket(path) : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        failure = "cannot write " + shownPath(path) + ": " + systemReason();
        return THROUGH_FAILED;
    }
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        close(descriptor);
        return THROUGH_NOW_REGULAR;
    }
    bool written = writeAll(descriptor, bytes);
    std::string reason = written ? "" : systemReason();
    if (close(descriptor) != 0 && written) {
        written = false;
        reason = systemReason();
    }
    if (!written) failure = "cannot write " + shownPath(path) + ": " + reason;
    return written ? THROUGH_DONE : THROUGH_FAILED;
}

bool sameFile(const struct stat& one, int descriptor) {
    struct stat other {};
    return fstat(descriptor, &other) == 0 && other.st_dev == one.st_dev &&
           other.st_ino == one.st_ino;
}

bool writeStandardOutput(const std::string& bytes, std::string& failure) {
    if (writeAll(STDOUT_FILENO, bytes)) return true;
    failure = "cannot write standard output: " + systemReason();
    return false;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& text, std::string& failure, size_t limit) {
    text.clear();
    const bool standard = path == STANDARD_STREAM;
    const int descriptor = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool tooLarge = false;
    const bool read = descriptor >= 0 && readAll(descriptor, text, limit, tooLarge);
    if (tooLarge) {
        failure = shownPath(path) + " is larger than " + sizeInMiB(limit) +
                  ", the most this program reads";
    } else if (!read) {
        failure = "cannot read " + shownPath(path) + ": " + systemReason();
    }
    if (!read) {
        text.clear();
        text.shrink_to_fit();
    }
    if (descriptor >= 0 && !standard) close(descriptor);
    return read;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure) {
    if (path == STANDARD_STREAM) return writeStandardOutput(bytes, failure);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        // /dev/stdout, or any other name of what standard output goes to, is
        // standard output: a redirected file stays the one the shell opened.
        if (sameFile(status, STDOUT_FILENO)) return writeStandardOutput(bytes, failure);
        if (!S_ISREG(status.st_mode)) {
            const ThroughResult result =
                writeThrough(path, S_ISSOCK(status.st_mode), bytes, failure);
            if (result != THROUGH_NOW_REGULAR) return result == THROUGH_DONE;
        }
    }
    std::string target;
    return followLinks(path, target, failure) && replaceFile(path, target, bytes, failure);
}

void removePendingTemporary() {
    const char* temporary = pendingTemporary.exchange(nullptr);
    if (temporary != nullptr) unlink(temporary);
}
