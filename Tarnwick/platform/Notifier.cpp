#include "Tarnwick/platform/Notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarnwick::platform {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

// What the server said about the notifications shown: the id of each key's
// latest, and the activation token a click sent ahead of its action.
struct Shown {
    QHash<QString, uint> ids;      // by key
    QHash<uint, QString> tokens;   // by id, until its action or its closing
};

// Hears the server's signals. They go to every listener on the bus, also for
// other programs' notifications: only the ids of this notifier's own count.
class ServerSignals : public QObject {
    Q_OBJECT
public:
    ServerSignals(std::shared_ptr<Shown> shown, std::function<void(const std::string&, const std::string&)> clicked)
        : shown_(std::move(shown)), clicked_(std::move(clicked))
    {
    }

    // D-Bus delivers signals by slot signature only.
    void listen(QDBusConnection bus)
    {
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                    SLOT(activationToken(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
    }

public Q_SLOTS:
    void actionInvoked(uint id, const QString& action)
    {
        const QString token = shown_->tokens.take(id);
        if (action != defaultAction)
            return;
        const QString key = shown_->ids.key(id);
        if (!key.isEmpty())
            clicked_(key.toStdString(), token.toStdString());
    }
    void activationToken(uint id, const QString& token)
    {
        if (!shown_->ids.key(id).isEmpty())
            shown_->tokens.insert(id, token);
    }
    void notificationClosed(uint id, uint) { shown_->tokens.remove(id); }

private:
    std::shared_ptr<Shown> shown_;
    std::function<void(const std::string&, const std::string&)> clicked_;
};

class DesktopNotifier final : public Notifier {
public:
    explicit DesktopNotifier(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}

    void requestPermission() override {}

    void post(const std::string& identifier, const std::string& title, const std::string& body) override
    {
        QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        listen(bus);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        const QString key = QString::fromStdString(identifier);
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnwick"));
        // A click on the notification runs its "default" action; without one
        // a server only closes it.
        const QStringList actions {defaultAction, QStringLiteral("Open Tarnwick")};
        call << QStringLiteral("Tarnwick") << static_cast<uint>(shown_->ids.value(key, 0)) << QStringLiteral("tarnwick")
             << QString::fromStdString(title) << QString::fromStdString(body) << actions << hints
             << static_cast<int>(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        // The server's id lets the next post of this key replace the shown
        // one, and tells a click on it from clicks on other notifications.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [shown = shown_, key](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<uint> reply = *w;
                             if (reply.isValid())
                                 shown->ids.insert(key, reply.value());
                             w->deleteLater();
                         });
    }

private:
    // Subscribes to the server's signals on the first post: a notifier that
    // never posts hears nothing.
    void listen(const QDBusConnection& bus)
    {
        if (signals_)
            return;
        signals_ = std::make_unique<ServerSignals>(
            shown_, [this](const std::string& key, const std::string& token) { activated(key, token); });
        signals_->listen(bus);
    }

    std::optional<QDBusConnection> bus_; // the session bus when absent
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
    std::unique_ptr<ServerSignals> signals_;
};

} // namespace

std::unique_ptr<Notifier> makeDesktopNotifier()
{
    return std::make_unique<DesktopNotifier>(std::nullopt);
}

std::unique_ptr<Notifier> makeDesktopNotifier(const QDBusConnection& bus)
{
    return std::make_unique<DesktopNotifier>(bus);
}

} // namespace tarnwick::platform

#include "Notifier.moc"
