// The application's entry: the composition root. The windows come later; for
// now it starts, sets itself up and quits.
#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
