#include "Tarnwick/platform/Notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarnwick::platform {
namespace {

class DesktopNotifier final : public Notifier {
public:
    void requestPermission() override {}

    void post(const std::string& identifier, const std::string& title, const std::string& body) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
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
        call << QStringLiteral("Tarnwick") << static_cast<uint>(shown_->value(key, 0)) << QString()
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
    std::shared_ptr<QHash<QString, uint>> shown_ = std::make_shared<QHash<QString, uint>>();
};

} // namespace

std::unique_ptr<Notifier> makeDesktopNotifier()
{
    return std::make_unique<DesktopNotifier>();
}

} // namespace tarnwick::platform
