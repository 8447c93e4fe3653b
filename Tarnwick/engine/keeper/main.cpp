// The keeper of a Shell::run child as a program of its own: Shell::run starts
// it with posix_spawn, which lends it the caller's memory until the exec
// instead of copying it. The child's program and arguments come as the
// arguments, the pipes at fixed descriptors (see ShellKeeper.h).
#include "Tarnwick/engine/ShellKeeper.h"

#include <fcntl.h>

extern char** environ;

int main(int argc, char** argv)
{
    using namespace tarnwick::engine::Shell;
    // tarnwick-keeper PROGRAM ARGV0 [ARG…], with the pipes in place.
    if (argc < 3)
        return 2;
    for (const int fd : {keeperOutputFd, keeperErrorFd, keeperCommandsFd, keeperReportsFd})
        if (::fcntl(fd, F_GETFD) < 0)
            return 2;
    const KeeperSetup setup{argv[1], argv + 2, environ, keeperOutputFd, keeperErrorFd, keeperCommandsFd, keeperReportsFd};
    runKeeper(setup);
}
