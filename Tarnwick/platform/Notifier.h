#pragma once
#include <QDBusConnection>

#include <memory>
#include <string>

namespace tarnwick::platform {

// User notifications. The model posts through this interface so that tests
// can take a fake. Main thread only.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Asks for permission to show alerts and play sounds where the desktop has
    // such a notion; the answer is not reported.
    virtual void requestPermission() = 0;

    // Posts a notification at once with the default sound. A later post with
    // the same identifier replaces one of that identifier still shown.
    // Fails silently (no notification server, no session bus).
    virtual void post(const std::string& identifier, const std::string& title, const std::string& body) = 0;
};

// Posts through org.freedesktop.Notifications on the session bus (or on
// `bus`), without waiting for an answer, as the application "Tarnwick" with
// its icon "tarnwick". The freedesktop service asks no permission, so
// requestPermission does nothing.
std::unique_ptr<Notifier> makeDesktopNotifier();
std::unique_ptr<Notifier> makeDesktopNotifier(const QDBusConnection& bus);

} // namespace tarnwick::platform
