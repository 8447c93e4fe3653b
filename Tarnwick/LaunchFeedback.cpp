/*
 * Ends a launch's startup feedback once its window is up. On X11 it tags the window with the
 * startup id, asks for activation with the id's time when the id carries one, and broadcasts the
 * startup-notification "remove" message to the root window in 20-byte client messages, then
 * flushes. On Wayland it puts the activation token in the environment and asks the window's handle
 * to activate. `startupIdTime` and `startupRemoveMessage` are the pure parts of this, usable on
 * their own.
 */
#include "Tarnwick/LaunchFeedback.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace tarnwick {

namespace {

// Interns `name` with only_if_exists 0, so the atom is created if the server lacks it. A failed
// request gives a null reply, which yields XCB_ATOM_NONE rather than a crash.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The root comes from the window's geometry; if that request fails, the first screen's root stands
// in.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::free(geometry);
    return root;
}

// A startup-notification message goes to the root window in pieces of 20
// bytes, the first typed _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO,
// ending with its NUL.
void broadcast(xcb_connection_t* connection, xcb_window_t root, xcb_window_t from, const QByteArray& message)
{
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // The terminating NUL is part of the payload, so a message of exactly 20 bytes still needs a
    // second event. "remove: ID=abc" is 14 bytes plus NUL, 15: one BEGIN event.
    const QByteArray bytes = message + '\0';
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        // Zero-initialised, so the unused tail of the last piece is NULs. A 46-byte payload goes
        // at offsets 0, 20 and 40, the last copying 6 bytes.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, bytes.constData() + sent, size_t(std::min<qsizetype>(20, bytes.size() - sent)));
        // Not propagated, delivered to the root's clients that select property-change events.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

void endOnX11(xcb_connection_t* connection, QWidget& window, const QString& startupId)
{
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_window_t root = rootOf(connection, id);
    const QByteArray bytes = startupId.toUtf8();
    // Set before the activation request and the remove message, so the window already carries the
    // id when these arrive.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_STARTUP_ID"),
                        atom(connection, "UTF8_STRING"), 8, uint32_t(bytes.size()), bytes.constData());
    // An id without "_TIME<n>", or whose number does not fit, gives 0, and then no activation
    // request is sent.
    if (const unsigned long time = startupIdTime(startupId)) {
        // The activation the launch asked for, at the launch's time: a window
        // manager that prevents focus stealing compares it with the user's
        // last action, not with this copy's last event.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1; // from an application
        event.data.data32[1] = uint32_t(time);
        // Sent to the root with the substructure masks so that the window manager, which selects
        // redirect there, receives it.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    broadcast(connection, root, id, startupRemoveMessage(startupId));
    // XCB buffers requests; without the flush they could stay unsent until some later request.
    xcb_flush(connection);
}

} // namespace

unsigned long startupIdTime(const QString& startupId)
{
    // Only digits at the very end count: "host-12_TIME4567" gives 4567, while "x_TIME45a" gives 0.
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    return match.hasMatch() ? match.captured(1).toULong() : 0;
}

QByteArray startupRemoveMessage(const QString& startupId)
{
    QByteArray value = startupId.toUtf8();
    // Quoting applies only when a space, quote or backslash is present; a plain id goes out bare.
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes are doubled before quotes are escaped, or the backslashes added for quotes
        // would be doubled too. `a"b c` becomes `"a\"b c"`.
        value.replace('\\', "\\\\");
        value.replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

void endStartupNotice(QWidget& window, const platform::StartupNotice& notice)
{
    // An empty notice returns before the platform is even asked.
    if (notice.empty())
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") && !notice.startupId.isEmpty()) {
        // The native interface or its connection can be null; then nothing is done.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* connection = x11->connection())
                endOnX11(connection, window, notice.startupId);
    } else if (platform.startsWith(QLatin1String("wayland")) && !notice.activationToken.isEmpty()) {
        // The Wayland platform hands the token in the environment to the
        // compositor with the next activation request, then drops it.
        qputenv("XDG_ACTIVATION_TOKEN", notice.activationToken.toUtf8());
        if (QWindow* handle = window.windowHandle())
            handle->requestActivate();
    }
}

} // namespace tarnwick
