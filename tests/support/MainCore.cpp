// Test entry for the headless layers: a QCoreApplication exists so that
// timers, queued calls and QSettings behave as in the application.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TarnwickTests"));
    return RUN_ALL_TESTS();
}
