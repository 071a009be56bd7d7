// The start-up checks: plain POSIX calls, no X11, so that both executables
// and the unit tests link them as they are.
#include "platform/desktop/start_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one: the
        // lower ones are open by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

std::string xauthorityProblem(const char* xauthority) {
    if (xauthority == nullptr || *xauthority == '\0') return "";
    struct stat status = {};
    if (stat(xauthority, &status) != 0 || S_ISREG(status.st_mode)) return "";
    return "XAUTHORITY names \"" + std::string(xauthority) +
           "\", which is not a regular file: point it at the X authority file "
           "(such as ~/.Xauthority) or unset it";
}
