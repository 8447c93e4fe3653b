#pragma once
#include <QDBusConnection>

#include <functional>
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

    // The user invoked (clicked) a notification posted here: its identifier,
    // and the activation token the server passed with the click (empty where
    // it passed none), with which the window it brings forward may take focus.
    using ActivationHandler = std::function<void(const std::string& identifier, const std::string& activationToken)>;
    // Called on the main thread for every such click; replaces an earlier handler.
    void onActivated(ActivationHandler handler) { activated_ = std::move(handler); }

protected:
    void activated(const std::string& identifier, const std::string& activationToken) const
    {
        if (activated_)
            activated_(identifier, activationToken);
    }

private:
    ActivationHandler activated_;
};

// Posts through org.freedesktop.Notifications on the session bus (or on
// `bus`), without waiting for an answer, as the application "Tarnwick" with
// its icon "tarnwick". Every notification carries the "default" action, the
// one a server runs when the notification itself is clicked; the server's
// ActionInvoked for it (with the ActivationToken sent before it) is reported
// to the activation handler. The freedesktop service asks no permission, so
// requestPermission does nothing.
std::unique_ptr<Notifier> makeDesktopNotifier();
std::unique_ptr<Notifier> makeDesktopNotifier(const QDBusConnection& bus);

} // namespace tarnwick::platform
