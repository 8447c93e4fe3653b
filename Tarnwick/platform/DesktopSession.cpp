/*
 * Finds the processes that make up the desktop session, and records each with its pid, start time
 * and role. readSessionPrograms does one pass: it takes the peer of the Wayland socket, asks the X
 * server through root-window properties, selection ownership and the resource extension, and asks
 * the session bus who owns known names. DesktopSessionWatcher runs the same reads on its own
 * low-priority thread. It rereads the X part when X events say the window manager or tray changed,
 * and the bus part when a watched name changes owner. It calls back only when the combined list
 * differs from the last one sent.
 */
#include "Tarnwick/platform/DesktopSession.h"

#include "Tarnwick/platform/Processes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {

// A bus that doesn't answer within this delays only the watcher's thread.
constexpr int busTimeoutMs = 2000;

struct BusName {
    const char* name;
    SessionRole role;
};
// Two names map to trayHost, so a process owning both is listed twice.
constexpr BusName busNames[] = {
    {"org.freedesktop.Notifications", SessionRole::notificationServer},
    {"org.kde.StatusNotifierWatcher", SessionRole::trayHost},
    {"org.freedesktop.StatusNotifierWatcher", SessionRole::trayHost},
};

void add(SessionPrograms& out, int64_t pid, SessionRole role, const std::string& procRoot)
{
    // Pids 0 and 1 are ignored, as are negative values and values beyond int32; so is a process
    // whose stat can't be read.
    if (pid <= 1 || pid > INT32_MAX)
        return;
    // The start time pins the process: a pid that ends and is reused by
    // another program protects nothing.
    const auto stat = Processes(procRoot).stat(static_cast<int32_t>(pid));
    if (!stat)
        return;
    out.push_back({static_cast<int32_t>(pid), stat->startTime, role});
}

// The process at the other end of a local socket; 0 when unknown (a TCP connection).
int32_t peerPid(int fd)
{
    // SO_PEERCRED gives the pid of the process at the other end of a Unix socket; failure gives 0,
    // which add ignores.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return 0;
    return credentials.pid;
}

void readWayland(const std::string& path, const std::string& procRoot, SessionPrograms& out)
{
    sockaddr_un address{};
    // The path must fit in sun_path with room to spare, so the zeroed address keeps a terminating
    // zero.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // A local connect completes at once or fails; it never waits for the compositor.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        add(out, peerPid(fd), SessionRole::displayServer, procRoot);
    ::close(fd);
}

void readBus(const QDBusConnection& bus, const std::string& procRoot, SessionPrograms& out)
{
    if (!bus.isConnected())
        return;
    for (const BusName& name : busNames) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        call << QString::fromLatin1(name.name);
        // Blocks up to busTimeoutMs for each name, so three unanswered names take up to six
        // seconds.
        const QDBusMessage reply = bus.call(call, QDBus::Block, busTimeoutMs);
        // An error reply, such as for a name nobody owns, adds nothing.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            add(out, reply.arguments().constFirst().toLongLong(), name.role, procRoot);
    }
}

QString uniqueConnectionName()
{
    // The counter keeps every connection name distinct across passes and threads, since Qt shares
    // connections of the same name.
    static std::atomic<int> next{0};
    return QStringLiteral("tarnwick-desktop-%1").arg(next++);
}

// One connection to an X display: the display server's pid, the window
// manager's and the tray host's, and the events that say one of them changed.
class XSession {
public:
    explicit XSession(const std::string& display)
    {
        int screenNumber = 0;
        // xcb_connect returns an object even on failure, so its error is checked first.
        // screenNumber receives the screen the display string names.
        connection_ = xcb_connect(display.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // Steps to that screen; a number beyond the list leaves the session not ready.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        root_ = screens.data->root;
        // The tray selection is per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
        const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
        const char* names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_WM_PID", "MANAGER", tray.c_str()};
        xcb_intern_atom_cookie_t cookies[4];
        // All four requests go out before any reply is awaited, so the round trips overlap. A
        // failed reply leaves that atom XCB_ATOM_NONE, which cardinal treats as absent.
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&wmCheck_, &wmPid_, &manager_, &tray_};
        for (int i = 0; i < 4; ++i)
            if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr)) {
                *atoms[i] = reply->atom;
                std::free(reply);
            }
        // A new window manager sets the root's check property; a new tray
        // announces itself to the root with a MANAGER message.
        watch(root_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        ready_ = true;
    }
    ~XSession() { xcb_disconnect(connection_); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Also turns false once the connection breaks, which is how the watcher learns the server went
    // away.
    bool ready() const { return ready_ && !xcb_connection_has_error(connection_); }
    int fd() const { return xcb_get_file_descriptor(connection_); }

    void read(const std::string& procRoot, SessionPrograms& out)
    {
        if (!ready())
            return;
        // For a local display the socket's peer is the display server; otherwise peerPid gives 0
        // and nothing is added.
        add(out, peerPid(fd()), SessionRole::displayServer, procRoot);
        // The check window names itself too; a stale root property may name
        // a window that is gone or reused.
        if (const auto check = cardinal(root_, wmCheck_, XCB_ATOM_WINDOW);
            check && cardinal(*check, wmCheck_, XCB_ATOM_WINDOW) == check) {
            // Watching the check window's structure makes its destruction send a DestroyNotify,
            // which changed counts.
            watch(*check, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            if (const auto pid = pidOf(*check))
                add(out, *pid, SessionRole::windowManager, procRoot);
        }
        if (tray_ != XCB_ATOM_NONE) {
            xcb_window_t owner = XCB_WINDOW_NONE;
            // Owner of this screen's tray selection; with no owner, no tray host is added.
            if (auto* reply = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, tray_),
                                                            nullptr)) {
                owner = reply->owner;
                std::free(reply);
            }
            if (owner != XCB_WINDOW_NONE) {
                watch(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
                if (const auto pid = pidOf(owner))
                    add(out, *pid, SessionRole::trayHost, procRoot);
            }
        }
    }

    // Reads every event that has arrived; whether one says that the window
    // manager or the tray may have changed.
    bool changed()
    {
        bool relevant = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client, such as a MANAGER message; masking
            // it lets those match too.
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY:
                relevant |= reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == wmCheck_;
                break;
            case XCB_CLIENT_MESSAGE:
                relevant |= reinterpret_cast<xcb_client_message_event_t*>(event)->type == manager_;
                break;
            case XCB_DESTROY_NOTIFY: // a watched check window or tray owner went
                relevant = true;
                break;
            default:
                break;
            }
            // Events are heap-allocated and belong to the caller.
            std::free(event);
        }
        return relevant;
    }

private:
    void watch(xcb_window_t window, uint32_t mask)
    {
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    // The process behind `window`: its _NET_WM_PID, else the pid of the
    // client that made it, as the server's resource extension tells. A tray's
    // selection window often carries no _NET_WM_PID (tint2's doesn't).
    std::optional<uint32_t> pidOf(xcb_window_t window)
    {
        if (const auto pid = cardinal(window, wmPid_, XCB_ATOM_CARDINAL))
            return pid;
        // Asks the resource extension for the local pid of the client that created the window; the
        // first id carrying at least one value wins.
        xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* reply =
            xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr);
        std::optional<uint32_t> pid;
        if (reply) {
            for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem; xcb_res_client_id_value_next(&ids))
                if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                    && xcb_res_client_id_value_value_length(ids.data) >= 1) {
                    pid = *xcb_res_client_id_value_value(ids.data);
                    break;
                }
            std::free(reply);
        }
        return pid;
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        if (property == XCB_ATOM_NONE)
            return std::nullopt;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), nullptr);
        std::optional<uint32_t> value;
        // Only a 32-bit property of the requested type with at least four bytes counts; anything
        // else leaves the result empty.
        if (reply && reply->format == 32 && reply->type == type && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value.emplace(), xcb_get_property_value(reply), 4);
        // free on a null reply does nothing, so a failed request needs no separate path.
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t wmCheck_ = XCB_ATOM_NONE, wmPid_ = XCB_ATOM_NONE, manager_ = XCB_ATOM_NONE, tray_ = XCB_ATOM_NONE;
    bool ready_ = false;
};

} // namespace

DesktopPlaces DesktopPlaces::fromEnvironment()
{
    DesktopPlaces places;
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    places.display = env("DISPLAY");
    places.busAddress = env("DBUS_SESSION_BUS_ADDRESS");
    const std::string wayland = env("WAYLAND_DISPLAY");
    // An absolute WAYLAND_DISPLAY is used as is. A bare name such as "wayland-0" is joined to
    // XDG_RUNTIME_DIR, and without that folder no socket is tried.
    if (wayland.starts_with("/"))
        places.waylandSocket = wayland;
    else if (!wayland.empty() && !env("XDG_RUNTIME_DIR").empty())
        places.waylandSocket = env("XDG_RUNTIME_DIR") + "/" + wayland;
    return places;
}

SessionPrograms readSessionPrograms(const DesktopPlaces& places)
{
    SessionPrograms programs;
    readWayland(places.waylandSocket, places.procRoot, programs);
    if (!places.display.empty()) {
        // This X connection lives only for the read and is closed at the end of the block.
        XSession x(places.display);
        x.read(places.procRoot, programs);
    }
    if (!places.busAddress.empty()) {
        const QString name = uniqueConnectionName();
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(places.busAddress), name);
            readBus(bus, places.procRoot, programs);
        }
        QDBusConnection::disconnectFromBus(name);
    }
    return programs;
}

struct DesktopSessionWatcher::Impl {
    DesktopPlaces places;
    std::function<void(SessionPrograms)> changed;
    QThread thread;
    QObject* anchor = nullptr; // lives on the thread; what runs there is queued to it

    // The X connection's socket, for the destructor to shut down.
    std::mutex socketMutex;
    // Kept apart from x so the destructor, on another thread, can shut the socket down under the
    // mutex without touching the XSession.
    int socket = -1;

    // Only the thread touches these.
    std::unique_ptr<XSession> x;
    std::unique_ptr<QSocketNotifier> xEvents;
    QString busName;
    std::unique_ptr<QDBusServiceWatcher> busOwners;
    // Latest result of each source. publish concatenates them in this order and compares the
    // result with what was last sent.
    SessionPrograms wayland, onX, onBus, published;

    void begin()
    {
        // Wayland is read once here and never again; only the X and bus results are refreshed.
        readWayland(places.waylandSocket, places.procRoot, wayland);
        if (!places.display.empty()) {
            x = std::make_unique<XSession>(places.display);
            if (x->ready()) {
                {
                    const std::lock_guard lock(socketMutex);
                    socket = x->fd();
                }
                // Created on the watcher's thread, so its activations are delivered there.
                xEvents = std::make_unique<QSocketNotifier>(x->fd(), QSocketNotifier::Read);
                QObject::connect(xEvents.get(), &QSocketNotifier::activated, anchor, [this] { xEventsArrived(); });
                x->read(places.procRoot, onX);
                x->changed(); // what the reads themselves brought in
            }
        }
        if (!places.busAddress.empty()) {
            busName = uniqueConnectionName();
            const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(places.busAddress), busName);
            QStringList names;
            for (const BusName& name : busNames)
                names << QString::fromLatin1(name.name);
            // Built with the first name, then given the full list, so every name in busNames is
            // watched.
            busOwners = std::make_unique<QDBusServiceWatcher>(names.constFirst(), bus,
                                                              QDBusServiceWatcher::WatchForOwnerChange);
            busOwners->setWatchedServices(names);
            QObject::connect(busOwners.get(), &QDBusServiceWatcher::serviceOwnerChanged, anchor, [this] {
                onBus.clear();
                // Reads through the named connection opened in begin, found again by busName.
                readBus(QDBusConnection(busName), places.procRoot, onBus);
                publish();
            });
            readBus(bus, places.procRoot, onBus);
        }
        // published starts empty, so a session where nothing was found never calls changed.
        publish();
    }

    void xEventsArrived()
    {
        if (!x->ready()) {
            // The server went away (or the watcher is stopping): nothing more to hear.
            xEvents->setEnabled(false);
            return;
        }
        if (!x->changed())
            return;
        onX.clear();
        x->read(places.procRoot, onX);
        // As in begin, discards events queued during the reread so they don't start another one.
        x->changed();
        publish();
    }

    void publish()
    {
        SessionPrograms now = wayland;
        now.insert(now.end(), onX.begin(), onX.end());
        now.insert(now.end(), onBus.begin(), onBus.end());
        // The comparison is by order, so the same programs listed differently count as a change.
        if (now == published)
            return;
        published = now;
        // Runs on the watcher's thread, not on the thread that made the watcher.
        changed(std::move(now));
    }

    void end()
    {
        // Notifier and service watcher go before what they watch. x is reset under the mutex so
        // the destructor never shuts down a closed descriptor.
        xEvents.reset();
        busOwners.reset();
        {
            const std::lock_guard lock(socketMutex);
            socket = -1;
            x.reset();
        }
        if (!busName.isEmpty())
            QDBusConnection::disconnectFromBus(busName);
    }
};

DesktopSessionWatcher::DesktopSessionWatcher(DesktopPlaces places, std::function<void(SessionPrograms)> changed)
    : impl_(std::make_unique<Impl>())
{
    impl_->places = std::move(places);
    impl_->changed = std::move(changed);
    // Has no parent because it moves to another thread; the destructor deletes it once that thread
    // has stopped.
    impl_->anchor = new QObject;
    impl_->anchor->moveToThread(&impl_->thread);
    Impl* impl = impl_.get();
    // Queued to the anchor, so begin runs on the new thread once its loop starts.
    QObject::connect(&impl_->thread, &QThread::started, impl_->anchor, [impl] { impl->begin(); });
    // Runs on the thread as its loop ends: what was made there goes there.
    QObject::connect(&impl_->thread, &QThread::finished, impl_->anchor, [impl] { impl->end(); }, Qt::DirectConnection);
    impl_->thread.start(QThread::LowPriority);
}

DesktopSessionWatcher::~DesktopSessionWatcher()
{
    {
        // A request that a stopped server never answers ends with the socket.
        const std::lock_guard lock(impl_->socketMutex);
        if (impl_->socket >= 0)
            ::shutdown(impl_->socket, SHUT_RDWR);
    }
    // end runs as the thread finishes, so when wait returns the notifier, service watcher, X
    // connection and bus connection are gone. A bus call in progress still runs until its timeout.
    impl_->thread.quit();
    impl_->thread.wait();
    // Deleted only after its thread has stopped, because it belongs to that thread.
    delete impl_->anchor;
}

} // namespace tarnwick::platform
