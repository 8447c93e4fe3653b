#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tarnwick::platform {

// One running copy per user and display. The first copy to claim becomes the
// running one and hears of every later launch through `activated`; a later
// launch hands its arguments to it and ends.
//
// On the session bus the running copy owns the name "org.tarnwick.Tarnwick"
// (the bus gives a name to one connection only, so two launches at once can't
// both win) and serves Activate(as arguments) at "/org/tarnwick/Tarnwick".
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
    // program name) to the copy that holds it.
    Role claim(const QStringList& arguments);

    // The local socket's default name for this user and display.
    static std::string defaultSocketName();

public Q_SLOTS:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate(const QStringList& arguments);

Q_SIGNALS:
    // A later launch asked the running copy to show itself, with its arguments.
    void activated(const QStringList& arguments);

private:
    Role claimOnBus(QDBusConnection& bus, const QStringList& arguments);
    Role claimOnSocket(const QStringList& arguments);
    void acceptPeers();

    Options options_;
    std::optional<QDBusConnection> bus_; // the connection that owns the name
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tarnwick::platform
