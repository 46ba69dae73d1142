#include "host_stdio.h"

#include <fcntl.h>
#include <unistd.h>

namespace orve_host {

namespace {

// Runs when the library is loaded.
struct StreamKeeper {
    StreamKeeper() {
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0) continue;
            // open() takes the lowest free number, which is this one.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
} gStreamKeeper;

}  // namespace

void DetachStandardStreams(int* passedOn) {
    if (*passedOn >= 0 && *passedOn <= 2) {
        const int moved = ::fcntl(*passedOn, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return;  // the streams stay as they are rather than lose it
        ::close(*passedOn);
        *passedOn = moved;
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;
    for (int fd = 0; fd <= 2; ++fd)
        if (fd != null) ::dup2(null, fd);
    if (null > 2) ::close(null);
}

}  // namespace orve_host
