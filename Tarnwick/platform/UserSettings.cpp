#include "Tarnwick/platform/UserSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace tarnwick::platform {

namespace {

// Absent (nothing to read yet) or a regular file, following links.
bool safeToOpen(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// Where this run's settings go when the user's file can't be opened safely.
QString scratchSettingsPath()
{
    static std::once_flag once;
    static QTemporaryDir* folder = nullptr;
    std::call_once(once, [] { folder = new QTemporaryDir; }); // lives for the process
    return folder->isValid() ? folder->filePath(QStringLiteral("settings.conf")) : QString();
}

} // namespace

QString userSettingsPath()
{
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty())
        organization = QStringLiteral("Unknown Organization");
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        application = organization;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization
        + QLatin1Char('/') + application + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> openUserSettings()
{
    const QString path = userSettingsPath();
    if (safeToOpen(path))
        return std::make_unique<QSettings>(path, QSettings::NativeFormat);
    return std::make_unique<QSettings>(scratchSettingsPath(), QSettings::NativeFormat);
}

} // namespace tarnwick::platform
