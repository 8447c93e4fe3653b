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

class DesktopNotifier final : public Notifier {
public:
    explicit DesktopNotifier(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}

    void requestPermission() override {}

    void post(const std::string& identifier, const std::string& title, const std::string& body) override
    {
        QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("/org/freedesktop/Notifications"),
                                                           QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("Notify"));
        const QString key = QString::fromStdString(identifier);
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnwick"));
        call << QStringLiteral("Tarnwick") << static_cast<uint>(shown_->value(key, 0)) << QStringLiteral("tarnwick")
             << QString::fromStdString(title) << QString::fromStdString(body) << QStringList() << hints
             << static_cast<int>(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        // The server's id lets the next post of this key replace the shown one.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [shown = shown_, key](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<uint> reply = *w;
                             if (reply.isValid())
                                 shown->insert(key, reply.value());
                             w->deleteLater();
                         });
    }

private:
    std::optional<QDBusConnection> bus_; // the session bus when absent
    std::shared_ptr<QHash<QString, uint>> shown_ = std::make_shared<QHash<QString, uint>>();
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
