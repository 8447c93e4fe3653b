#include "Tarnwick/views/FileIcon.h"

#include "Tarnwick/views/Style.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>

#include <sys/stat.h>

namespace tarnwick::views {

FileIcon::FileIcon(std::optional<std::string> path, std::string symbol, int size, QWidget* parent)
    : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
    set(std::move(path), std::move(symbol));
}

QPixmap FileIcon::picture(const std::optional<std::string>& path, std::string_view symbol, int size,
                          qreal devicePixelRatio, bool* isFile)
{
    struct stat st {};
    // lstat: a dangling link still exists as a link.
    const bool file = path && !path->empty() && ::lstat(path->c_str(), &st) == 0;
    if (isFile)
        *isFile = file;
    if (file) {
        static QFileIconProvider provider;
        const QIcon icon = provider.icon(QFileInfo(QFile::decodeName(QByteArray::fromStdString(*path))));
        return icon.pixmap(QSize(size, size), devicePixelRatio);
    }
    const int inset = qRound(0.18 * size);
    const int inner = std::max(1, size - 2 * inset);
    const QPixmap symbolPicture = symbolPixmap(symbol, inner, secondaryColor(), devicePixelRatio);
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QPixmap framed(pixels, pixels);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal at = inset * devicePixelRatio;
    painter.drawPixmap(QRectF(at, at, inner * devicePixelRatio, inner * devicePixelRatio), symbolPicture,
                       QRectF(symbolPicture.rect()));
    painter.end();
    framed.setDevicePixelRatio(devicePixelRatio);
    return framed;
}

void FileIcon::set(std::optional<std::string> path, std::string symbol)
{
    picture_ = picture(path, symbol, size_, devicePixelRatioF(), &fileIcon_);
    update();
}

void FileIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture_);
}

} // namespace tarnwick::views
