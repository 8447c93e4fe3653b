/*
 * Starts a dbus-daemon child and takes the bus address from the first line it prints, then hands
 * out named connections. The destructor closes those connections before killing the daemon.
 * FakeNotificationServer exports its slots at the notifications object path, claims the
 * notifications name, records each Notify, and emits the signals a server sends when a
 * notification is clicked.
 */
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tarnwick::test {

PrivateBus::PrivateBus()
{
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // On any time-out address_ stays empty, so up() is false. A daemon that did start is still
    // killed by the destructor.
    if (!daemon_.waitForStarted(5000))
        return;
    // The address is the daemon's first output line; waits until a whole line has arrived, up to 5
    // s per wait.
    while (!daemon_.canReadLine())
        if (!daemon_.waitForReadyRead(5000))
            return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Every connection made through connect() is closed before the daemon is killed.
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

bool FakeNotificationServer::serve(QDBusConnection bus)
{
    bus_ = bus;
    // The object is registered before the name is claimed. registerService fails when another
    // connection already owns the name.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int)
{
    received.push_back({appName, replacesId, appIcon, summary, body, hints, actions});
    // A new id on every call, counting from 1, even when `replacesId` names an earlier one.
    return uint(received.size());
}

void FakeNotificationServer::invoke(uint id, const QString& action, const QString& token)
{
    // Before serve() there is no connection, and nothing is sent.
    if (!bus_)
        return;
    auto signal = [](const char* name) {
        return QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
    };
    if (!token.isEmpty())
        bus_->send(signal("ActivationToken") << id << token);
    bus_->send(signal("ActionInvoked") << id << action);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("body"), QStringLiteral("sound")};
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Tarnwick tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace tarnwick::test
