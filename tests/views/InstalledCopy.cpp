/*
 * Installs this build once per test program with `cmake --install` into a temporary prefix and
 * hands every caller the same result, or the same failure text, from function-level statics.
 * desktopSession builds the environment a launched installed copy runs in: home and runtime folder
 * under a given folder, the given bus and X display, and several of the calling session's desktop
 * variables removed so the child falls back to its own folders.
 */
#include "InstalledCopy.h"

#include "support/Fixture.h"

#include <QProcess>
#include <QStringList>

#include <memory>

namespace tarnwick::test {

const InstalledCopy* installedCopy(QString* failure)
{
#ifndef TARNWICK_APP_BUILT
    if (failure)
        *failure = QStringLiteral("this build has no application to install");
    return nullptr;
#else
    // The folder pointer marks that an install was tried, so a failed install is not retried; the
    // folder lives to the end of the process, keeping the prefix on disk for every test.
    static std::unique_ptr<TempDir> folder;
    static std::optional<InstalledCopy> copy;
    static QString why;
    if (!folder) {
        folder = std::make_unique<TempDir>();
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TARNWICK_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(TARNWICK_BUILD_DIR), QStringLiteral("--prefix"),
                       QString::fromStdString(*folder / "prefix")});
        // A run still going after 60 s counts as failed, like a crash or a non-zero exit; the
        // merged output goes into the failure text.
        const bool finished = install.waitForFinished(60'000);
        const QString log = QString::fromLocal8Bit(install.readAll());
        if (!finished || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
            why = QStringLiteral("cmake --install failed: ") + log;
        else
            copy = InstalledCopy{*folder / "prefix", *folder / "prefix/bin/tarnwick", log};
    }
    // `failure` is written only when there is no copy and the caller passed a pointer.
    if (!copy && failure)
        *failure = why;
    return copy ? &*copy : nullptr;
#endif
}

QProcessEnvironment desktopSession(const std::string& folder, const QString& busAddress, const QString& display)
{
    makeDir(folder + "/runtime");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(folder));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder + "/runtime"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // The xcb platform needs DISPLAY, which is set next.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME",
                             "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace tarnwick::test
