// Whole-file reading and writing for the companion, on plain POSIX calls so
// that every failure has the system's own reason to report.
#include "companion/file_io.h"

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
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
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

const int SECOND_OF_WAITING = 1;
// Names to try for the moment between naming the new file and renaming it.
const int TEMPORARY_NAME_TRIES = 100;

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
bool fillFile(int descriptor, bool exists, const struct stat& old, const std::string& bytes) {
    return (exists ? matchOldFile(descriptor, old) : fchmod(descriptor, createdFileMode()) == 0) &&
           writeAll(descriptor, bytes) && fsync(descriptor) == 0;
}

// The way of file systems without unnamed files: a hidden temporary file
// beside the target, renamed over it. A run killed by SIGKILL leaves that
// file behind; every other end removes it.
bool replaceByTemporaryName(const std::string& path, const std::string& target, bool exists,
                            const struct stat& old, const std::string& bytes,
                            std::string& failure) {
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
        failure = "cannot create a file beside " + shownPath(path) + ": " + systemReason();
        return false;
    }
    bool written = fillFile(descriptor, exists, old, bytes);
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
// exists only between the two calls.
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

enum UnnamedResult { UNNAMED_DONE, UNNAMED_FAILED, UNNAMED_NOT_HERE };

// Writes the bytes into an unnamed file in target's folder (O_TMPFILE) and
// names it only once they are on disk: a run killed at any point before
// leaves nothing. UNNAMED_NOT_HERE when the file system has no unnamed
// files, or the file cannot be given a name without /proc.
UnnamedResult replaceByUnnamedFile(const std::string& path, const std::string& target, bool exists,
                                   const struct stat& old, const std::string& bytes,
                                   std::string& failure) {
    // The folder as it is named, without the slash that folderOf keeps.
    std::string folder = folderOf(target);
    if (folder.size() > 1) folder.pop_back();
    const int descriptor =
        open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Older kernels say EISDIR, file systems without it EOPNOTSUPP.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return UNNAMED_NOT_HERE;
        failure = "cannot create a file beside " + shownPath(path) + ": " + systemReason();
        return UNNAMED_FAILED;
    }
    bool written = fillFile(descriptor, exists, old, bytes);
    UnnamedResult result = written ? UNNAMED_DONE : UNNAMED_FAILED;
    if (written && !nameUnnamedFile(descriptor, target)) {
        const bool noWayToName = errno == ENOENT && access("/proc/self/fd", F_OK) != 0;
        result = noWayToName ? UNNAMED_NOT_HERE : UNNAMED_FAILED;
    }
    const std::string reason = result == UNNAMED_FAILED ? systemReason() : "";
    close(descriptor);
    if (result == UNNAMED_FAILED) failure = "cannot write " + shownPath(path) + ": " + reason;
    if (result == UNNAMED_DONE) syncFolder(target);
    return result;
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
    const UnnamedResult result = replaceByUnnamedFile(path, target, exists, old, bytes, failure);
    if (result != UNNAMED_NOT_HERE) return result == UNNAMED_DONE;
    return replaceByTemporaryName(path, target, exists, old, bytes, failure);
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
    struct sigaction action {};
    struct sigaction previous {};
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

// Sleeps the gap to its end, whatever signals come meanwhile.
void sleepGap(unsigned milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

// Writes bytes to what is no regular file one message at a time, each
// message ending with F7 as the companion writes them: a datagram socket
// gets one datagram a message, and a gap between messages gives the device
// time to store each one.
bool writeMessages(int descriptor, const std::string& bytes, const SendPacing& pacing) {
    size_t messages = 0;
    for (char byte : bytes) messages += static_cast<uint8_t>(byte) == SYSEX_END ? 1 : 0;
    const size_t passes = messages / 2;
    if (pacing.passSent != nullptr) pacing.passSent(0, passes);
    size_t start = 0;
    size_t sent = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find(static_cast<char>(SYSEX_END), start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (sent > 0 && pacing.gapMilliseconds > 0) sleepGap(pacing.gapMilliseconds);
        if (!writeAll(descriptor, bytes.substr(start, end - start))) return false;
        ++sent;
        if (sent % 2 == 0 && pacing.passSent != nullptr) pacing.passSent(sent / 2, passes);
        start = end;
    }
    return true;
}

// Writes to an open descriptor: at once to a regular file, message by
// message to anything else.
bool writeToDescriptor(int descriptor, const std::string& bytes, const SendPacing& pacing) {
    struct stat status {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    return regular ? writeAll(descriptor, bytes) : writeMessages(descriptor, bytes, pacing);
}

enum ThroughResult { THROUGH_DONE, THROUGH_FAILED, THROUGH_NOW_REGULAR };

// Writes to a path that is no regular file as it is: no creating, no
// truncating, no renaming. It may have become a regular file since it was
// looked at; the caller then replaces it as one.
ThroughResult writeThrough(const std::string& path, bool socket, const std::string& bytes,
                           const SendPacing& pacing, std::string& failure) {
    const int descriptor = openWaiting(path, socket, pacing.waitNote);
    if (descriptor < 0) {
        failure = "cannot write " + shownPath(path) + ": " + systemReason();
        return THROUGH_FAILED;
    }
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        close(descriptor);
        return THROUGH_NOW_REGULAR;
    }
    bool written = writeMessages(descriptor, bytes, pacing);
    std::string reason = written ? "" : systemReason();
    if (close(descriptor) != 0 && written) {
        written = false;
        reason = systemReason();
    }
    if (!written) failure = "cannot write " + shownPath(path) + ": " + reason;
    return written ? THROUGH_DONE : THROUGH_FAILED;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return other.st_dev == one.st_dev && other.st_ino == one.st_ino;
}

bool sameFile(const struct stat& one, int descriptor) {
    struct stat other {};
    return fstat(descriptor, &other) == 0 && sameFile(one, other);
}

// Writes through a descriptor the process was given, as it was opened: a
// file the shell opened for appending is appended to.
bool writeDescriptor(int descriptor, const std::string& shownName, const std::string& bytes,
                     const SendPacing& pacing, std::string& failure) {
    if (fcntl(descriptor, F_GETFD) != -1 && writeToDescriptor(descriptor, bytes, pacing)) {
        return true;
    }
    failure = "cannot write " + shownName + ": " + systemReason();
    return false;
}

// The file system's root of device nodes: a name under it that names
// nothing is a device that is not there (a card not plugged in, a mistyped
// port), never a file to create. /dev/shm holds ordinary files.
bool isUnderDev(const std::string& path) {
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

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure,
                    const SendPacing& pacing) {
    if (path == STANDARD_STREAM) {
        return writeDescriptor(STDOUT_FILENO, "standard output", bytes, pacing, failure);
    }
    const int descriptor = namedDescriptor(path);
    if (descriptor >= 0)
        return writeDescriptor(descriptor, shownPath(path), bytes, pacing, failure);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        // Any other name of what standard output goes to is standard output:
        // a redirected file stays the one the shell opened.
        if (sameFile(status, STDOUT_FILENO)) {
            return writeDescriptor(STDOUT_FILENO, "standard output", bytes, pacing, failure);
        }
        if (!S_ISREG(status.st_mode)) {
            const ThroughResult result =
                writeThrough(path, S_ISSOCK(status.st_mode), bytes, pacing, failure);
            if (result != THROUGH_NOW_REGULAR) return result == THROUGH_DONE;
        }
    }
    std::string target;
    if (!followLinks(path, target, failure)) return false;
    struct stat targetStatus {};
    if (lstat(target.c_str(), &targetStatus) != 0 && errno == ENOENT && isUnderDev(target)) {
        failure = "no such device: " + shownPath(path);
        return false;
    }
    return replaceFile(path, target, bytes, failure);
}

bool outputIsInput(const std::string& inputPath, const std::string& outputPath) {
    struct stat input {};
    struct stat output {};
    const int inputDescriptor = inputPath == STANDARD_STREAM ? STDIN_FILENO : -1;
    int outputDescriptor = outputPath == STANDARD_STREAM ? STDOUT_FILENO : -1;
    if (outputDescriptor < 0) outputDescriptor = namedDescriptor(outputPath);
    const bool inputKnown = inputDescriptor >= 0 ? fstat(inputDescriptor, &input) == 0
                                                 : stat(inputPath.c_str(), &input) == 0;
    const bool outputKnown = outputDescriptor >= 0 ? fstat(outputDescriptor, &output) == 0
                                                   : stat(outputPath.c_str(), &output) == 0;
    return inputKnown && outputKnown && S_ISREG(input.st_mode) && S_ISREG(output.st_mode) &&
           sameFile(input, output);
}

void removePendingTemporary() {
    const char* temporary = pendingTemporary.exchange(nullptr);
    if (temporary != nullptr) unlink(temporary);
}
