#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tarnwick::platform {

// What the launcher gave a launch to end its startup notification with (the
// busy cursor or spinner it shows until a window of the program appears):
// X11's startup id and Wayland's activation token; either may be empty. A
// later launch shows no window of its own, so it hands them to the running
// copy, which ends the notification when it shows its window.
struct StartupNotice {
    QString startupId;       // DESKTOP_STARTUP_ID
    QString activationToken; // XDG_ACTIVATION_TOKEN

    // Read before the application object is made: the X11 platform takes
    // DESKTOP_STARTUP_ID out of the environment as it starts.
    static StartupNotice fromEnvironment();
    bool empty() const { return startupId.isEmpty() && activationToken.isEmpty(); }
    bool operator==(const StartupNotice&) const = default;

    // As sent over the bus: the keys of the desktop's own activation calls.
    QVariantMap toPlatformData() const;
    static StartupNotice fromPlatformData(const QVariantMap& data);
};

// One running copy per user and display. The first copy to claim becomes the
// running one and hears of every later launch through `activated`; a later
// launch hands its arguments to it and ends.
//
// On the session bus the running copy owns the name "org.tarnwick.Tarnwick"
// (the bus gives a name to one connection only, so two launches at once can't
// both win) and serves Activate(as arguments, a{sv} platform_data) at
// "/org/tarnwick/Tarnwick".
// Without a session bus it listens on a local socket of the abstract
// namespace named after the user and the display; only a peer of the same
// user is heard or spoken to.
//
// A running copy that doesn't answer (hung, or gone meanwhile) doesn't keep a
// launch from running: the launch then runs on its own. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnwick.Tarnwick")
public:
    static constexpr const char* serviceName = "org.tarnwick.Tarnwick";
    static constexpr const char* objectPath = "/org/tarnwick/Tarnwick";

    struct Options {
        // The session bus by default; a test passes a connection to a private bus.
        std::optional<QDBusConnection> bus;
        // Use the local socket even when a bus is there (tests).
        bool noBus = false;
        // The local socket's name; empty: "tarnwick-<uid>-<display>".
        std::string socketName;
    };

    enum class Role {
        running,   // this process is the running copy
        handedOff, // the arguments went to the running copy: end now
    };

    SingleInstance();
    explicit SingleInstance(Options options);
    ~SingleInstance() override;

    // Claims the running copy's place, or hands `arguments` (without the
    // program name) and the launch's startup notice to the copy that holds it.
    Role claim(const QStringList& arguments, const StartupNotice& notice = {});

    // The local socket's default name for this user and display.
    static std::string defaultSocketName();

public Q_SLOTS:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate(const QStringList& arguments, const QVariantMap& platformData);

Q_SIGNALS:
    // A later launch asked the running copy to show itself, with its
    // arguments and its startup notice.
    void activated(const QStringList& arguments, const tarnwick::platform::StartupNotice& notice);

private:
    Role claimOnBus(QDBusConnection& bus, const QStringList& arguments, const StartupNotice& notice);
    Role claimOnSocket(const QStringList& arguments, const StartupNotice& notice);
    void acceptPeers();

    Options options_;
    std::optional<QDBusConnection> bus_; // the connection that owns the name
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tarnwick::platform
