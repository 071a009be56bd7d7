// The start-up checks against the real file system: which XAUTHORITY values
// are refused, and that closed standard descriptors end up on /dev/null
// while open ones are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/desktop/start_checks.h"

namespace {

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/tarnvox-start-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

TEST(StartChecks, XauthorityMustBeARegularFileWhereItExists) {
    Folder folder;
    const std::string file = folder.path + "/Xauthority";
    const std::string fifo = folder.path + "/fifo";
    const std::string toFile = folder.path + "/to-file";
    const std::string toZero = folder.path + "/to-zero";
    const std::string missing = folder.path + "/none";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), toFile.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);

    // Usable, or simply no cookie for Xlib: nothing to say.
    for (const char* fine : {static_cast<const char*>(nullptr), "", file.c_str(), toFile.c_str(),
                             "/nonexistent/.Xauthority", missing.c_str()})
        EXPECT_EQ(xauthorityProblem(fine), "") << (fine ? fine : "unset");
    // Each would block or spin inside Xlib before the connection is made.
    for (const std::string& bad : {std::string("/dev/zero"), fifo, folder.path, toZero})
        EXPECT_EQ(xauthorityProblem(bad.c_str()),
                  "XAUTHORITY names \"" + bad +
                      "\", which is not a regular file: point it at the X authority file "
                      "(such as ~/.Xauthority) or unset it");
}

// Whether the descriptor is open on /dev/null.
bool onDevNull(int fd) {
    struct stat null = {};
    struct stat opened = {};
    return stat("/dev/null", &null) == 0 && fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) &&
           opened.st_rdev == null.st_rdev;
}

TEST(StartChecks, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    // Each combination of closed descriptors, in a child of its own.
    for (int closed = 1; closed < 8; ++closed) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A pipe stands for an open descriptor that must stay as it is.
            int keep[2];
            if (pipe(keep) != 0) _exit(90);
            struct stat before[3]{};
            for (int fd = 0; fd <= 2; ++fd) {
                if (closed & (1 << fd)) {
                    close(fd);
                } else {
                    dup2(keep[1], fd);
                    fstat(fd, &before[fd]);
                }
            }
            close(keep[0]);
            close(keep[1]);
            openClosedStandardDescriptors();
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat now = {};
                if (closed & (1 << fd)) {
                    if (!onDevNull(fd)) _exit(10 + fd);
                } else if (fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino) {
                    _exit(20 + fd);
                }
            }
            // What the program opens next lands above them.
            const int next = open("/dev/null", O_RDONLY);
            _exit(next > 2 ? 0 : 30);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed mask " << closed;
    }
}

}  // namespace
