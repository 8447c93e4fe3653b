#pragma once
#include <cstdint>
#include <string>

// The keeper of a Shell::run child: a process that starts the child, waits
// for it and, once it ended and the caller closed the command channel, kills
// every descendant it left behind, also those that left its process group or
// session (`setsid sleep 3600 &`). It is a child subreaper
// (PR_SET_CHILD_SUBREAPER), so whatever the child leaves behind becomes the
// keeper's own child, where it can be found and killed without any risk of a
// reused pid. The program itself never becomes a subreaper: its own children
// and the way it collects them stay as they were.
//
// It is the small program tarnwick-keeper where one is installed beside this
// program or built with it, started with posix_spawn: forking this whole
// program instead would make every page it holds copy-on-write, and its main
// thread would then take a page fault on each page it next writes (the
// window's backing store, the heap), at every run. Where no keeper program is
// found, the keeper is a forked copy of this process that never execs.
// `runKeeper` serves both: it runs in the forked copy of a threaded program,
// so only async-signal-safe calls, no allocation, and it ends with _exit.

namespace tarnwick::engine::Shell {

// What the keeper needs, all prepared before it starts.
struct KeeperSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int outputWrite;   // becomes the child's standard output
    int errorWrite;    // becomes the child's standard error
    int commands;      // keeperTerminate or keeperKill from the caller; closed when the caller is done
                       // reading, or gone: then everything the child left is killed
    int reports;       // KeeperReport messages to the caller; closed when the keeper ends
};

// Asks the keeper to send the child the polite signal (SIGTERM).
inline constexpr char keeperTerminate = 'T';
// Asks the keeper to kill the child's process group (SIGKILL).
inline constexpr char keeperKill = 'K';

// One message from the keeper: the child couldn't be started (value: errno),
// or it ended (value: its wait status, as waitpid gives it). Written whole
// (below PIPE_BUF).
struct KeeperReport {
    enum Kind : int32_t { failed = 1, ended = 2 };
    int32_t kind = 0;
    int32_t value = 0;
};

// How long the output is still read once the child ended (what it wrote is
// in the pipe already) before what it left behind is killed.
inline constexpr double drainSeconds = 0.2;
// How long the keeper may take to kill what the child left behind and end;
// it's killed after that (a process stuck in the kernel can't be collected).
inline constexpr double keeperExitSeconds = 1.0;

// The keeper's whole life, in the forked child or the keeper program.
[[noreturn]] void runKeeper(const KeeperSetup& setup);

// The keeper program's file name, which is also its command name in a
// process list (it fits the kernel's 15 characters).
inline constexpr char keeperProgramName[] = "tarnwick-keeper";

// Where the keeper program finds its pipes.
inline constexpr int keeperOutputFd = 3;
inline constexpr int keeperErrorFd = 4;
inline constexpr int keeperCommandsFd = 5;
inline constexpr int keeperReportsFd = 6;

// The keeper program runs start: `<prefix>/libexec/tarnwick/tarnwick-keeper`
// of the prefix this program is installed in, else the one built with it;
// empty when neither is there (runs fork their keeper).
std::string keeperProgram();
// Makes runs start `path` as their keeper, or fork it when empty; for tests.
void setKeeperProgram(std::string path);

} // namespace tarnwick::engine::Shell
