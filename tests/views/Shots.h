#pragma once
// Where the picture tests write: $TARNWICK_SHOTS when set, else a folder of
// their own made under the temporary folder for this run (kept, and named in
// the output, for a person to look at).
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace tarnwick::test {

inline QString shotsFolder()
{
    static const QString folder = [] {
        QString chosen = qEnvironmentVariable("TARNWICK_SHOTS");
        if (chosen.isEmpty()) {
            QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tarnwick-shots-XXXXXX"));
            made.setAutoRemove(false);
            chosen = made.path();
        }
        QDir().mkpath(chosen);
        std::printf("pictures in %s\n", qPrintable(chosen));
        return chosen;
    }();
    return folder;
}

inline QString shotPath(const QString& name)
{
    return shotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// `window` with the dialog `over` it where it stands, as a person sees them.
inline QPixmap withDialog(QWidget& window, QWidget& dialog)
{
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    QPoint at = dialog.geometry().topLeft() - window.geometry().topLeft();
    // A dialog placed off the window's picture is drawn at its centre.
    if (!QRect(QPoint(0, 0), picture.size() / picture.devicePixelRatio()).contains(QRect(at, dialog.size())))
        at = QPoint((window.width() - dialog.width()) / 2, (window.height() - dialog.height()) / 2);
    painter.drawPixmap(at, dialog.grab());
    painter.end();
    return picture;
}

} // namespace tarnwick::test
