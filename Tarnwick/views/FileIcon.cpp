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

namespace {

// The theme's picture of each type, found or not, per theme: a type the
// theme lacks ("video-quicktime", "application-zip") would otherwise send
// every look-up through all the theme's folders again.
QString typeIconName(const QMimeType& type)
{
    static QHash<QString, QString> resolved;
    const QString key = QIcon::themeName() + QLatin1Char('\n') + QIcon::fallbackThemeName() + QLatin1Char('\n') + type.name();
    if (const auto found = resolved.constFind(key); found != resolved.constEnd())
        return *found;
    QString name;
    // The theme's icon for the type, else its group's generic one
    // ("video-x-generic"). Not the desktop's own file icons: without a desktop
    // theme they answer a blank page for every file, which would hide the type.
    for (const QString& candidate : {type.iconName(), type.genericIconName()})
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
            name = candidate;
            break;
        }
    resolved.insert(key, name);
    return name;
}

} // namespace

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
    return typeIconName(S_ISDIR(st.st_mode)
        ? types.mimeTypeForName(QStringLiteral("inode/directory"))
        : types.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(*path)), QMimeDatabase::MatchExtension));
}

QPixmap FileIcon::picture(const std::optional<std::string>& path, std::string_view symbol, int size,
                          qreal devicePixelRatio, bool* isFile)
{
    return pictureNamed(themeIconName(path), symbol, size, devicePixelRatio, isFile);
}

QPixmap FileIcon::pictureNamed(const QString& iconName, std::string_view symbol, int size, qreal devicePixelRatio,
                               bool* isFile)
{
    // Every picture is made once, by theme, name, size and pixel ratio: a
    // row's paint only copies one.
    static QHash<QString, QPixmap> rendered;
    if (rendered.size() > 2000)
        rendered.clear();
    const QString theme = QIcon::themeName() + QLatin1Char('\n') + QIcon::fallbackThemeName();
    const QString frame = QStringLiteral("|%1|%2").arg(size).arg(devicePixelRatio);
    if (!iconName.isEmpty()) {
        const QString key = theme + QLatin1Char('\n') + iconName + frame;
        auto found = rendered.constFind(key);
        if (found == rendered.constEnd())
            found = rendered.insert(key, QIcon::fromTheme(iconName).pixmap(QSize(size, size), devicePixelRatio));
        if (!found->isNull()) {
            if (isFile)
                *isFile = true;
            return *found;
        }
    }
    if (isFile)
        *isFile = false;
    const QString key = QStringLiteral("\x01") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
        QLatin1Char('|') + secondaryColor().name(QColor::HexArgb) + frame;
    if (const auto found = rendered.constFind(key); found != rendered.constEnd())
        return *found;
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
    rendered.insert(key, framed);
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
