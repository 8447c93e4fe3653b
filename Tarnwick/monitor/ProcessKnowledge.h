#pragma once
#include "Tarnwick/monitor/LaunchItem.h"
#include "Tarnwick/monitor/ProcInfo.h"
#include "Tarnwick/monitor/ProcessExplanation.h"
#include "Tarnwick/platform/DesktopSession.h"

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the application knows about processes, and the rules that turn one
// process into an explanation. Tables are built once, at first use, safely
// from any thread; the functions keep no state.
namespace tarnwick::monitor::ProcessKnowledge {

struct Known {
    std::string what;
    std::string loss;
};

struct KnownRow {
    const char* name;
    const char* what;
    const char* loss;
};

// The well-known programs in table order (59 rows, unique names).
std::span<const KnownRow> knownRows();
// The same rows by exact process name.
const std::unordered_map<std::string, Known>& known();
// The programs of the user's desktop session on Linux (display servers,
// compositors and shells, session managers, panels, the user's service
// manager and the session bus), in the style of the window server's and the
// login window's rows. All are protected.
std::span<const KnownRow> sessionRows();
// The texts for a process name: the well-known programs, then the session's,
// then the same lookups again for the name without a trailing version
// ("python3.11" reads as "python3", "node18" as "node", "clang-14" as
// "clang"). Absent when none has the name.
const Known* lookup(const std::string& name);
// The texts of a program that the running desktop names for a role: the
// display server and the window manager take the window server's, the tray
// host the panels', the notification server its own.
const Known& roleTexts(platform::SessionRole role);
// The names that are never quit: the Mac's session and the program itself,
// and every name of `sessionRows`.
const std::unordered_set<std::string>& protectedNames();
// Shells and terminal programs: a parent among them means the user typed the command.
const std::unordered_set<std::string>& shells();

// How a folder's files tell which program starts: the Mac's property lists
// ("*.plist": "Program", else the first of "ProgramArguments"), the desktop's
// autostart entries ("*.desktop": the program of "Exec", labelled by "Name";
// "Hidden=true" leaves it out) or systemd units ("*.service": the program of
// "ExecStart" without its prefixes, labelled by the file name).
enum class LaunchFormat { propertyList, desktopEntry, serviceUnit };

// One folder of launch files and the scope text its items carry.
struct LaunchFolder {
    std::string path;
    std::string scope;
    LaunchFormat format = LaunchFormat::propertyList;
};

// Files read from one folder at most; the rest are passed over.
inline constexpr size_t maxLaunchFilesPerFolder = 4096;

// The folders, in reading order: HOME/Library/LaunchAgents ("user Launch
// Agent"), /Library/LaunchAgents ("Launch Agent"), /Library/LaunchDaemons
// ("Launch Daemon"), /etc/xdg/autostart ("autostart entry"),
// HOME/.config/autostart ("user autostart entry"), HOME/.config/systemd/user
// ("user service"), /usr/lib/systemd/system and /etc/systemd/system ("system
// service").
std::vector<LaunchFolder> launchFolders(const std::string& home);

// Reads the launch files of the folders in order, keyed by the program each
// starts; a later file naming the same program replaces an earlier one, and
// an autostart entry with "Hidden=true" switches off an earlier entry of the
// same file name. A bare program name is looked up in `searchPath` (folders
// separated by ":"). Every file is read as a home file is: a regular file, no
// final link, size-capped; at most `maxLaunchFilesPerFolder` per folder.
// Folders or files that can't be read, and files without a program, are left
// out. Blocks on the file system: never on the UI thread.
LaunchItems loadLaunchItems(const std::vector<LaunchFolder>& folders, const std::string& searchPath);
LaunchItems loadLaunchItems(const std::vector<LaunchFolder>& folders); // the environment's PATH
LaunchItems loadLaunchItems(); // the folders of the current home folder

// Whether a launch item starts its program at boot rather than at login.
bool startsAtBoot(const LaunchItem& item);

// Who is asking: the rules compare the process with the caller's user and
// process, and show paths under the home folder with "~".
struct Caller {
    uint32_t uid = 0;
    int32_t pid = 0;
    std::string home;
    // The demo's sample processes: quittable by the three plain tests (the
    // caller's own, not protected, not the program itself) even when the
    // caller is root, since quitting them does nothing.
    bool samples = false;
    // The programs that the running desktop names for its session, by
    // identity: protected whatever they are called.
    platform::SessionPrograms session;
    static Caller current(); // getuid, getpid and the platform's home folder
};

// The role the running desktop gives `process` (same pid and start time);
// absent for none.
std::optional<platform::SessionRole> sessionRole(const ProcInfo& process, const Caller& caller);

// Whether the program may quit `process`: the caller's own, its name not
// protected, no role in the desktop's session, not the program itself; for a real process also not root's
// (even when the caller is root), not pid 1 or below, not a kernel thread,
// and with a known start time (its identity). The views offer a mark only
// where this holds, and the monitor refuses every other quit.
bool mayQuit(const ProcInfo& process, const Caller& caller);

// Whether `path` belongs to the system itself: it begins with "/System/",
// "/Library/Apple/", "/sbin/", "/usr/sbin/", "/usr/libexec/",
// "/usr/lib/systemd/" or "/lib/systemd/". (On Linux "/usr/" holds every
// packaged program, not only the system's own.)
bool isSystemPath(const std::string& path);

// What the process is, who started it, what quitting it loses, how safe that
// is and whether the application may quit it. Always complete.
ProcessExplanation explain(const ProcInfo& process, const std::optional<ProcInfo>& parent,
                           const std::optional<ProcInfo>& responsible, bool isApp,
                           const std::optional<std::string>& appName, const std::optional<LaunchItem>& launch,
                           const Caller& caller = Caller::current());

// The (what, loss) texts of a helper process told by the ending of its name
// ("(Renderer)", "(GPU)", "(Plugin)", " Helper"); absent for other names.
std::optional<Known> helperDescription(const std::string& name, const std::optional<std::string>& appName);

} // namespace tarnwick::monitor::ProcessKnowledge
