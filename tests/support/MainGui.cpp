// Test entry for the views: a QApplication on the offscreen platform, its
// symbols drawn from the icon theme the application uses.
#include "Tarnwick/views/Style.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
    QCoreApplication::setApplicationName(QStringLiteral("TarnwickTests"));
    tarnwick::views::useApplicationIconTheme();
    return RUN_ALL_TESTS();
}
