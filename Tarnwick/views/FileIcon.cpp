#include "Tarnwick/views/FileIcon.h"

#include "Tarnwick/views/Style.h"

#include <QFile>
#include <QHash>
#include <QIcon>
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

QString FileIcon::themeIconName(const std::optional<std::string>& path)
{
    struct stat st {};
    // lstat: a dangling link still exists as a link.
    if (!path || path->empty() || ::lstat(path->c_str(), &st) != 0)
        return {};
    // The type is told by the name alone (nothing is read: a row may name a
    // file of gigabytes, or one the user can't open). A name that isn't UTF-8
    // decodes with stand-ins, but its extension still tells the type.
    static const QMimeDatabase types;
    const QMimeType type = S_ISDIR(st.st_mode)
        ? types.mimeTypeForName(QStringLiteral("inode/directory"))
        : types.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(*path)), QMimeDatabase::MatchExtension);
    // The theme's icon for the type, else its group's generic one
    // ("video-x-generic"). Not the desktop's own file icons: without a desktop
    // theme they answer a blank page for every file, which would hide the type.
    for (const QString& name : {type.iconName(), type.genericIconName()})
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return name;
    return {};
}

QPixmap FileIcon::picture(const std::optional<std::string>& path, std::string_view symbol, int size,
                          qreal devicePixelRatio, bool* isFile)
{
    // Whether the file is there is asked at every call (a file deleted behind
    // the list's back shows the symbol at the next paint); only the pictures
    // of the types are kept, by type, size and pixel ratio.
    if (const QString name = themeIconName(path); !name.isEmpty()) {
        static QHash<QString, QPixmap> rendered;
        const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(size).arg(devicePixelRatio);
        auto found = rendered.constFind(key);
        if (found == rendered.constEnd()) {
            if (rendered.size() > 1000)
                rendered.clear();
            found = rendered.insert(key, QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio));
        }
        if (!found->isNull()) {
            if (isFile)
                *isFile = true;
            return *found;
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
