#include "Tarnwick/views/FileIcon.h"

#include "Tarnwick/views/Style.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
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
    const bool exists = path && !path->empty() && ::lstat(path->c_str(), &st) == 0;
    if (exists) {
        static QFileIconProvider provider;
        const QString name = QFile::decodeName(QByteArray::fromStdString(*path));
        QIcon icon = provider.icon(QFileInfo(name));
        if (icon.isNull()) {
            // A name that isn't UTF-8 decodes to one no file has, and a platform
            // without a desktop theme gives nothing: the theme's picture of the
            // file's type, told by its name alone (nothing is read).
            if (S_ISDIR(st.st_mode)) {
                icon = provider.icon(QAbstractFileIconProvider::Folder);
            } else {
                static const QMimeDatabase types;
                const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
                for (const QString& candidate : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")})
                    if (icon.isNull() && !candidate.isEmpty())
                        icon = QIcon::fromTheme(candidate);
            }
        }
        QPixmap picture = icon.pixmap(QSize(size, size), devicePixelRatio);
        // The desktop may have no picture for it (no theme, a name it can't read): the symbol then.
        if (!picture.isNull()) {
            if (isFile)
                *isFile = true;
            return picture;
        }
    }
    if (isFile)
        *isFile = false;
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
