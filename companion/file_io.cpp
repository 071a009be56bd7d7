// Whole-file reading and writing for the companion, on plain POSIX calls so
// that every failure has the system's own reason to report.
#include "companion/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "companion/shown_text.h"
#include "dialogue/codes.h"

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

// The note told when opening a path has waited a second. Writer: openWaiting
// on the main thread, which sets it before it arms the one-shot timer and
// clears it after disarming it. Reader: tellWaiting, the timer's signal
// handler on the same thread. Sequentially consistent and lock-free, so the
// handler sees the whole note or nothing.
std::atomic<const char*> waitNote{nullptr};

// The send in progress, for the signal handlers that end it. Writer:
// sendMessages on the main thread; readers: currentSendCount from a
// handler on the same thread. Lock-free, so a handler reads each whole.
std::atomic<bool> sendActive{false};
std::atomic<size_t> sendPasses{0};
std::atomic<size_t> sendPassesSent{0};
std::atomic<bool> sendPassCut{false};
// Set by requestSendStop (a handler, at the first Ctrl+C); read by the send.
std::atomic<bool> stopAsked{false};
// The terminal in raw mode for a send, and its settings before. Writer:
// enterRawMode, which stores the settings before the descriptor; reader:
// restoreSendTerminal, which takes the descriptor first.
std::atomic<int> rawTerminal{-1};
termios savedTerminal{};

// A send without a gap goes in blocks of this size.
const size_t SEND_BLOCK = 64 * 1024;
// The character devices of ALSA, raw MIDI ports among them.
const unsigned ALSA_MAJOR = 116;
const long OVERLAY_MAGIC = 0x794c7630;
// The extended attribute of a file's access ACL, and the tag of its entry
// for the owning group.
const char ACCESS_ACL[] = "system.posix_acl_access";
const unsigned ACL_OWNING_GROUP = 0x04;
// The inode flags a replaced file keeps: no dump, no atime updates,
// synchronous writes, compression on or off, no copy on write.
const int KEPT_INODE_FLAGS =
    FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
const int SECOND_OF_WAITING = 1;
// Names to try for the moment between naming the new file and renaming it.
const int TEMPORARY_NAME_TRIES = 100;

std::string systemReason() { return std::strerror(errno); }

std::string sizeInMiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool readAll(int descriptor, std::string& text, size_t limit, bool& tooLarge) {
    struct stat status = {};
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

// Waits until a descriptor the caller left non-blocking takes bytes again.
bool waitWritable(int descriptor) {
    pollfd wanted{descriptor, POLLOUT, 0};
    for (;;) {
        if (poll(&wanted, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// One write of up to size bytes: the count taken, or -1 with errno (EINTR
// when a signal came first, so that the caller can look at why). A
// non-blocking descriptor that is full is waited for; a write that takes
// nothing is EIO.
ssize_t writeSome(int descriptor, const char* bytes, size_t size) {
    for (;;) {
        const ssize_t count = write(descriptor, bytes, size);
        if (count > 0) return count;
        if (count == 0) {
            errno = EIO;
            return -1;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitWritable(descriptor)) return -1;
    }
}

bool writeAll(int descriptor, const std::string& bytes) {
    return writeAllBytes(descriptor, bytes.data(), bytes.size());
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A hidden name beside path, so that rename stays within one file system.
// A long name is cut so that the hidden one still fits in a folder entry.
std::string temporaryPattern(const std::string& path) {
    const std::string folder = folderOf(path);
    const size_t added = std::strlen("..XXXXXX");
    std::string name = path.substr(folder.size());
    if (name.size() > NAME_MAX - added) name.resize(NAME_MAX - added);
    return folder + "." + name + ".XXXXXX";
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
        struct stat status = {};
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

// The permissions an access ACL (system.posix_acl_access, the kernel's
// form) gives the owning group, or -1 when the value cannot be read.
int aclGroupPermissions(const std::vector<char>& value) {
    const size_t header = 4;
    const size_t entry = 8;
    if (value.size() < header || (value.size() - header) % entry != 0) return -1;
    for (size_t at = header; at < value.size(); at += entry) {
        const auto byte = [&](size_t offset) { return static_cast<uint8_t>(value[at + offset]); };
        const unsigned tag = byte(0) | byte(1) << 8;
        if (tag == ACL_OWNING_GROUP) return static_cast<int>((byte(2) | byte(3) << 8) & 07);
    }
    return -1;
}

// Copies the extended attributes of the old file (its ACL among them) to
// the new one. Those the user may not set (trusted.*, a security label
// without the privilege) stay behind. Returns the owning group's
// permissions when the old file had an ACL that did not come along, so
// that the caller can keep the group from getting the ACL's mask instead;
// -1 otherwise.
int copyExtendedAttributes(int descriptor, const std::string& target) {
    const ssize_t listSize = llistxattr(target.c_str(), nullptr, 0);
    if (listSize <= 0) return -1;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t listed = llistxattr(target.c_str(), names.data(), names.size());
    if (listed <= 0) return -1;
    int groupLeftBehind = -1;
    for (size_t at = 0; at < static_cast<size_t>(listed);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t valueSize = lgetxattr(target.c_str(), name, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(static_cast<size_t>(valueSize));
        const ssize_t got = lgetxattr(target.c_str(), name, value.data(), value.size());
        if (got < 0) continue;
        value.resize(static_cast<size_t>(got));
        const bool copied = fsetxattr(descriptor, name, value.data(), value.size(), 0) == 0;
        if (!copied && std::strcmp(name, ACCESS_ACL) == 0) {
            groupLeftBehind = aclGroupPermissions(value);
        }
    }
    return groupLeftBehind;
}

// Copies the old file's inode flags that a new file can take (chattr's d,
// A, S, c, m, C) before any byte is written: no-copy-on-write takes only
// on an empty file.
void copyInodeFlags(int descriptor, const std::string& target) {
    const int old = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (old < 0) return;
    int flags = 0;
    if (ioctl(old, FS_IOC_GETFLAGS, &flags) == 0 && (flags & KEPT_INODE_FLAGS) != 0) {
        flags &= KEPT_INODE_FLAGS;
        [[maybe_unused]] const int ignored = ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
    }
    close(old);
}

// Gives the new file what the old one had: owner and group (the owner
// takes root; a group the user is in is kept as well, in a setgid folder
// too), permission bits, extended attributes and ACL, and inode flags.
// The group never gets more than it had, ACL or none.
bool matchOldFile(int descriptor, const std::string& target, const struct stat& old) {
    struct stat made = {};
    if (fstat(descriptor, &made) != 0) return false;
    if (geteuid() == 0) {
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0) return false;
    } else if (made.st_gid != old.st_gid) {
        [[maybe_unused]] const int ignored = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(descriptor, old.st_mode & 07777) != 0) return false;
    const int groupPermissions = copyExtendedAttributes(descriptor, target);
    if (groupPermissions >= 0) {
        const mode_t mode = (old.st_mode & 07707) | static_cast<mode_t>(groupPermissions << 3);
        if (fchmod(descriptor, mode) != 0) return false;
    }
    copyInodeFlags(descriptor, target);
    return true;
}

void syncFolder(const std::string& file) {
    const std::string folder = folderOf(file);
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);  // the rename is on disk too; a folder that cannot is no failure
    close(descriptor);
}

// Blocks the signals that end the process by a handler, so that none comes
// between a temporary name's making and its noting in pendingTemporary.
sigset_t blockEndingSignals() {
    sigset_t endingSignals;
    sigset_t previous;
    sigemptyset(&endingSignals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&endingSignals, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &endingSignals, &previous);
    return previous;
}

// Gives the new file its mode (and owner) and its bytes, on disk.
bool fillFile(int descriptor, const std::string& target, bool exists, const struct stat& old,
              const std::string& bytes) {
    return (exists ? matchOldFile(descriptor, target, old)
                   : fchmod(descriptor, createdFileMode()) == 0) &&
           writeAll(descriptor, bytes) && fsync(descriptor) == 0;
}

// How a replace ended. REPLACE_BLOCKED: the folder or the name allows no
// new file beside the old one, or no rename over it (a read-only or sticky
// folder, a file that is a mount point, a name without room for a hidden
// one), while the file itself may still be writable in place.
// REPLACE_NOT_HERE: the file system has no unnamed files.
enum ReplaceResult { REPLACE_DONE, REPLACE_FAILED, REPLACE_BLOCKED, REPLACE_NOT_HERE };

bool blocksReplacing(int reason) {
    return reason == EACCES || reason == EPERM || reason == EROFS || reason == EBUSY ||
           reason == ENAMETOOLONG || reason == EXDEV;
}

// Why a replace failed: the message, and the errno behind it.
struct ReplaceFailure {
    std::string text;
    int reason = 0;
};

ReplaceResult failedStep(const std::string& text, int reason, ReplaceFailure& failure) {
    failure.text = text;
    failure.reason = reason;
    return blocksReplacing(reason) ? REPLACE_BLOCKED : REPLACE_FAILED;
}

// The way of file systems without unnamed files: a hidden temporary file
// beside the target, renamed over it. A run killed by SIGKILL leaves that
// file behind; every other end removes it.
ReplaceResult replaceByTemporaryName(const std::string& path, const std::string& target,
                                     bool exists, const struct stat& old, const std::string& bytes,
                                     ReplaceFailure& failure) {
    std::string pattern = temporaryPattern(target);
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const sigset_t previous = blockEndingSignals();
    const int descriptor = mkstemp(temporary.data());
    const int madeError = errno;
    if (descriptor >= 0) pendingTemporary.store(temporary.data());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor < 0) {
        errno = madeError;
        return failedStep("cannot create a file beside " + shownPath(path) + ": " + systemReason(),
                          madeError, failure);
    }
    bool written = fillFile(descriptor, target, exists, old, bytes);
    int reason = written ? 0 : errno;
    if (close(descriptor) != 0 && written) {
        written = false;
        reason = errno;
    }
    ReplaceResult result = written ? REPLACE_DONE : REPLACE_FAILED;
    if (written && rename(temporary.data(), target.c_str()) != 0) {
        reason = errno;
        result = blocksReplacing(reason) ? REPLACE_BLOCKED : REPLACE_FAILED;
    }
    if (result != REPLACE_DONE) {
        unlink(temporary.data());
        failure.text = "cannot write " + shownPath(path) + ": " + std::strerror(reason);
        failure.reason = reason;
    }
    pendingTemporary.store(nullptr);
    if (result == REPLACE_DONE) syncFolder(target);
    return result;
}

// Gives an unnamed file a name: through its /proc link, or, where /proc is
// not mounted, by the descriptor itself (which needs a capability).
bool linkUnnamed(int descriptor, const char* name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    if (linkat(AT_FDCWD, link, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return linkat(descriptor, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
}

// A hidden name beside target that no file has yet; its last six characters
// are random, as mkstemp's are.
void pickTemporaryName(const std::string& target, std::vector<char>& name) {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string pattern = temporaryPattern(target);
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const unsigned long long mixed = static_cast<unsigned long long>(getpid()) * 2654435761u ^
                                         static_cast<unsigned long long>(clock());
        std::memcpy(random, &mixed, sizeof random);
    }
    name.assign(pattern.begin(), pattern.end() - 6);
    for (unsigned char byte : random) name.push_back(LETTERS[byte % (sizeof LETTERS - 1)]);
    name.push_back('\0');
}

// Names the finished unnamed file as target. A new target gets its name at
// once; an existing one is replaced by a rename from a hidden name, which
// exists only between the two calls (a SIGKILL in that moment leaves it).
bool nameUnnamedFile(int descriptor, const std::string& target) {
    if (linkUnnamed(descriptor, target.c_str())) return true;
    if (errno != EEXIST) return false;
    std::vector<char> temporary;
    for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
        pickTemporaryName(target, temporary);
        const sigset_t previous = blockEndingSignals();
        const bool linked = linkUnnamed(descriptor, temporary.data());
        const int reason = errno;
        if (linked) pendingTemporary.store(temporary.data());
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (!linked) {
            if (reason == EEXIST) continue;
            errno = reason;
            return false;
        }
        const bool renamed = rename(temporary.data(), target.c_str()) == 0;
        const int renameReason = errno;
        if (!renamed) unlink(temporary.data());
        pendingTemporary.store(nullptr);
        errno = renameReason;
        return renamed;
    }
    errno = EEXIST;
    return false;
}

// Writes the bytes into an unnamed file in target's folder (O_TMPFILE) and
// names it only once they are on disk: a run killed at any point before
// leaves nothing. REPLACE_NOT_HERE when the file system has no unnamed
// files, or the file cannot be given a name without /proc.
ReplaceResult replaceByUnnamedFile(const std::string& path, const std::string& target, bool exists,
                                   const struct stat& old, const std::string& bytes,
                                   ReplaceFailure& failure) {
    // The folder as it is named, without the slash that folderOf keeps.
    std::string folder = folderOf(target);
    if (folder.size() > 1) folder.pop_back();
    const int descriptor =
        open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Older kernels say EISDIR, file systems without it EOPNOTSUPP.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return REPLACE_NOT_HERE;
        return failedStep("cannot create a file beside " + shownPath(path) + ": " + systemReason(),
                          errno, failure);
    }
    bool written = fillFile(descriptor, target, exists, old, bytes);
    ReplaceResult result = written ? REPLACE_DONE : REPLACE_FAILED;
    if (written && !nameUnnamedFile(descriptor, target)) {
        const bool noWayToName = errno == ENOENT && access("/proc/self/fd", F_OK) != 0;
        result = noWayToName              ? REPLACE_NOT_HERE
                 : blocksReplacing(errno) ? REPLACE_BLOCKED
                                          : REPLACE_FAILED;
    }
    const int reason = errno;
    close(descriptor);
    if (result == REPLACE_FAILED || result == REPLACE_BLOCKED) {
        failure.text = "cannot write " + shownPath(path) + ": " + std::strerror(reason);
        failure.reason = reason;
    }
    if (result == REPLACE_DONE) syncFolder(target);
    return result;
}

// Writes an existing file in place, for where it cannot be replaced: over
// its old bytes, then cut to length, and synced. The space is taken first
// where the file system can, so that a full disk changes nothing. False
// with errno set; opened tells whether the file could be opened at all.
bool overwrite(const std::string& target, const std::string& bytes, bool& opened) {
    const int descriptor = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    opened = descriptor >= 0;
    if (!opened) return false;
    struct stat status = {};
    bool written = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!written) errno = EINVAL;
    const off_t size = static_cast<off_t>(bytes.size());
    if (written && size > 0 && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        written = errno != ENOSPC && errno != EDQUOT;
    }
    written = written && writeAll(descriptor, bytes) && ftruncate(descriptor, size) == 0 &&
              fsync(descriptor) == 0;
    const int reason = errno;
    if (close(descriptor) != 0 && written) return false;
    errno = reason;
    return written;
}

// overwrite with the signals that end the process held back: Ctrl+C or a
// hang-up waits for the end of the write, which it would leave half done.
bool writeInPlace(const std::string& target, const std::string& bytes, bool& opened) {
    const sigset_t previous = blockEndingSignals();
    const bool written = overwrite(target, bytes, opened);
    const int reason = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = reason;
    return written;
}

bool replaceFile(const std::string& path, const std::string& target, const std::string& bytes,
                 WriteResult& result) {
    struct stat old = {};
    const bool exists = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file the user may not write to is not replaced behind its back.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        result.reason = errno;
        result.failure = "cannot write " + shownPath(path) + ": " + systemReason();
        return false;
    }
    ReplaceFailure failure;
    ReplaceResult replaced = replaceByUnnamedFile(path, target, exists, old, bytes, failure);
    if (replaced == REPLACE_NOT_HERE) {
        replaced = replaceByTemporaryName(path, target, exists, old, bytes, failure);
    }
    if (replaced == REPLACE_DONE) return true;
    if (replaced == REPLACE_BLOCKED && exists) {
        const std::string why = std::strerror(failure.reason);
        bool opened = false;
        const bool written = writeInPlace(target, bytes, opened);
        if (opened) {
            result.note =
                shownPath(path) + " cannot be replaced here (" + why + "): it is written in place";
            if (written) return true;
            result.reason = errno;
            result.failure = "cannot write " + shownPath(path) + ": " + systemReason();
            return false;
        }
    }
    result.failure = failure.text;
    result.reason = failure.reason;
    return false;
}

// A socket takes the bytes over a connection, as a stream or as datagrams.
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

void tellWaiting(int) {
    const char* note = waitNote.load();
    if (note != nullptr) {
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, note, std::strlen(note));
    }
}

// Opens (or connects to) path, blocking as long as it takes: a FIFO opens
// when a reader comes. A one-shot timer tells the note once the open has
// waited a second; its handler restarts the open (SA_RESTART), so the wait
// goes on until the reader comes or Ctrl+C ends it.
int openWaiting(const std::string& path, bool socket, const std::string& note) {
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = tellWaiting;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const bool timed = !note.empty() && sigaction(SIGALRM, &action, &previous) == 0;
    if (timed) {
        waitNote.store(note.c_str());
        itimerval once{};
        once.it_value.tv_sec = SECOND_OF_WAITING;
        setitimer(ITIMER_REAL, &once, nullptr);
    }
    const int descriptor =
        socket ? connectSocket(path) : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const int reason = errno;
    if (timed) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        waitNote.store(nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
    errno = reason;
    return descriptor;
}

// Sleeps the gap to its end, whatever signals come meanwhile; but a gap
// after a whole pass ends at once when the send is asked to stop.
void sleepGap(unsigned milliseconds, bool afterWholePass) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    while (!(afterWholePass && stopAsked.load()) &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

// How a port tells that the bytes written have left it: a terminal (a
// serial port) by tcdrain, an ALSA raw MIDI port by its drain request;
// anything else cannot, and the gap counts from the write.
enum DrainKind { DRAIN_NONE, DRAIN_TERMINAL, DRAIN_RAW_MIDI };

DrainKind drainKindOf(int descriptor) {
    if (isatty(descriptor) != 0) return DRAIN_TERMINAL;
    struct stat status = {};
    const bool alsa = fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) &&
                      major(status.st_rdev) == ALSA_MAJOR;
    return alsa ? DRAIN_RAW_MIDI : DRAIN_NONE;
}

void drainPort(int descriptor, DrainKind kind) {
    if (kind == DRAIN_TERMINAL) {
        while (tcdrain(descriptor) != 0 && errno == EINTR) {}
    } else if (kind == DRAIN_RAW_MIDI) {
        int stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
        while (ioctl(descriptor, SNDRV_RAWMIDI_IOCTL_DRAIN, &stream) != 0 && errno == EINTR) {}
    }
}

// A terminal takes the bytes raw while they are sent, with its speed as
// the user set it: its output processing would turn every 0A into 0D 0A,
// and its flow control and echo would act on MIDI bytes. Its settings come
// back afterwards, or on the way out at a signal.
void enterRawMode(int descriptor) {
    if (tcgetattr(descriptor, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    cfmakeraw(&raw);
    rawTerminal.store(descriptor);
    while (tcsetattr(descriptor, TCSADRAIN, &raw) != 0 && errno == EINTR) {}
}

void leaveRawMode(int descriptor) {
    if (rawTerminal.load() != descriptor) return;
    while (tcsetattr(descriptor, TCSADRAIN, &savedTerminal) != 0 && errno == EINTR) {}
    rawTerminal.store(-1);
}

// The offset just past the pass that begins at start (its two messages,
// each ending with F7), or the end of the bytes.
size_t passEnd(const std::string& bytes, size_t start) {
    const size_t first = bytes.find(static_cast<char>(SYSEX_END), start);
    if (first == std::string::npos) return bytes.size();
    const size_t second = bytes.find(static_cast<char>(SYSEX_END), first + 1);
    return second == std::string::npos ? bytes.size() : second + 1;
}

size_t messageEnd(const std::string& bytes, size_t start) {
    const size_t end = bytes.find(static_cast<char>(SYSEX_END), start);
    return end == std::string::npos ? bytes.size() : end + 1;
}

// Whether a socket keeps message boundaries, so that each message must be
// a write of its own.
bool keepsBoundaries(int descriptor) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
           (type == SOCK_DGRAM || type == SOCK_SEQPACKET);
}

// Sends the messages to what is no regular file, counted in passes. In
// large blocks where nothing asks otherwise; one message a write where a
// gap parts them, or where the socket keeps each write as a datagram. A
// stop asked for (the first Ctrl+C) ends the send after the pass it is in.
bool sendMessages(int descriptor, const std::string& bytes, const SendPacing& pacing,
                  WriteResult& result) {
    size_t messages = 0;
    for (char byte : bytes) messages += static_cast<uint8_t>(byte) == SYSEX_END ? 1 : 0;
    result.sending = true;
    result.passes = messages / 2;
    sendPasses.store(result.passes);
    sendPassesSent.store(0);
    sendPassCut.store(false);
    sendActive.store(true);
    if (pacing.passSent != nullptr) pacing.passSent(0, result.passes);
    const bool oneMessageAWrite = pacing.gapMilliseconds > 0 || keepsBoundaries(descriptor);
    const DrainKind drain = drainKindOf(descriptor);
    size_t written = 0;
    size_t passStart = 0;
    size_t passStop = passEnd(bytes, 0);
    bool good = true;
    while (written < bytes.size()) {
        if (stopAsked.load() && written == passStart) {
            result.interrupted = true;
            break;
        }
        size_t limit = oneMessageAWrite ? messageEnd(bytes, written)
                                        : std::min(bytes.size(), written + SEND_BLOCK);
        if (stopAsked.load()) limit = std::min(limit, passStop);
        const ssize_t count = writeSome(descriptor, bytes.data() + written, limit - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            good = false;
            break;
        }
        written += static_cast<size_t>(count);
        while (written >= passStop && passStart < bytes.size()) {
            passStart = passStop;
            passStop = passEnd(bytes, passStart);
            sendPassesSent.store(++result.passesSent);
            if (pacing.passSent != nullptr) pacing.passSent(result.passesSent, result.passes);
        }
        sendPassCut.store(written > passStart);
        if (oneMessageAWrite && written == limit) {
            drainPort(descriptor, drain);
            const bool more = written < bytes.size();
            if (more && pacing.gapMilliseconds > 0) {
                sleepGap(pacing.gapMilliseconds, written == passStart);
            }
        }
    }
    const int reason = errno;
    result.passCut = written > passStart && written < bytes.size();
    errno = reason;
    return good;
}

// Writes to an open descriptor: at once to a regular file, and as a send
// to anything else; text goes in large blocks wherever it goes.
bool writeToDescriptor(int descriptor, const std::string& bytes, const SendPacing& pacing,
                       WriteResult& result) {
    struct stat status = {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (regular || !pacing.messages) return writeAll(descriptor, bytes);
    const bool terminal = isatty(descriptor) != 0;
    if (terminal) enterRawMode(descriptor);
    const bool sent = sendMessages(descriptor, bytes, pacing, result);
    const int reason = errno;
    if (terminal) leaveRawMode(descriptor);
    errno = reason;
    return sent;
}

void failWith(WriteResult& result, const std::string& shownName) {
    result.reason = errno;
    result.failure = "cannot write " + shownName + ": " + systemReason();
}

enum ThroughResult { THROUGH_DONE, THROUGH_FAILED, THROUGH_NOW_REGULAR };

// Writes to a path that is no regular file as it is: no creating, no
// truncating, no renaming. It may have become a regular file since it was
// looked at; the caller then replaces it as one.
ThroughResult writeThrough(const std::string& path, bool socket, const std::string& bytes,
                           const SendPacing& pacing, WriteResult& result) {
    const int descriptor = openWaiting(path, socket, pacing.waitNote);
    if (descriptor < 0) {
        failWith(result, shownPath(path));
        return THROUGH_FAILED;
    }
    struct stat status = {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        close(descriptor);
        return THROUGH_NOW_REGULAR;
    }
    bool written = writeToDescriptor(descriptor, bytes, pacing, result);
    if (!written) failWith(result, shownPath(path));
    if (close(descriptor) != 0 && written) {
        written = false;
        failWith(result, shownPath(path));
    }
    return written ? THROUGH_DONE : THROUGH_FAILED;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return other.st_dev == one.st_dev && other.st_ino == one.st_ino;
}

bool sameFile(const struct stat& one, int descriptor) {
    struct stat other = {};
    return fstat(descriptor, &other) == 0 && sameFile(one, other);
}

bool onOverlay(const std::string& path) {
    struct statfs system = {};
    return statfs(path.c_str(), &system) == 0 && system.f_type == OVERLAY_MAGIC;
}

// An overlay mount shows a file of its lower folder under a device of its
// own, with the lower file's inode number, size and times: that is the
// same file as its lower name until it is first written.
bool sameThroughOverlay(const std::string& onePath, const struct stat& one,
                        const std::string& otherPath, const struct stat& other) {
    const auto sameTime = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return one.st_ino == other.st_ino && one.st_size == other.st_size &&
           sameTime(one.st_mtim, other.st_mtim) && sameTime(one.st_ctim, other.st_ctim) &&
           (onOverlay(onePath) || onOverlay(otherPath));
}

// Writes through a descriptor the process was given, as it was opened: a
// file the shell opened for appending is appended to.
bool writeDescriptor(int descriptor, const std::string& shownName, const std::string& bytes,
                     const SendPacing& pacing, WriteResult& result) {
    result.standardOutput = descriptor == STDOUT_FILENO;
    if (fcntl(descriptor, F_GETFD) != -1 && writeToDescriptor(descriptor, bytes, pacing, result)) {
        return true;
    }
    failWith(result, shownName);
    return false;
}

// A path whose parts, with "." and ".." taken out, go into /dev.
bool isLexicallyUnderDev(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::vector<char> folder(PATH_MAX);
        if (getcwd(folder.data(), folder.size()) == nullptr) return false;
        absolute = std::string(folder.data()) + "/" + path;
    }
    // The path's parts with "." and ".." and repeated slashes taken out.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts.size() >= 2 && parts[0] == "dev" && parts[1] != "shm";
}

// The file system's root of device nodes: a name in a folder under it that
// names nothing is a device that is not there (a card not plugged in, a
// mistyped port), never a file to create. The folder is taken as the
// system finds it, through links, "..", and /proc/self/root; /dev/shm holds
// ordinary files.
bool isUnderDev(const std::string& path) {
    std::string folder = folderOf(path);
    if (folder.empty()) folder = ".";
    std::vector<char> resolved(PATH_MAX + 1);
    if (realpath(folder.c_str(), resolved.data()) == nullptr) return isLexicallyUnderDev(path);
    const std::string real = std::string(resolved.data()) + "/";
    return real.compare(0, 5, "/dev/") == 0 && real.compare(0, 9, "/dev/shm/") != 0;
}

bool parseDescriptorNumber(const std::string& digits, int& number) {
    if (digits.empty() || digits.size() > 9) return false;
    number = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return false;
        number = number * 10 + (digit - '0');
    }
    return true;
}

}  // namespace

int namedDescriptor(const std::string& path) {
    if (path == "/dev/stdin") return STDIN_FILENO;
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        const std::string prefix = folder;
        int number = -1;
        if (path.compare(0, prefix.size(), prefix) == 0 &&
            parseDescriptorNumber(path.substr(prefix.size()), number)) {
            return number;
        }
    }
    return -1;
}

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

bool writeAllBytes(int descriptor, const char* bytes, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t count = writeSome(descriptor, bytes + written, size - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

WriteResult writeOutput(const std::string& path, const std::string& bytes,
                        const SendPacing& pacing) {
    WriteResult result;
    if (path == STANDARD_STREAM) {
        result.written = writeDescriptor(STDOUT_FILENO, "standard output", bytes, pacing, result);
        return result;
    }
    const int descriptor = namedDescriptor(path);
    if (descriptor >= 0) {
        result.written = writeDescriptor(descriptor, shownPath(path), bytes, pacing, result);
        return result;
    }
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) {
        // Any other name of what standard output goes to is standard output:
        // a redirected file stays the one the shell opened.
        if (sameFile(status, STDOUT_FILENO)) {
            result.written =
                writeDescriptor(STDOUT_FILENO, "standard output", bytes, pacing, result);
            return result;
        }
        if (!S_ISREG(status.st_mode)) {
            const ThroughResult through =
                writeThrough(path, S_ISSOCK(status.st_mode), bytes, pacing, result);
            if (through != THROUGH_NOW_REGULAR) {
                result.written = through == THROUGH_DONE;
                return result;
            }
        }
    }
    std::string target;
    if (!followLinks(path, target, result.failure)) {
        result.reason = errno;
        return result;
    }
    struct stat targetStatus = {};
    if (lstat(target.c_str(), &targetStatus) != 0 && errno == ENOENT && isUnderDev(target)) {
        result.reason = ENOENT;
        result.failure = "no such device: " + shownPath(path);
        return result;
    }
    result.written = replaceFile(path, target, bytes, result);
    return result;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure,
                    const SendPacing& pacing) {
    const WriteResult result = writeOutput(path, bytes, pacing);
    if (!result.written) failure = result.failure;
    return result.written;
}

bool outputIsInput(const std::string& inputPath, const std::string& outputPath) {
    struct stat input = {};
    struct stat output = {};
    const int inputDescriptor = inputPath == STANDARD_STREAM ? STDIN_FILENO : -1;
    int outputDescriptor = outputPath == STANDARD_STREAM ? STDOUT_FILENO : -1;
    if (outputDescriptor < 0) outputDescriptor = namedDescriptor(outputPath);
    const bool inputKnown = inputDescriptor >= 0 ? fstat(inputDescriptor, &input) == 0
                                                 : stat(inputPath.c_str(), &input) == 0;
    const bool outputKnown = outputDescriptor >= 0 ? fstat(outputDescriptor, &output) == 0
                                                   : stat(outputPath.c_str(), &output) == 0;
    if (!inputKnown || !outputKnown || !S_ISREG(input.st_mode) || !S_ISREG(output.st_mode)) {
        return false;
    }
    if (sameFile(input, output)) return true;
    const auto pathOf = [](int descriptor, const std::string& path) {
        return descriptor >= 0 ? "/proc/self/fd/" + std::to_string(descriptor) : path;
    };
    return sameThroughOverlay(pathOf(inputDescriptor, inputPath), input,
                              pathOf(outputDescriptor, outputPath), output);
}

void removePendingTemporary() {
    const char* temporary = pendingTemporary.exchange(nullptr);
    if (temporary != nullptr) unlink(temporary);
}

SendCount currentSendCount() {
    SendCount count;
    count.active = sendActive.load();
    count.passes = sendPasses.load();
    count.passesSent = sendPassesSent.load();
    count.passCut = sendPassCut.load();
    return count;
}

void requestSendStop() { stopAsked.store(true); }

bool sendStopRequested() { return stopAsked.load(); }

void restoreSendTerminal() {
    const int descriptor = rawTerminal.exchange(-1);
    if (descriptor >= 0) tcsetattr(descriptor, TCSANOW, &savedTerminal);
}
