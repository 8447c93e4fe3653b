/*
 * Turns one process record into the inspector's explanation and decides whether the program may
 * quit it. explain takes its texts from whatAndLoss and its origin from whoStarted, then sets its
 * safety from mayQuit and the path and name tests. whatAndLoss tries the desktop's session role
 * first, then the name tables through lookup, then the helper name endings, and finally the path.
 * The tables are function-local statics built on first use. The Caller supplies the uid, pid, home
 * folder and session programs that every rule compares against.
 */
#include "Tarnwick/monitor/ProcessKnowledge.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/Home.h"

#include <unistd.h>

namespace tarnwick::monitor::ProcessKnowledge {

using engine::Safety;

namespace {

// emplace keeps the first row of a repeated name.
std::unordered_map<std::string, Known> byName(std::span<const KnownRow> rows)
{
    std::unordered_map<std::string, Known> map;
    for (const KnownRow& row : rows)
        map.emplace(row.name, Known{row.what, row.loss});
    return map;
}

} // namespace

const std::unordered_map<std::string, Known>& known()
{
    // A function-local static: built on the first call, with initialization the language makes
    // thread-safe.
    static const auto table = byName(knownRows());
    return table;
}

const std::unordered_set<std::string>& protectedNames()
{
    static const auto names = [] {
        std::unordered_set<std::string> set{
            "kernel_task", "launchd", "WindowServer", "loginwindow", "SystemUIServer", "ControlCenter", "Dock",
            "Tarnwick",
            "tarnwick", // the program's own executable on Linux
        };
        // Quitting any of the session's programs ends the session, or
        // everything on its display, this program too.
        for (const KnownRow& row : sessionRows())
            set.emplace(row.name);
        return set;
    }();
    return names;
}

namespace {

const std::unordered_map<std::string, Known>& sessionKnown()
{
    static const auto table = byName(sessionRows());
    return table;
}

const Known* exactly(const std::string& name)
{
    // The well-known table is asked first, so its row would win for a name present in both tables.
    if (const auto row = known().find(name); row != known().end())
        return &row->second;
    if (const auto row = sessionKnown().find(name); row != sessionKnown().end())
        return &row->second;
    return nullptr;
}

// The name without its last version number: "python3.11" → "python3",
// "node18" → "node", "gcc-12" → "gcc"; empty when it ends in none, or is
// nothing but one.
std::string withoutLastVersion(const std::string& name)
{
    size_t end = name.size();
    // Trailing digits go first, then one separator before them, but only when something precedes
    // it: "3.11" becomes "3", while "-12" keeps its "-".
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9')
        --end;
    if (end == name.size())
        return {};
    if (end > 1 && (name[end - 1] == '.' || name[end - 1] == '-' || name[end - 1] == '_'))
        --end;
    return name.substr(0, end);
}

} // namespace

const Known* lookup(const std::string& name)
{
    // The exact name comes first, and only on a miss are shorter names tried. Each round drops at
    // least one digit, so the loop ends: "foo3.11" tries "foo3", then "foo", then stops on empty.
    if (const Known* found = exactly(name))
        return found;
    // Distributions install versioned interpreters and compilers
    // ("/usr/bin/python3.11", "clang-14"): the version tells nothing new.
    for (std::string shorter = withoutLastVersion(name); !shorter.empty(); shorter = withoutLastVersion(shorter))
        if (const Known* found = exactly(shorter))
            return found;
    return nullptr;
}

const std::unordered_set<std::string>& shells()
{
    static const std::unordered_set<std::string> names{
        "zsh", "bash", "sh", "fish", "login", "tmux", "screen", "Terminal", "iTerm2", "Warp", "Ghostty",
    };
    return names;
}

Caller Caller::current()
{
    // Leaves samples false and session empty, so sessionRole finds no role until the caller fills
    // the session in.
    return {static_cast<uint32_t>(::getuid()), static_cast<int32_t>(::getpid()), platform::homeDirectory()};
}

std::optional<Known> helperDescription(const std::string& name, const std::optional<std::string>& appName)
{
    // Without an app name, the name up to " Helper" stands in, or the whole name when it has none:
    // "Foo Helper (GPU)" gives "Foo".
    const std::string app = appName ? *appName : name.substr(0, name.find(" Helper"));
    // The bracketed endings are tested first. "Foo Helper (GPU)" doesn't end in " Helper", so the
    // last case takes only plain helpers.
    if (name.ends_with("(Renderer)"))
        return Known{"A renderer for one tab, window or extension of " + app
                         + ". Chromium/Electron apps run one per page to isolate crashes.",
                     "That tab/window in " + app + " crashes and shows a reload prompt."};
    if (name.ends_with("(GPU)"))
        return Known{app + "'s graphics process (draws all its windows with the GPU).",
                     app + "'s windows flicker while it restarts."};
    if (name.ends_with("(Plugin)"))
        return Known{"A plugin/extension process for " + app + ".", "The plugin stops; " + app + " may restart it."};
    if (name.ends_with(" Helper"))
        return Known{"A utility process for " + app + " (network, storage or audio).",
                     app + " may lose a feature until it restarts it."};
    return std::nullopt;
}

bool isSystemPath(const std::string& path)
{
    // Every prefix ends in "/", so "/Systemwide/x" is not a system path.
    for (const char* prefix :
         {"/System/", "/Library/Apple/", "/sbin/", "/usr/sbin/", "/usr/libexec/", "/usr/lib/systemd/", "/lib/systemd/"})
        if (path.starts_with(prefix))
            return true;
    return false;
}

std::optional<platform::SessionRole> sessionRole(const ProcInfo& process, const Caller& caller)
{
    // Both pid and start time must match, so a pid reused by a later process doesn't inherit a
    // session role.
    for (const platform::SessionProgram& program : caller.session)
        if (program.pid == process.pid && program.startTime == process.startTime)
            return program.role;
    return std::nullopt;
}

bool mayQuit(const ProcInfo& process, const Caller& caller)
{
    // These refusals hold even for the demo's samples.
    if (process.uid != caller.uid || protectedNames().contains(process.name) || process.pid == caller.pid
        || sessionRole(process, caller))
        return false;
    if (caller.samples)
        return true;
    return process.uid != 0 && process.pid > 1 && !process.kernelThread && process.startTime != 0;
}

namespace {

// What reads the launch file: the Mac's launchd, systemd, or the desktop
// session for its autostart entries.
std::string launchStarter(const LaunchItem& item)
{
    // Chosen by file ending alone. Anything that isn't ".service" or ".desktop", such as a
    // property list, is credited to launchd.
    if (item.file.ends_with(".service"))
        return "systemd";
    if (item.file.ends_with(".desktop"))
        return "The desktop session";
    return "launchd";
}

Known whatAndLoss(const ProcInfo& process, bool isApp, const std::optional<std::string>& appName,
                  const Caller& caller)
{
    // The first hit wins: session role, name tables, helper endings, open app, bundled background
    // part, install prefix, system path, home folder, and then a bare path text.
    const std::string& path = process.path;
    const std::string& home = caller.home;
    // What the desktop says a program does for the session outweighs its
    // name: a tray run by a script interpreter is still the tray.
    if (const auto role = sessionRole(process, caller))
        return roleTexts(*role);
    if (const Known* row = lookup(process.name))
        return *row;
    if (auto helper = helperDescription(process.name, appName))
        return *helper;
    if (isApp)
        return {appName.value_or(process.name) + " — an app you have open.",
                "The app closes. It's asked to quit politely, so it can prompt you to save."};
    if (appName && process.bundlePath)
        return {"A background part of " + *appName + " (helper, service or extension).",
                *appName + " may lose a feature or restart this helper automatically."};
    if (path.starts_with("/opt/homebrew") || path.starts_with("/usr/local"))
        return {"A command-line program or server installed with Homebrew (" + engine::tildePath(path, home) + ").",
                "That program stops. If it's a `brew services` server, it restarts at next login."};
    if (isSystemPath(path))
        return {"A built-in system component (" + path + ").",
                "The system usually restarts it immediately — quitting rarely saves memory."};
    // An empty home would be a prefix of every path.
    if (!home.empty() && path.starts_with(home))
        return {"A program running from your home folder (" + engine::tildePath(path, home)
                    + ") — likely a dev tool or something you built.",
                "That program stops."};
    return {"Process at " + (path.empty() ? std::string("(path hidden)") : path) + ".", "Whatever it is doing stops."};
}

std::string whoStarted(const ProcInfo& process, const std::optional<ProcInfo>& parent,
                       const std::optional<ProcInfo>& responsible, bool isApp,
                       const std::optional<LaunchItem>& launch, const std::string& home)
{
    if (launch)
        return launchStarter(*launch) + ", from the " + launch->scope + " “" + launch->label + "” ("
            + engine::tildePath(launch->file, home) + "). It starts automatically at "
            + (startsAtBoot(*launch) ? "boot" : "login") + ".";
    // A process responsible for itself falls through to the parent rules.
    if (responsible && responsible->pid != process.pid)
        return "Spawned for " + responsible->appName.value_or(responsible->name) + " (PID "
            + std::to_string(responsible->pid) + ") — it counts toward that app.";
    // Pid 1 is the system's service manager; it isn't launchd here.
    const std::string onDemand = "The service manager — an on-demand service, agent or login item.";
    if (process.ppid == 0)
        return onDemand;
    // Under pid 1, an app, a system-path program and anything else get three different texts; pid
    // 0 always gets the on-demand text.
    if (process.ppid == 1) {
        if (isApp)
            return "You — opened as an app (Dock, Finder, Spotlight or a login item hands the launch to launchd).";
        if (isSystemPath(process.path))
            return "The system — its service manager starts this system service on demand.";
        return onDemand;
    }
    // Without a parent record only the number is left, for example "Parent PID 4321.".
    if (parent) {
        if (shells().contains(parent->name))
            return "A command typed in a terminal (parent: " + parent->name + ", PID " + std::to_string(parent->pid)
                + ").";
        return parent->appName.value_or(parent->name) + " (PID " + std::to_string(parent->pid) + ") started it.";
    }
    return "Parent PID " + std::to_string(process.ppid) + ".";
}

} // namespace

ProcessExplanation explain(const ProcInfo& process, const std::optional<ProcInfo>& parent,
                           const std::optional<ProcInfo>& responsible, bool isApp,
                           const std::optional<std::string>& appName, const std::optional<LaunchItem>& launch,
                           const Caller& caller)
{
    // The texts come first; the quit rules below may prefix the loss text but never change what or
    // who.
    const Known texts = whatAndLoss(process, isApp, appName, caller);
    ProcessExplanation result;
    result.what = texts.what;
    result.loss = texts.loss;
    result.who = whoStarted(process, parent, responsible, isApp, launch, caller.home);

    // Root's own processes are never quit, even by a caller running as root
    // (the demo's samples excepted: quitting them does nothing).
    if (process.uid != caller.uid || (process.uid == 0 && !caller.samples)) {
        // For example, a root process seen by a non-root caller gets "Owned by the system (root) —
        // can't be quit from here. " followed by its own loss text.
        result.loss = std::string("Owned by ") + (process.uid == 0 ? "the system (root)" : "another user")
            + " — can't be quit from here. " + result.loss;
        result.safety = Safety::risky;
        result.canQuit = false;
        return result;
    }
    // Pid 1, kernel threads and processes of unknown identity are never
    // signalled, like the protected names.
    const bool itself = process.pid == caller.pid;
    result.canQuit = mayQuit(process, caller);
    // mayQuit also refuses the program itself, which is marked risky just below instead of
    // returning here.
    if (!result.canQuit && !itself) {
        result.safety = Safety::risky;
        return result;
    }
    // For quittable processes: the program itself is risky; a system path or open app needs
    // caution; so does a name containing "Renderer" or "WebContent" anywhere; the rest are safe.
    if (itself)
        result.safety = Safety::risky;
    else if (isSystemPath(process.path) || isApp)
        result.safety = Safety::caution;
    else if (process.name.find("Renderer") != std::string::npos || process.name.find("WebContent") != std::string::npos)
        result.safety = Safety::caution;
    else
        result.safety = Safety::safe;
    return result;
}

} // namespace tarnwick::monitor::ProcessKnowledge
