/*
 * Shows a file in the desktop's file manager by sending the FileManager1 D-Bus call ShowItems
 * asynchronously, and opens the parent folder through a callback when the bus is not connected or
 * the call comes back with an error. parentFolder and fileUri are the two helpers that turn a path
 * into the folder to open and into the URI the call sends.
 */
#include "Tarnwick/platform/FileManager.h"

#include "Tarnwick/platform/Home.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QProcess>
#include <QStringList>

namespace tarnwick::platform {

std::string parentFolder(const std::string& path)
{
    // Examples: "/a/b/" becomes "/a/b" and gives "/a"; "/a" gives "/"; "x" gives ".".
    const std::string trimmed = withoutTrailingSlash(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return withoutTrailingSlash(trimmed.substr(0, slash));
}

std::string fileUri(const std::string& path)
{
    const QByteArray raw(path.data(), static_cast<qsizetype>(path.size()));
    return "file://" + raw.toPercentEncoding("/").toStdString();
}

namespace {

class DesktopFileManager final : public FileManager {
public:
    DesktopFileManager(QDBusConnection bus, std::function<void(const std::string&)> openFolder)
        : bus_(std::move(bus)), openFolder_(std::move(openFolder))
    {
    }

    void reveal(const std::string& path) override
    {
        const std::string folder = parentFolder(path);
        if (!bus_.isConnected()) {
            open(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id; the id is sent empty.
        call << QStringList {QString::fromLatin1(fileUri(path))} << QString();
        // An unknown service answers with an error at once; a file manager
        // being started by the bus answers when it is up. Either way the main
        // thread does not wait.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
        // The watcher is the context object and the lambda holds its own copy of the callback, so
        // the reply is handled even after this object has been destroyed.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [open = openFolder_, folder](QDBusPendingCallWatcher* w) {
                             if (w->isError() && open)
                                 open(folder);
                             // The watcher was allocated for this one call and is freed here, once
                             // its reply has been handled.
                             w->deleteLater();
                         });
    }

private:
    void open(const std::string& folder) const
    {
        if (openFolder_)
            openFolder_(folder);
    }

    QDBusConnection bus_;
    std::function<void(const std::string&)> openFolder_;
};

} // namespace

std::unique_ptr<FileManager> makeDesktopFileManager(QDBusConnection bus,
                                                    std::function<void(const std::string& folder)> openFolder)
{
    return std::make_unique<DesktopFileManager>(std::move(bus), std::move(openFolder));
}

std::unique_ptr<FileManager> makeDesktopFileManager()
{
    // The URI is ASCII, so reading it as Latin-1 loses nothing.
    return makeDesktopFileManager(QDBusConnection::sessionBus(), [](const std::string& folder) {
        // xdg-open takes a URI, so a folder whose name isn't UTF-8 still opens.
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(fileUri(folder))});
    });
}

} // namespace tarnwick::platform
