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

void FileIcon::set(std::optional<std::string> path, std::string symbol)
{
    const qreal ratio = devicePixelRatioF();
    struct stat st {};
    // lstat: a dangling link still exists as a link.
    fileIcon_ = path && !path->empty() && ::lstat(path->c_str(), &st) == 0;
    if (fileIcon_) {
        static QFileIconProvider provider;
        const QIcon icon = provider.icon(QFileInfo(QFile::decodeName(QByteArray::fromStdString(*path))));
        picture_ = icon.pixmap(QSize(size_, size_), ratio);
    } else {
        const int inset = qRound(0.18 * size_);
        picture_ = symbolPixmap(symbol, std::max(1, size_ - 2 * inset), secondaryColor(), ratio);
    }
    update();
}

void FileIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (fileIcon_) {
        painter.drawPixmap(rect(), picture_);
        return;
    }
    const int inset = qRound(0.18 * size_);
    painter.drawPixmap(rect().adjusted(inset, inset, -inset, -inset), picture_);
}

} // namespace tarnwick::views
