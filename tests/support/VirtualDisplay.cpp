#include "support/VirtualDisplay.h"

namespace tarnwick::test {

VirtualDisplay::VirtualDisplay()
{
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1280x1024x24")});
    if (!server_.waitForStarted(5000))
        return;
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

} // namespace tarnwick::test
