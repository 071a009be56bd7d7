// Whole-file reading and writing for the companion, on plain POSIX calls so
// that every failure has the system's own reason to report.
#include "companion/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t READ_CHUNK = 64 * 1024;

std::string systemReason() { return std::strerror(errno); }

bool readAll(int descriptor, std::string& text) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        text.reserve(static_cast<size_t>(status.st_size));
    }
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count == 0) return true;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
}

bool writeAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

// A hidden name beside path, so that rename stays within one file system.
std::string temporaryPattern(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

// The mode a file created with open(..., 0666) would get; mkstemp makes 0600.
mode_t createdFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& failure) {
    std::string pattern = temporaryPattern(path);
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        failure = "cannot create a file beside " + path + ": " + systemReason();
        return false;
    }
    bool written = fchmod(descriptor, createdFileMode()) == 0 && writeAll(descriptor, bytes) &&
                   fsync(descriptor) == 0;
    std::string reason = written ? "" : systemReason();
    if (close(descriptor) != 0 && written) {
        written = false;
        reason = systemReason();
    }
    if (written && rename(temporary.data(), path.c_str()) != 0) {
        written = false;
        reason = systemReason();
    }
    if (!written) {
        unlink(temporary.data());
        failure = "cannot write " + path + ": " + reason;
    }
    return written;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& text, std::string& failure) {
    text.clear();
    if (path == STANDARD_STREAM) {
        if (readAll(STDIN_FILENO, text)) return true;
        failure = "cannot read standard input: " + systemReason();
        return false;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool read = descriptor >= 0 && readAll(descriptor, text);
    if (!read) failure = "cannot read " + path + ": " + systemReason();
    if (descriptor >= 0) close(descriptor);
    return read;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& failure) {
    if (path != STANDARD_STREAM) return replaceFile(path, bytes, failure);
    if (writeAll(STDOUT_FILENO, bytes)) return true;
    failure = "cannot write standard output: " + systemReason();
    return false;
}
