#pragma once
// A private D-Bus session bus for the length of one test, so nothing reaches
// the desktop, and a notification server that stands in for the desktop's.
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace tarnwick::test {

// Runs `dbus-daemon --session --nofork --print-address` as a child; the bus
// goes with the object. up() is false when no daemon could be started (the
// caller skips).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool up() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A connection of this process to the bus, under `name` (disconnected with the bus).
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// org.freedesktop.Notifications on a bus: records every Notify, and clicks
// a notification as a server does.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        QStringList actions; // key, label, key, label…
    };
    std::vector<Notification> received; // the id of each is its index + 1

    // Registers the server on `bus`; false when the name is taken.
    bool serve(QDBusConnection bus);
    // The user clicked notification `id` (or chose its action `action`): the
    // ActivationToken signal first where `token` is given, then
    // ActionInvoked, as a server sends them.
    void invoke(uint id, const QString& action, const QString& token = {});

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    std::optional<QDBusConnection> bus_;
};

} // namespace tarnwick::test
