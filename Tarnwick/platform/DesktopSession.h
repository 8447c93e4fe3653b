#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::platform {

// What a program does for the running desktop session, as the desktop itself
// says: no list of names covers every desktop.
enum class SessionRole {
    displayServer,      // the peer of the X or Wayland socket this program is connected to
    windowManager,      // _NET_WM_PID of the window that _NET_SUPPORTING_WM_CHECK names
    trayHost,           // owner of _NET_SYSTEM_TRAY_S<n>, or of the StatusNotifierWatcher's bus name
    notificationServer, // owner of org.freedesktop.Notifications on the session bus
};

// One program the desktop names, by its identity (pid and start time).
struct SessionProgram {
    int32_t pid = 0;
    uint64_t startTime = 0;
    SessionRole role = SessionRole::displayServer;
    friend bool operator==(const SessionProgram&, const SessionProgram&) = default;
};
using SessionPrograms = std::vector<SessionProgram>;

// Where the desktop is; an empty field: none of that kind.
struct DesktopPlaces {
    std::string display;       // an X display name (":0")
    std::string waylandSocket; // the Wayland socket's path
    std::string busAddress;    // the session bus's address
    std::string procRoot = "/proc";
    // DISPLAY; WAYLAND_DISPLAY (under XDG_RUNTIME_DIR unless absolute); DBUS_SESSION_BUS_ADDRESS.
    static DesktopPlaces fromEnvironment();
    bool empty() const { return display.empty() && waylandSocket.empty() && busAddress.empty(); }
};

// Looks the session's programs up once, blocking: each X or bus request waits
// at most a few seconds. Nothing for a desktop that is absent.
SessionPrograms readSessionPrograms(const DesktopPlaces& places);

// Watches the desktop of `places` on a thread of its own: looks its programs
// up at start and again whenever the window manager, the tray's owner or the
// owner of one of the bus names changes, and hands every answer that differs
// from the one before to `changed`, on that thread. An X server or bus that is
// slow, stopped or absent holds up only that thread; the destructor stops it
// (closing the X connection ends a request a stopped server never answers).
class DesktopSessionWatcher {
public:
    DesktopSessionWatcher(DesktopPlaces places, std::function<void(SessionPrograms)> changed);
    ~DesktopSessionWatcher();
    DesktopSessionWatcher(const DesktopSessionWatcher&) = delete;
    DesktopSessionWatcher& operator=(const DesktopSessionWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwick::platform
