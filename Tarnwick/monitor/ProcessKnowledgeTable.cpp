// The well-known programs, one row each: what each is and what quitting it loses.
#include "Tarnwick/monitor/ProcessKnowledge.h"

#include <array>

namespace tarnwick::monitor::ProcessKnowledge {

namespace {

// The length is fixed at 59 and the list fills it exactly, so adding a row means raising the count
// too. known() maps the rows by exact process name, and a repeated name keeps its first row only.
// A name must match the reported process name in full, spaces and bracketed endings included.
// lookup also reaches a row from a versioned name, as "python3.11" reaches "python3". The session
// texts below read the rows at indexes 2 and 3 by position.
constexpr std::array<KnownRow, 59> rows{{
    {"kernel_task",
     "The macOS kernel. Its memory includes file caches and, when hot, it also throttles the CPU to cool the Mac.",
     "Can't be quit."},
    {"launchd",
     "The first process; it starts and supervises every other process and service.",
     "Can't be quit."},
    {"WindowServer",
     "Draws everything on screen and composites all windows. Grows with displays, windows and transparency.",
     "Quitting logs you out instantly."},
    {"loginwindow",
     "Manages your login session.",
     "Quitting logs you out."},
    {"Dock",
     "The Dock, Launchpad, Mission Control and desktop spaces.",
     "Restarts automatically after a blink."},
    {"Finder",
     "The Finder file browser and desktop icons.",
     "Restarts automatically; open Finder windows close."},
    {"SystemUIServer",
     "Draws the right side of the menu bar and its status menus.",
     "Restarts automatically; menu-bar icons blink."},
    {"ControlCenter",
     "Control Center and the menu-bar items for Wi-Fi, sound, battery and Focus.",
     "Restarts automatically after a blink."},
    {"mds",
     "Spotlight's metadata server — coordinates indexing.",
     "Restarts automatically; indexing continues later."},
    {"mds_stores",
     "Spotlight's index store — writes what the indexers find to disk.",
     "Restarts automatically; indexing continues later."},
    {"mdworker_shared",
     "A Spotlight indexer reading the contents of new or changed files.",
     "Restarts automatically; indexing continues later."},
    {"photoanalysisd",
     "Analyses your photo library for faces, scenes and memories while the Mac is idle.",
     "Analysis pauses and resumes later."},
    {"photolibraryd",
     "Serves your Photos library to Photos and other apps.",
     "Photos and the photo pickers pause until it restarts."},
    {"cloudd",
     "iCloud sync engine.",
     "Syncing pauses until it restarts."},
    {"bird",
     "iCloud Drive's sync engine — uploads and downloads your files.",
     "iCloud Drive syncing pauses until it restarts."},
    {"fileproviderd",
     "Connects cloud storage (iCloud Drive, Dropbox, Google Drive…) to the Finder.",
     "Cloud folders pause syncing until it restarts."},
    {"backupd",
     "Time Machine's backup engine.",
     "The backup running now stops; the next one starts on schedule."},
    {"softwareupdated",
     "Checks for and downloads macOS updates.",
     "A running update download stops and resumes later."},
    {"coreaudiod",
     "The system's sound server — every app's audio goes through it.",
     "Sound cuts out for a moment while it restarts."},
    {"trustd",
     "Checks certificates and code signatures for every secure connection.",
     "Restarts automatically; connections pause a moment."},
    {"syspolicyd",
     "Gatekeeper — checks that apps you open are signed and safe.",
     "Restarts automatically; opening new apps pauses a moment."},
    {"XprotectService",
     "XProtect, macOS's built-in malware scanner.",
     "Restarts automatically; the scan runs again later."},
    {"corespotlightd",
     "Indexes content that apps hand to Spotlight (mail, notes, messages).",
     "Restarts automatically; indexing continues later."},
    {"suggestd",
     "Finds contacts, events and suggestions in your mail and messages.",
     "Restarts automatically; suggestions pause a moment."},
    {"nsurlsessiond",
     "Runs background downloads and uploads for apps and the system.",
     "Background transfers pause and retry later."},
    {"com.apple.WebKit.WebContent",
     "One web page/tab rendered by WebKit (Safari, Mail, or an app's web view).",
     "That tab or web view shows 'page reloaded' or goes blank."},
    {"com.apple.WebKit.GPU",
     "WebKit's graphics process — draws web pages with the GPU for Safari and web views.",
     "Web pages flicker or go blank while it restarts."},
    {"com.apple.WebKit.Networking",
     "WebKit's network process — loads web content for Safari and web views.",
     "Pages stop loading for a moment while it restarts."},
    {"Safari",
     "Apple's web browser.",
     "Open tabs close (restored on next launch if enabled)."},
    {"Google Chrome",
     "Google's web browser.",
     "Open tabs close (restored on next launch if enabled)."},
    {"Xcode",
     "Apple's IDE.",
     "Unsaved code changes may be lost; running builds stop."},
    {"SourceKitService",
     "Xcode's code-completion and syntax-highlighting engine. Notorious for using lots of RAM on big projects.",
     "Xcode restarts it; autocomplete pauses a moment."},
    {"sourcekit-lsp",
     "The Swift language server that editors use for completion and errors.",
     "The editor restarts it; completion pauses a moment."},
    {"swift-frontend",
     "The Swift compiler, compiling a file right now.",
     "The current build fails."},
    {"clang",
     "The C, C++ and Objective-C compiler, compiling a file right now.",
     "The current build fails."},
    {"XCBBuildService",
     "Xcode's build system — plans and runs every build.",
     "The current build stops; Xcode restarts it for the next build."},
    {"Simulator",
     "The iOS Simulator app that shows booted simulated devices.",
     "Simulator windows close; booted devices keep running."},
    {"launchd_sim",
     "The launchd of a booted iOS simulator — memory includes the whole simulated device.",
     "That simulator shuts down."},
    {"node",
     "A Node.js program — dev server, bundler, language server or CLI tool.",
     "Whatever script it's running stops (dev server, watcher, build)."},
    {"python3",
     "A Python program.",
     "The script stops."},
    {"python",
     "A Python program.",
     "The script stops."},
    {"java",
     "A Java program — IDE, build tool (Gradle, Maven) or server.",
     "The program stops; unsaved work in it may be lost."},
    {"com.docker.backend",
     "Docker Desktop's engine — runs your containers and their VM.",
     "All running containers stop."},
    {"com.apple.Virtualization.VirtualMachine",
     "A virtual machine (Docker, UTM, Parallels, Xcode Cloud…) — its RAM is the guest's memory.",
     "The VM shuts down hard; unsaved data inside is lost."},
    {"qemu-system-aarch64",
     "A QEMU virtual machine — its RAM is the guest's memory.",
     "The VM shuts down hard; unsaved data inside is lost."},
    {"ollama",
     "Ollama local-AI server; holds loaded models in RAM.",
     "Models unload; restarts on next request."},
    {"Electron",
     "An app built with Electron (a bundled Chromium browser).",
     "The app closes; unsaved work in it may be lost."},
    {"Code Helper (Renderer)",
     "A VS Code window or extension host.",
     "That VS Code window reloads."},
    {"Slack",
     "Slack desktop app.",
     "Slack closes; nothing is lost."},
    {"Discord",
     "Discord desktop app.",
     "Discord closes; nothing is lost."},
    {"Spotify",
     "Spotify music app.",
     "Playback stops; nothing is lost."},
    {"zoom.us",
     "Zoom video meetings.",
     "You leave any meeting in progress."},
    {"Mail",
     "Apple Mail.",
     "Mail closes; unsent drafts are saved."},
    {"Messages",
     "Apple Messages.",
     "Messages closes; new messages still arrive on your other devices."},
    {"Photos",
     "Apple Photos.",
     "Photos closes; edits in progress may be lost."},
    {"Music",
     "Apple Music app.",
     "Playback stops."},
    {"Notes",
     "Apple Notes.",
     "Notes closes; your notes are saved."},
    {"Terminal",
     "Apple Terminal.",
     "All shells and the commands running in them stop."},
    {"iTerm2",
     "iTerm2 terminal.",
     "All shells and the commands running in them stop."},
}};

// The programs that make up the user's desktop session on Linux, the
// counterparts of the Mac's window server, login window and Dock. Texts of a
// kind are shared: a display server or shell, like the window server, takes
// the screen and every window on it along; a session manager, like the login
// window, the login session.
constexpr const char* windowServerWhat = rows[2].what;
// The session texts are taken by position from the "WindowServer" and "loginwindow" rows. Moving
// either row changes the texts of every session row that shares them. They point at the same
// string literals as those rows, so they live as long as the program.
constexpr const char* windowServerLoss = rows[2].loss;
// The login window's texts serve both the session managers and the programs that start the
// session.
constexpr const char* loginWindowWhat = rows[3].what;
constexpr const char* loginWindowLoss = rows[3].loss;
// Shared by panels, bars, trays and docks, and by the tray-host role in roleTexts.
constexpr const char* panelWhat = "Your desktop's panel — the task bar, app menu, clock and status icons.";
// Not every desktop starts its panel again: a bar started from a session
// script stays gone, and every tray icon with it.
constexpr const char* panelLoss = "The panel and its tray icons vanish until something starts it again.";

// Shared by both bus daemons. No row of the well-known table uses it.
constexpr const char* busWhat = "The message bus that apps and the desktop's services talk to each other through.";
// The same words as the login window's loss; the bus daemons and the user's service manager use
// it.
constexpr const char* logsOut = "Quitting logs you out.";

// Holds 73 rows of four kinds: 37 display servers, compositors and window managers with the
// window-server texts; 15 session managers and session starters with the login-window texts; 18
// panels, bars, trays and docks with the panel texts; and the service manager and bus daemons
// last. Every name here joins protectedNames, so none is offered for quitting, whatever texts it
// carries. These rows are searched only after the well-known table.
constexpr std::array<KnownRow, 73> sessionRowTable{{
    {"Xorg", windowServerWhat, windowServerLoss},
    {"Xwayland", windowServerWhat, windowServerLoss},
    {"Xvfb", windowServerWhat, windowServerLoss},
    {"Xvnc", windowServerWhat, windowServerLoss},
    {"gnome-shell", windowServerWhat, windowServerLoss},
    {"kwin_wayland", windowServerWhat, windowServerLoss},
    {"kwin_x11", windowServerWhat, windowServerLoss},
    {"mutter", windowServerWhat, windowServerLoss},
    {"sway", windowServerWhat, windowServerLoss},
    {"weston", windowServerWhat, windowServerLoss},
    {"Hyprland", windowServerWhat, windowServerLoss},
    {"labwc", windowServerWhat, windowServerLoss},
    {"wayfire", windowServerWhat, windowServerLoss},
    {"xfwm4", windowServerWhat, windowServerLoss},
    {"openbox", windowServerWhat, windowServerLoss},
    {"marco", windowServerWhat, windowServerLoss},
    {"muffin", windowServerWhat, windowServerLoss},
    {"cinnamon", windowServerWhat, windowServerLoss},
    // The window managers of other desktops: every window goes with them.
    {"i3", windowServerWhat, windowServerLoss},
    {"awesome", windowServerWhat, windowServerLoss},
    {"xmonad", windowServerWhat, windowServerLoss},
    {"bspwm", windowServerWhat, windowServerLoss},
    {"dwm", windowServerWhat, windowServerLoss},
    {"fluxbox", windowServerWhat, windowServerLoss},
    {"icewm", windowServerWhat, windowServerLoss},
    {"jwm", windowServerWhat, windowServerLoss},
    {"herbstluftwm", windowServerWhat, windowServerLoss},
    {"qtile", windowServerWhat, windowServerLoss},
    {"spectrwm", windowServerWhat, windowServerLoss},
    {"enlightenment", windowServerWhat, windowServerLoss},
    {"metacity", windowServerWhat, windowServerLoss},
    {"compiz", windowServerWhat, windowServerLoss},
    {"niri", windowServerWhat, windowServerLoss},
    {"river", windowServerWhat, windowServerLoss},
    {"cosmic-comp", windowServerWhat, windowServerLoss},
    {"gamescope", windowServerWhat, windowServerLoss},
    {"cage", windowServerWhat, windowServerLoss},
    {"gnome-session-binary", loginWindowWhat, loginWindowLoss},
    {"ksmserver", loginWindowWhat, loginWindowLoss},
    {"xfce4-session", loginWindowWhat, loginWindowLoss},
    {"lxsession", loginWindowWhat, loginWindowLoss},
    {"lxqt-session", loginWindowWhat, loginWindowLoss},
    {"mate-session", loginWindowWhat, loginWindowLoss},
    {"cinnamon-session", loginWindowWhat, loginWindowLoss},
    // What starts the session: nothing starts it again, so quitting it ends
    // the session, as quitting the login window does.
    {"xinit", loginWindowWhat, loginWindowLoss},
    {"startx", loginWindowWhat, loginWindowLoss},
    {"gdm-x-session", loginWindowWhat, loginWindowLoss},
    {"gdm-wayland-session", loginWindowWhat, loginWindowLoss},
    {"sddm-helper", loginWindowWhat, loginWindowLoss},
    {"startplasma-x11", loginWindowWhat, loginWindowLoss},
    {"startplasma-wayland", loginWindowWhat, loginWindowLoss},
    {"dbus-broker-launch", loginWindowWhat, loginWindowLoss},
    {"plasmashell", panelWhat, panelLoss},
    {"gnome-panel", panelWhat, panelLoss},
    {"xfce4-panel", panelWhat, panelLoss},
    {"mate-panel", panelWhat, panelLoss},
    {"lxpanel", panelWhat, panelLoss},
    {"lxqt-panel", panelWhat, panelLoss},
    // Bars, trays and docks: they hold the tray icons, this program's too.
    {"tint2", panelWhat, panelLoss},
    {"polybar", panelWhat, panelLoss},
    {"waybar", panelWhat, panelLoss},
    {"swaybar", panelWhat, panelLoss},
    {"i3bar", panelWhat, panelLoss},
    {"budgie-panel", panelWhat, panelLoss},
    {"cosmic-panel", panelWhat, panelLoss},
    {"trayer", panelWhat, panelLoss},
    {"stalonetray", panelWhat, panelLoss},
    {"xfdesktop", panelWhat, panelLoss},
    {"plank", panelWhat, panelLoss},
    {"latte-dock", panelWhat, panelLoss},
    {"systemd",
     "The service manager; your own instance starts and supervises the services of your session.",
     logsOut},
    {"dbus-daemon", busWhat, logsOut},
    {"dbus-broker", busWhat, logsOut},
}};

} // namespace

// The span views the static array, so it stays valid for the program's life. known() builds its
// map from it.
std::span<const KnownRow> knownRows()
{
    return rows;
}

// Read by sessionKnown for texts and by protectedNames for the protected set, so a row added here
// is both described and protected.
std::span<const KnownRow> sessionRows()
{
    return sessionRowTable;
}

// Picks texts by the role the desktop reports, not by name; whatAndLoss asks for them before any
// name table. Each Known is a function-local static built once, so the returned reference stays
// valid.
const Known& roleTexts(platform::SessionRole role)
{
    // Built from the same pointers as the session table's window-server rows, so a display server
    // or window manager found by role reads exactly like one found by name.
    static const Known windowServer{windowServerWhat, windowServerLoss};
    static const Known panel{panelWhat, panelLoss};
    // These texts exist only here. A notification server the desktop doesn't report under this
    // role falls back to the name lookups, which have no row for it.
    static const Known notifications{
        "Shows the desktop's notifications — the messages apps and the system post.",
        "Notifications stop appearing until something starts it again."};
    // Display server and window manager fall through to the window-server texts. So does any value
    // outside the listed roles, including a role added to SessionRole without a case here.
    switch (role) {
    // A tray host shares the panels' texts, since the panel rows are the programs that hold the
    // tray icons.
    case platform::SessionRole::trayHost:
        return panel;
    case platform::SessionRole::notificationServer:
        return notifications;
    case platform::SessionRole::displayServer:
    case platform::SessionRole::windowManager:
        break;
    }
    return windowServer;
}

} // namespace tarnwick::monitor::ProcessKnowledge
