/*
 * Checks the tables and rules that turn a process record into a plain explanation: what it is,
 * what quitting it loses, who started it, how risky it is and whether it may be quit. Tests build
 * ProcInfo records with the local proc helper. They pass them, with an optional parent,
 * responsible process, launch item and app name, through the explain wrapper to PK::explain under
 * one shared Caller. Most rule tests are ordered case tables in which the first matching rule
 * decides the text. Other tests cover the static tables, system-path checks, loading launch items
 * from plist folders, and session roles that the desktop names by pid and start time.
 */
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace tarnwick::monitor;
using namespace tarnwick::test;
using tarnwick::engine::Safety;
namespace PK = tarnwick::monitor::ProcessKnowledge;

namespace {

// Caller used by most tests: user id 501, the tool's own pid 4000 and home folder /Users/me. proc
// defaults to the same uid, so a process belongs to the caller unless a case passes another uid.
// The pid matters in SafetyAndQuitting, where a process with pid 4000 is the tool itself and must
// stay unquittable.
const PK::Caller caller{501, 4000, "/Users/me"};

// Builds a minimal ProcInfo for the rule tests. responsiblePID equals pid, so the process is its
// own responsible process unless a case supplies another record. Defaults give a caller-owned
// process whose parent is pid 1.
ProcInfo proc(const std::string& name, const std::string& path, uint32_t uid = 501, int32_t pid = 77, int32_t ppid = 1)
{
    ProcInfo p;
    p.pid = pid;
    p.ppid = ppid;
    p.uid = uid;
    p.name = name;
    p.path = path;
    p.responsiblePID = pid;
    // Start time comes from the pid, so pid 300 gives 1300: nonzero and distinct per pid. The
    // desktop-session test relies on an exact match and shifts it by one to model a reused pid.
    // SafetyAndQuitting sets it to 0 to make the identity unknown.
    p.startTime = 1000 + static_cast<uint64_t>(pid);
    // Bundle path is everything before the first ".app/" plus ".app", so
    // /Applications/Foo.app/Contents/MacOS/Foo Helper gives /Applications/Foo.app. A path without
    // it, like /opt/agentd, leaves bundlePath empty, and the "falls through" case depends on that.
    if (const size_t at = path.find(".app/"); at != std::string::npos)
        p.bundlePath = path.substr(0, at) + ".app";
    return p;
}

// Supplies defaults so each case lists only what it varies, and always passes the shared caller.
// The argument order differs from PK::explain, which takes parent and responsible before isApp and
// appName.
ProcessExplanation explain(const ProcInfo& p, bool isApp = false, const std::optional<std::string>& appName = {},
                           const std::optional<ProcInfo>& parent = {}, const std::optional<ProcInfo>& responsible = {},
                           const std::optional<LaunchItem>& launch = {})
{
    return PK::explain(p, parent, responsible, isApp, appName, launch, caller);
}

} // namespace

// Pins the table of known programs: exact row count, unique names, non-empty sentences ending in a
// period, the first, a middle and the last row, and a few rows quoted word for word. It then
// checks the protected-name set and the shell set.
TEST(ProcessKnowledge, TablesHoldEveryRowOnce)
{
    const auto rows = PK::knownRows();
    // Row count is fixed here and again for known() below, so adding or removing a row must update
    // both numbers.
    ASSERT_EQ(rows.size(), 59u);
    std::set<std::string> names;
    for (const auto& row : rows) {
        // set::insert reports false in .second for a repeated name, so each duplicate row fails
        // with its own name.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_FALSE(std::string(row.what).empty()) << row.name;
        EXPECT_FALSE(std::string(row.loss).empty()) << row.name;
        EXPECT_TRUE(std::string(row.what).ends_with(".")) << row.name;
        EXPECT_TRUE(std::string(row.loss).ends_with(".")) << row.name;
    }
    // known() is the lookup map built from the same rows; matching the vector's size shows no name
    // was lost while building it.
    EXPECT_EQ(PK::known().size(), 59u);
    EXPECT_EQ(std::string(rows.front().name), "kernel_task");
    // Index 28 pins row order, not just membership, so reordering the table fails this check.
    EXPECT_EQ(std::string(rows[28].name), "Safari");
    EXPECT_EQ(std::string(rows.back().name), "iTerm2");

    struct Given { const char* name; const char* what; const char* loss; };
    const Given given[] = {
        {"mds", "Spotlight's metadata server — coordinates indexing.", "Restarts automatically; indexing continues later."},
        {"com.apple.Virtualization.VirtualMachine",
         "A virtual machine (Docker, UTM, Parallels, Xcode Cloud…) — its RAM is the guest's memory.",
         "The VM shuts down hard; unsaved data inside is lost."},
        {"python", "A Python program.", "The script stops."},
        {"com.apple.WebKit.WebContent", "One web page/tab rendered by WebKit (Safari, Mail, or an app's web view).",
         "That tab or web view shows 'page reloaded' or goes blank."},
    };
    for (const Given& g : given) {
        // ASSERT stops the loop before at() would throw on a missing key.
        ASSERT_TRUE(PK::known().contains(g.name)) << g.name;
        EXPECT_EQ(PK::known().at(g.name).what, g.what);
        EXPECT_EQ(PK::known().at(g.name).loss, g.loss);
    }

    // The Mac's session and the program itself, and the Linux session's programs.
    std::unordered_set<std::string> protectedNames{"kernel_task", "launchd", "WindowServer", "loginwindow",
                                                   "SystemUIServer", "ControlCenter", "Dock", "Tarnwick", "tarnwick"};
    // Protected names are the nine fixed Mac-session and self names plus every session row. The
    // expected 9 + 73 also shows that no session row repeats a fixed name, because the set would
    // collapse a duplicate and the count would come out short.
    for (const auto& row : PK::sessionRows())
        protectedNames.insert(row.name);
    EXPECT_EQ(protectedNames.size(), 9u + 73u);
    EXPECT_EQ(PK::protectedNames(), protectedNames);
    // Size eleven plus the eleven lookups below means the shell set holds exactly these names.
    EXPECT_EQ(PK::shells().size(), 11u);
    for (const char* shell : {"zsh", "bash", "sh", "fish", "login", "tmux", "screen", "Terminal", "iTerm2", "Warp", "Ghostty"})
        EXPECT_TRUE(PK::shells().contains(shell)) << shell;
}

// Every case goes through explain with no parent, responsible process or launch item, so only the
// what and loss rules decide. The cases are ordered so an earlier rule shadows a later one; for
// example, a name found in the known table beats the " Helper (Renderer)" rule even when an app
// name is given.
TEST(ProcessKnowledge, WhatAndLossFirstRuleWins)
{
    struct Case {
        const char* why;
        ProcInfo process;
        bool isApp;
        std::optional<std::string> appName;
        const char* what;
        const char* loss;
    };
    // Name parsing: without an app name, the helper rules take the text before " Helper" as the
    // application; a name lacking " Helper" is used whole, suffix included. A given appName only
    // yields "background part" when bundlePath is set. The home-folder rule matches the caller's
    // home as a plain text prefix, so /Users/meg counts, but only a true subfolder is shortened to
    // "~". /usr/bin and the /usr/local and /opt/homebrew prefixes are not system paths, and an
    // empty path prints "(path hidden)".
    const Case cases[] = {
        {"known name beats the helper rule", proc("Code Helper (Renderer)", "/x/Code Helper (Renderer)"), false, "Code",
         "A VS Code window or extension host.", "That VS Code window reloads."},
        {"renderer, application from the name", proc("Google Chrome Helper (Renderer)", "/x/y"), false, std::nullopt,
         "A renderer for one tab, window or extension of Google Chrome. Chromium/Electron apps run one per page to "
         "isolate crashes.",
         "That tab/window in Google Chrome crashes and shows a reload prompt."},
        {"GPU, application given", proc("Brave Browser Helper (GPU)", "/x/y"), false, "Brave",
         "Brave's graphics process (draws all its windows with the GPU).", "Brave's windows flicker while it restarts."},
        {"plugin", proc("Foo Helper (Plugin)", "/x/y"), false, std::nullopt, "A plugin/extension process for Foo.",
         "The plugin stops; Foo may restart it."},
        {"helper before background part", proc("Foo Helper", "/Applications/Foo.app/Contents/MacOS/Foo Helper"), false,
         "Foo", "A utility process for Foo (network, storage or audio).", "Foo may lose a feature until it restarts it."},
        {"renderer without \" Helper\" takes the whole name", proc("Thing (Renderer)", "/x/y"), false, std::nullopt,
         "A renderer for one tab, window or extension of Thing (Renderer). Chromium/Electron apps run one per page to "
         "isolate crashes.",
         "That tab/window in Thing (Renderer) crashes and shows a reload prompt."},
        {"app, name given", proc("bar", "/Applications/Bar.app/Contents/MacOS/bar"), true, "Bar",
         "Bar — an app you have open.", "The app closes. It's asked to quit politely, so it can prompt you to save."},
        {"app without a name", proc("bar", "/opt/bar"), true, std::nullopt, "bar — an app you have open.",
         "The app closes. It's asked to quit politely, so it can prompt you to save."},
        {"background part", proc("agentd", "/Applications/Bar.app/Contents/Library/agentd"), false, "Bar",
         "A background part of Bar (helper, service or extension).",
         "Bar may lose a feature or restart this helper automatically."},
        {"app name without a bundle falls through", proc("agentd", "/opt/agentd"), false, "Bar",
         "Process at /opt/agentd.", "Whatever it is doing stops."},
        {"Homebrew under /usr/local", proc("redis-server", "/usr/local/bin/redis-server"), false, std::nullopt,
         "A command-line program or server installed with Homebrew (/usr/local/bin/redis-server).",
         "That program stops. If it's a `brew services` server, it restarts at next login."},
        {"Homebrew under /opt/homebrew", proc("postgres", "/opt/homebrew/bin/postgres"), false, std::nullopt,
         "A command-line program or server installed with Homebrew (/opt/homebrew/bin/postgres).",
         "That program stops. If it's a `brew services` server, it restarts at next login."},
        {"system path", proc("distnoted", "/usr/sbin/distnoted"), false, std::nullopt,
         "A built-in system component (/usr/sbin/distnoted).",
         "The system usually restarts it immediately — quitting rarely saves memory."},
        {"system path under /Library/Apple", proc("x", "/Library/Apple/System/x"), false, std::nullopt,
         "A built-in system component (/Library/Apple/System/x).",
         "The system usually restarts it immediately — quitting rarely saves memory."},
        {"a packaged program under /usr/bin is not the system's", proc("gcc-12", "/usr/bin/gcc-12"), false,
         std::nullopt, "Process at /usr/bin/gcc-12.", "Whatever it is doing stops."},
        {"home folder", proc("tool", "/Users/me/bin/tool"), false, std::nullopt,
         "A program running from your home folder (~/bin/tool) — likely a dev tool or something you built.",
         "That program stops."},
        {"home prefix is plain text", proc("tool", "/Users/meg/tool"), false, std::nullopt,
         "A program running from your home folder (/Users/meg/tool) — likely a dev tool or something you built.",
         "That program stops."},
        {"elsewhere", proc("x", "/srv/x"), false, std::nullopt, "Process at /srv/x.", "Whatever it is doing stops."},
        {"empty path", proc("x", ""), false, std::nullopt, "Process at (path hidden).", "Whatever it is doing stops."},
    };
    for (const Case& c : cases) {
        const auto e = explain(c.process, c.isApp, c.appName);
        EXPECT_EQ(e.what, c.what) << c.why;
        EXPECT_EQ(e.loss, c.loss) << c.why;
    }
}

// The programs of the user's own desktop session: never quittable, and
// explained as what quitting them really does.
TEST(ProcessKnowledge, TheSessionIsProtected)
{
    // Shared expected sentences: display servers and window managers get the screen-drawing text
    // with an instant logout, while session managers and session starters get the login-session
    // text.
    const std::string windowServerWhat =
        "Draws everything on screen and composites all windows. Grows with displays, windows and transparency.";
    const std::string logsOutInstantly = "Quitting logs you out instantly.";
    const std::string loginWhat = "Manages your login session.";
    const std::string logsOut = "Quitting logs you out.";
    struct Case {
        const char* name;
        const char* folder;
        std::string what; // empty: any sentence
        std::string loss;
    };
    // Cases are built in groups by folder and expected wording. Their total must equal the session
    // rows, so a row added to the table without a case here fails the count.
    std::vector<Case> cases;
    for (const char* name : {"Xorg", "Xwayland", "Xvfb", "Xvnc", "gnome-shell", "kwin_wayland", "kwin_x11", "mutter",
                             "sway", "weston", "Hyprland", "labwc", "wayfire", "xfwm4", "openbox", "marco", "muffin",
                             "cinnamon"})
        cases.push_back({name, "/usr/bin/", windowServerWhat, logsOutInstantly});
    // The window managers of other desktops hold every window as the display server does.
    for (const char* name : {"i3", "awesome", "xmonad", "bspwm", "dwm", "fluxbox", "icewm", "jwm", "herbstluftwm",
                             "qtile", "spectrwm", "enlightenment", "metacity", "compiz", "niri", "river",
                             "cosmic-comp", "gamescope", "cage"})
        cases.push_back({name, "/usr/bin/", windowServerWhat, logsOutInstantly});
    // Session managers are placed under /usr/libexec/, a system path, so passing here shows the
    // session wording overrides the system-path sentence.
    for (const char* name : {"gnome-session-binary", "ksmserver", "xfce4-session", "lxsession", "lxqt-session",
                             "mate-session", "cinnamon-session"})
        cases.push_back({name, "/usr/libexec/", loginWhat, logsOut});
    // What starts the session: nothing starts it again, so quitting it ends
    // the session (under /usr/libexec/, where the system-path rule would say
    // the system restarts it).
    for (const char* name : {"xinit", "startx", "gdm-x-session", "gdm-wayland-session", "sddm-helper",
                             "startplasma-x11", "startplasma-wayland", "dbus-broker-launch"})
        cases.push_back({name, "/usr/libexec/", loginWhat, logsOut});
    // Panel wording is read from the plasmashell row rather than spelled out, so the bars, trays
    // and docks below must match whatever that row says.
    const std::string panelWhat = PK::lookup("plasmashell")->what;
    const std::string panelLoss = PK::lookup("plasmashell")->loss;
    // Panels keep their own rows' wording, checked only loosely by the empty-string branches
    // below.
    for (const char* name : {"plasmashell", "gnome-panel", "xfce4-panel", "mate-panel", "lxpanel", "lxqt-panel"})
        cases.push_back({name, "/usr/bin/", "", ""});
    // Bars, trays and docks hold the tray icons (this program's among them) as the panels do.
    for (const char* name : {"tint2", "polybar", "waybar", "swaybar", "i3bar", "budgie-panel", "cosmic-panel",
                             "trayer", "stalonetray", "xfdesktop", "plank", "latte-dock"})
        cases.push_back({name, "/usr/bin/", panelWhat, panelLoss});
    // Service and message-bus managers under /usr/lib/systemd/ may use any wording for what they
    // are, but must say quitting logs you out.
    for (const char* name : {"systemd", "dbus-daemon", "dbus-broker"})
        cases.push_back({name, "/usr/lib/systemd/", "", logsOut});
    // ASSERT ends the test here if the case list and the session table differ in size, before any
    // per-name check runs.
    ASSERT_EQ(cases.size(), PK::sessionRows().size());

    std::set<std::string> listed;
    for (const auto& row : PK::sessionRows())
        listed.insert(row.name);
    for (const Case& c : cases) {
        EXPECT_TRUE(listed.contains(c.name)) << c.name;
        EXPECT_TRUE(PK::protectedNames().contains(c.name)) << c.name;
        // The user's own process, which the rules would otherwise call safe or caution.
        const ProcInfo p = proc(c.name, std::string(c.folder) + c.name);
        // Refused even though the uid matches the caller and the path is an ordinary one.
        EXPECT_FALSE(PK::mayQuit(p, caller)) << c.name; // no mark, no quit
        const ProcessExplanation e = explain(p);
        EXPECT_FALSE(e.canQuit) << c.name;
        // Risky and unquittable regardless of what the path rules would have given this process.
        EXPECT_EQ(e.safety, Safety::risky) << c.name;
        if (!c.what.empty()) {
            EXPECT_EQ(e.what, c.what) << c.name;
        } else {
            EXPECT_TRUE(e.what.ends_with(".")) << c.name;
            // Free wording must not fall back to the system-path sentence, which calls the process
            // a component.
            EXPECT_EQ(e.what.find("component"), std::string::npos) << c.name;
        }
        if (!c.loss.empty()) {
            EXPECT_EQ(e.loss, c.loss) << c.name;
        } else {
            EXPECT_TRUE(e.loss.ends_with(".")) << c.name;
            // Nor may the loss claim the system restarts it, which the system-path rule would say.
            EXPECT_EQ(e.loss.find("restarts it immediately"), std::string::npos) << c.name;
        }
    }
}

// Versioned spellings such as python3.11, node18 and clang-14 resolve to the same row as their
// program. A name that only starts with a known one (pythonista), a bare version number, or an
// unknown name with a number gets nullptr.
TEST(ProcessKnowledge, VersionedNamesReadAsTheirProgram)
{
    struct Case {
        const char* name;
        const char* what; // nullptr: no row (the path rules apply)
    };
    const Case cases[] = {
        {"python3.11", "A Python program."},
        {"python3.12.1", "A Python program."},
        {"python2.7", "A Python program."}, // "python2" has no row: "python" has
        {"node18", "A Node.js program — dev server, bundler, language server or CLI tool."},
        {"clang-14", "The C, C++ and Objective-C compiler, compiling a file right now."},
        {"java17", "A Java program — IDE, build tool (Gradle, Maven) or server."},
        {"python3", "A Python program."},
        {"pythonista", nullptr},
        {"3.11", nullptr},
        {"tool2", nullptr},
    };
    for (const Case& c : cases) {
        // lookup returns a pointer to the table row or nullptr, so the nullptr cases below stand
        // for "no row; the path rules apply".
        const PK::Known* found = PK::lookup(c.name);
        if (!c.what) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->what, c.what) << c.name;
    }
    // Debian's Python as the process list shows it.
    const ProcessExplanation e = explain(proc("python3.11", "/usr/bin/python3.11"));
    EXPECT_EQ(e.what, "A Python program.");
    EXPECT_EQ(e.loss, "The script stops.");
    EXPECT_EQ(e.safety, Safety::safe);
    EXPECT_TRUE(e.canQuit);
}

// Who-started-it text, first rule wins. A launch item beats a responsible app, which beats the
// parent rules. A responsible record that is the process itself is skipped. With ppid 0, or 1, the
// service manager is named unless the process is an app or on a system path. Otherwise the given
// parent record decides, and a shell parent reads as a typed command.
TEST(ProcessKnowledge, WhoFirstRuleWins)
{
    // Parent candidates get distinct pids 300, 301 and 302 so each expected text can be checked
    // for the right PID.
    const ProcInfo zsh = proc("zsh", "/bin/zsh", 501, 300);
    const ProcInfo vim = proc("vim", "/usr/bin/vim", 501, 301);
    ProcInfo named = proc("Foo", "/Applications/Foo.app/Contents/MacOS/Foo", 501, 302);
    // The who text names a record by its appName when set, so this one reads "Foo App" rather than
    // the process name Foo.
    named.appName = "Foo App";
    // Fields are label, plist path and scope. Scope decides boot versus login in the sentence, and
    // a plist under the caller's home is shown with "~".
    const LaunchItem daemon{"com.x.d", "/Library/LaunchDaemons/com.x.d.plist", "Launch Daemon"};
    const LaunchItem agent{"com.x.a", "/Users/me/Library/LaunchAgents/com.x.a.plist", "user Launch Agent"};
    // child's ppid is 300 (zsh), yet it is paired below with vim and the named app too. The text
    // comes from the record passed, not from looking up the ppid.
    ProcInfo child = proc("child", "/opt/child", 501, 77, 300);
    struct Case {
        const char* why;
        ProcInfo process;
        bool isApp;
        std::optional<ProcInfo> parent, responsible;
        std::optional<LaunchItem> launch;
        const char* who;
    };
    // Same /opt/x path with ppid 0, 1 and an unmatched 4242. The system record differs only in
    // lying under /System/Library.
    ProcInfo orphan = proc("x", "/opt/x", 501, 77, 0);
    ProcInfo system = proc("x", "/System/Library/x", 501, 77, 1);
    ProcInfo plain = proc("x", "/opt/x", 501, 77, 1);
    ProcInfo unknownParent = proc("x", "/opt/x", 501, 77, 4242);
    const Case cases[] = {
        {"launch daemon", plain, false, zsh, named, daemon,
         "launchd, from the Launch Daemon “com.x.d” (/Library/LaunchDaemons/com.x.d.plist). It starts automatically at "
         "boot."},
        {"user agent, file home-relative", plain, false, std::nullopt, std::nullopt, agent,
         "launchd, from the user Launch Agent “com.x.a” (~/Library/LaunchAgents/com.x.a.plist). It starts "
         "automatically at login."},
        {"responsible application by its name", plain, false, zsh, named, std::nullopt,
         "Spawned for Foo App (PID 302) — it counts toward that app."},
        {"responsible record is the process itself", plain, false, std::nullopt, plain, std::nullopt,
         "The service manager — an on-demand service, agent or login item."},
        {"parent 0", orphan, false, std::nullopt, std::nullopt, std::nullopt,
         "The service manager — an on-demand service, agent or login item."},
        {"parent 1, app", plain, true, std::nullopt, std::nullopt, std::nullopt,
         "You — opened as an app (Dock, Finder, Spotlight or a login item hands the launch to launchd)."},
        {"parent 1, system", system, false, std::nullopt, std::nullopt, std::nullopt,
         "The system — its service manager starts this system service on demand."},
        {"parent 1, other", plain, false, std::nullopt, std::nullopt, std::nullopt,
         "The service manager — an on-demand service, agent or login item."},
        {"typed in a terminal", child, false, zsh, std::nullopt, std::nullopt,
         "A command typed in a terminal (parent: zsh, PID 300)."},
        {"started by another program", child, false, vim, std::nullopt, std::nullopt, "vim (PID 301) started it."},
        {"started by an app", child, false, named, std::nullopt, std::nullopt, "Foo App (PID 302) started it."},
        {"parent unknown", unknownParent, false, std::nullopt, std::nullopt, std::nullopt, "Parent PID 4242."},
    };
    // isApp and the optional records vary per case; appName stays empty, so app names come only
    // from the records' appName field.
    for (const Case& c : cases)
        EXPECT_EQ(explain(c.process, c.isApp, std::nullopt, c.parent, c.responsible, c.launch).who, c.who) << c.why;
}

// Safety, quit permission and the start of the loss text. Processes of root or another user get an
// ownership prefix and are risky. Protected names, the tool's own pid or names, an unknown start
// time, pid 1 and kernel threads are risky and unquittable with no prefix. System paths, apps,
// renderers and web content are caution. Anything else is safe.
TEST(ProcessKnowledge, SafetyAndQuitting)
{
    ProcInfo kernelThread = proc("kworker/0:1", "kworker/0:1", 501);
    // A kernel thread is recognised by this flag; its path is just its name, which no path rule
    // matches.
    kernelThread.kernelThread = true;
    ProcInfo unknownIdentity = proc("x", "/srv/x", 501, 78);
    // A zero start time leaves the identity unknown, which makes the process risky and unquittable
    // even for the caller's own uid.
    unknownIdentity.startTime = 0;
    struct Case {
        const char* why;
        ProcInfo process;
        bool isApp;
        Safety safety;
        bool canQuit;
        const char* lossPrefix;
    };
    const Case cases[] = {
        {"root's process, even a known one", proc("launchd", "/sbin/launchd", 0), false, Safety::risky, false,
         "Owned by the system (root) — can't be quit from here. Can't be quit."},
        {"another user's", proc("x", "/srv/x", 502), false, Safety::risky, false,
         "Owned by another user — can't be quit from here. Whatever it is doing stops."},
        {"Dock is protected", proc("Dock", "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock"), false,
         Safety::risky, false, "Restarts automatically after a blink."},
        {"Finder is not", proc("Finder", "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"), false,
         Safety::caution, true, "Restarts automatically; open Finder windows close."},
        {"this application", proc("tarnwick", "/opt/tarnwick", 501, 4000), false, Safety::risky, false, ""},
        {"this application's name is protected", proc("Tarnwick", "/opt/Tarnwick", 501, 4001), false, Safety::risky,
         false, ""},
        {"this application's executable name is protected", proc("tarnwick", "/usr/bin/tarnwick", 501, 4002), false,
         Safety::risky, false, ""},
        {"identity unknown", unknownIdentity, false, Safety::risky, false, ""},
        {"pid 1", proc("init", "/opt/init", 501, 1, 0), false, Safety::risky, false, ""},
        {"kernel thread", kernelThread, false, Safety::risky, false, ""},
        {"Homebrew under /usr/local is not a system path", proc("redis", "/usr/local/bin/redis"), false, Safety::safe,
         true, ""},
        {"system path", proc("x", "/usr/sbin/x"), false, Safety::caution, true, ""},
        {"a packaged program is not a system one", proc("python3", "/usr/bin/python3"), false, Safety::safe, true, ""},
        {"app", proc("Bar", "/Applications/Bar.app/Contents/MacOS/Bar"), true, Safety::caution, true, ""},
        {"renderer", proc("X Helper (Renderer)", "/opt/x"), false, Safety::caution, true, ""},
        {"web content", proc("com.apple.WebKit.WebContent", "/opt/x"), false, Safety::caution, true, ""},
        {"ordinary", proc("x", "/srv/x"), false, Safety::safe, true, "Whatever it is doing stops."},
    };
    // An empty lossPrefix matches any loss, so those cases check only safety and canQuit.
    for (const Case& c : cases) {
        const auto e = explain(c.process, c.isApp);
        EXPECT_EQ(e.safety, c.safety) << c.why;
        EXPECT_EQ(e.canQuit, c.canQuit) << c.why;
        EXPECT_TRUE(e.loss.starts_with(c.lossPrefix)) << c.why << ": " << e.loss;
    }
    // Running as root doesn't make root's processes quittable.
    const PK::Caller root{0, 4000, "/root"};
    const auto e = PK::explain(proc("x", "/srv/x", 0), std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, root);
    EXPECT_FALSE(e.canQuit);
    EXPECT_EQ(e.loss, "Owned by the system (root) — can't be quit from here. Whatever it is doing stops.");
    EXPECT_FALSE(PK::mayQuit(proc("x", "/srv/x", 0), root));

    // The demo's samples belong to the caller and stay quittable, root or not.
    for (const uint32_t uid : {0u, 501u}) {
        const PK::Caller samples{uid, 4000, "/root", true};
        ProcInfo sample = proc("Xcode", "/Applications/Xcode.app/Contents/MacOS/Xcode", uid, 701);
        // Without the samples flag, a zero start time would make this identity unknown and refuse
        // the quit.
        sample.startTime = 0;
        const auto s = PK::explain(sample, std::nullopt, std::nullopt, false, "Xcode", std::nullopt, samples);
        EXPECT_TRUE(s.canQuit) << uid;
        EXPECT_EQ(s.loss, "Unsaved code changes may be lost; running builds stop.") << uid;
        EXPECT_TRUE(PK::mayQuit(sample, samples)) << uid;
        EXPECT_FALSE(PK::mayQuit(proc("Tarnwick", "/x", uid, 702), samples)) << uid;
        EXPECT_FALSE(PK::mayQuit(proc("x", "/x", uid, 4000), samples)) << uid;
        EXPECT_FALSE(PK::mayQuit(proc("x", "/x", uid + 1, 703), samples)) << uid;
    }
}

// Only paths inside the listed system folders count. /usr/sbin alone is not inside it; /usr/bin,
// /bin, /usr/local and /usr/lib outside systemd are not system folders; an empty path is false.
TEST(ProcessKnowledge, SystemPaths)
{
    struct Case { const char* path; bool system; };
    const Case cases[] = {
        {"/usr/sbin/x", true},          {"/sbin/agetty", true},           {"/usr/libexec/x", true},
        {"/usr/lib/systemd/systemd", true}, {"/lib/systemd/systemd-journald", true}, {"/System/Library/x", true},
        {"/Library/Apple/x", true},     {"/usr/bin/python3", false},      {"/usr/lib/firefox-esr/firefox-esr", false},
        {"/usr/local/bin/x", false},    {"/usr/sbin", false},             {"/bin/bash", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PK::isSystemPath(c.path), c.system) << c.path;
}

TEST(ProcessKnowledge, LoadsLaunchItemsInFolderOrder)
{
    // TempDir supplies a scratch folder; each file below covers one way a launch item is accepted,
    // renamed or dropped.
    TempDir dir;
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    };
    // Program gives the executable path, which becomes the map key.
    writeFile(dir / "user/a.plist", plist("<key>Label</key><string>com.a</string><key>Program</key><string>/bin/a</string>"));
    // With no Program key, the first ProgramArguments string is the executable.
    writeFile(dir / "user/args.plist",
              plist("<key>Label</key><string>com.args</string><key>ProgramArguments</key>"
                    "<array><string>/bin/args</string><string>--flag</string></array>"));
    // A Label that is not a string falls back to the file name, which the assertion on /bin/n
    // checks.
    writeFile(dir / "user/nolabel.plist", plist("<key>Label</key><integer>3</integer><key>Program</key><string>/bin/n</string>"));
    // No Program and no arguments, so nothing to key the item on: dropped.
    writeFile(dir / "user/noprogram.plist", plist("<key>Label</key><string>com.none</string>"));
    // An empty or non-string argument array gives no executable, so both files are dropped.
    writeFile(dir / "user/emptyargs.plist", plist("<key>ProgramArguments</key><array/>"));
    writeFile(dir / "user/mixedargs.plist", plist("<key>ProgramArguments</key><array><integer>1</integer></array>"));
    // Unparseable content is skipped without stopping the other files.
    writeFile(dir / "user/broken.plist", "not a property list");
    // Only .plist files are read; this valid body under .txt adds nothing.
    writeFile(dir / "user/other.txt", plist("<key>Program</key><string>/bin/txt</string>"));
    // Names /bin/s, as does the daemon file below, to test which entry survives.
    writeFile(dir / "user/shared.plist", plist("<key>Label</key><string>agent</string><key>Program</key><string>/bin/s</string>"));
    // The load must return without waiting on this pipe, and it adds no item.
    ASSERT_EQ(::mkfifo((dir / "user/fifo.plist").c_str(), 0600), 0); // would block a plain read
    writeFile(dir / "daemons/shared.plist", plist("<key>Label</key><string>daemon</string><key>Program</key><string>/bin/s</string>"));

    // A missing folder in the list is skipped rather than failing the whole load.
    const auto items = PK::loadLaunchItems({{dir / "user", "user Launch Agent"},
                                            {dir / "missing", "Launch Agent"},
                                            {dir / "daemons", "Launch Daemon"}});
    // Exactly four survive: a, args, n and the shared /bin/s; every other file was dropped.
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(items.at("/bin/a"), (LaunchItem{"com.a", dir / "user/a.plist", "user Launch Agent"}));
    EXPECT_EQ(items.at("/bin/args").label, "com.args");
    EXPECT_EQ(items.at("/bin/n").label, "nolabel.plist");
    // Both shared.plist files name /bin/s. The daemons folder comes later in the list, so its
    // entry replaces the user agent's.
    EXPECT_EQ(items.at("/bin/s"), (LaunchItem{"daemon", dir / "daemons/shared.plist", "Launch Daemon"}));

    // The Mac folders come first; the Linux ones follow (LinuxLaunchItems).
    const auto folders = PK::launchFolders("/Users/me");
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0].path, "/Users/me/Library/LaunchAgents");
    EXPECT_EQ(folders[0].scope, "user Launch Agent");
    EXPECT_EQ(folders[1].path, "/Library/LaunchAgents");
    EXPECT_EQ(folders[1].scope, "Launch Agent");
    EXPECT_EQ(folders[2].path, "/Library/LaunchDaemons");
    EXPECT_EQ(folders[2].scope, "Launch Daemon");
}

// Programs the running desktop names for its session are protected whatever
// they are called, with the texts of their role; only the very process the
// desktop named (a pid reused by another program is not).
TEST(ProcessKnowledge, ProgramsTheDesktopNamesAreProtected)
{
    using tarnwick::platform::SessionRole;
    // Role texts are read from table rows. Display servers and window managers should read like
    // the WindowServer row, tray hosts like the tint2 row.
    const std::string windowServerWhat = PK::lookup("WindowServer")->what;
    const std::string windowServerLoss = PK::lookup("WindowServer")->loss;
    const std::string panelWhat = PK::lookup("tint2")->what;
    const std::string panelLoss = PK::lookup("tint2")->loss;
    struct Case {
        SessionRole role;
        const char* name; // none of them in the tables
        std::string what;
        std::string loss;
    };
    // None of these names is in a table, and a tray host named python3 would otherwise read as a
    // plain Python program, so only the role can make them protected.
    const Case cases[] = {
        {SessionRole::displayServer, "Xmyserver", windowServerWhat, windowServerLoss},
        {SessionRole::windowManager, "mywm", windowServerWhat, windowServerLoss},
        {SessionRole::trayHost, "python3", panelWhat, panelLoss},
        {SessionRole::notificationServer, "dunst", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcInfo p = proc(c.name, std::string("/usr/bin/") + c.name, 501, 300);
        PK::Caller desktop = caller;
        // Each session entry holds pid, start time and role; a process matches only when both pid
        // and start time agree.
        desktop.session = {{p.pid, p.startTime, c.role}};
        // With the plain caller, with no session entries, the same process is quittable.
        EXPECT_TRUE(PK::mayQuit(p, caller)) << "an ordinary program, but for its role";
        EXPECT_FALSE(PK::mayQuit(p, desktop));
        const ProcessExplanation e = PK::explain(p, {}, {}, false, {}, {}, desktop);
        EXPECT_FALSE(e.canQuit);
        EXPECT_EQ(e.safety, Safety::risky);
        EXPECT_EQ(PK::sessionRole(p, desktop), c.role);
        if (!c.what.empty()) {
            EXPECT_EQ(e.what, c.what);
            EXPECT_EQ(e.loss, c.loss);
        } else {
            // The notification server borrows no row; its text comes from roleTexts for that role.
            EXPECT_EQ(e.what, PK::roleTexts(c.role).what);
            EXPECT_NE(e.what.find("notifications"), std::string::npos);
            EXPECT_TRUE(e.loss.ends_with("."));
        }
        // Another process that got the pid later is not the one the desktop named.
        ProcInfo later = p;
        // One tick of start time models the same pid reused by another program: no role is found
        // and quitting is allowed again.
        later.startTime += 1;
        EXPECT_TRUE(PK::mayQuit(later, desktop));
        EXPECT_FALSE(PK::sessionRole(later, desktop));
    }
}
