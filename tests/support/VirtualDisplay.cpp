/*
 * Starts an Xvfb child and learns its display from `-displayfd 1`, which makes the server write
 * the number it picked to standard output. expectPassesOnDisplay runs one test of this same
 * program in a child against that display, then checks both the exit code and googletest's
 * summary.
 */
#include "support/VirtualDisplay.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarnwick::test {

VirtualDisplay::VirtualDisplay()
{
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1280x1024x24")});
    if (!server_.waitForStarted(5000))
        return;
    // Waits up to 10 s per read for a whole line. A number such as "42" becomes ":42".
    while (!server_.canReadLine())
        if (!server_.waitForReadyRead(10'000))
            return;
    name_ = QStringLiteral(":") + QString::fromUtf8(server_.readLine()).trimmed();
}

VirtualDisplay::~VirtualDisplay()
{
    server_.kill();
    server_.waitForFinished(5000);
}

void expectPassesOnDisplay(const QString& display, const QString& test,
                           const std::function<void(QProcessEnvironment&)>& adjust)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    // The X client libraries keep allocations until exit: no leak report in the child.
    const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Existing options are kept, joined with ':': "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    // Runs last, so it can override any of the variables set above.
    if (adjust)
        adjust(env);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The disabled flag lets the named test run, since it is disabled and would otherwise be
    // skipped. The filter selects that test alone.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForFinished(60'000)) << test.toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An empty filter match still exits 0 and prints "0 tests"; requiring the one-test summary
    // line rejects that case.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace tarnwick::test
