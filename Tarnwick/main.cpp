// The application's entry: the composition root.
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before the application object: the X11 platform takes the startup id
    // out of the environment as it starts.
    const auto notice = tarnwick::platform::StartupNotice::fromEnvironment();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    // One running copy per user and display: a later launch hands its
    // arguments and its startup notice to the running copy, which shows its
    // main window, and ends.
    tarnwick::platform::SingleInstance instance;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (instance.claim(arguments, notice) == tarnwick::platform::SingleInstance::Role::handedOff)
        return 0;
    tarnwick::TarnwickApp tarnwick;
    tarnwick.listen(instance);
    return app.exec();
}
