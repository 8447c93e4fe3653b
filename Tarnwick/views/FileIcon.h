#pragma once
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::views {

// The picture of a file or of a symbol, `size` × `size`: the icon theme's
// picture of the file's type when something exists at `path` (stretched to
// the frame); otherwise the symbol, inset by 0.18 × size on every side, in the
// secondary colour. Whether the file exists is looked at each time the icon
// is set, never when it paints. Main thread only.
class FileIcon : public QWidget {
    Q_OBJECT
public:
    FileIcon(std::optional<std::string> path, std::string symbol, int size, QWidget* parent = nullptr);

    void set(std::optional<std::string> path, std::string symbol);
    // Whether the file's own icon is shown (false: the symbol).
    bool showsFileIcon() const { return fileIcon_; }

    QSize sizeHint() const override { return QSize(size_, size_); }

    // The icon theme's name for the picture of what is at `path` (its type's
    // icon, else the type group's generic one); empty when nothing is there
    // or the theme has neither. Asks the disk whether something is at `path`;
    // the theme's answer for each type is remembered, per theme.
    static QString themeIconName(const std::optional<std::string>& path);

    // What the icon draws for `path` and `symbol` in a `size` frame: the
    // file's icon filling the frame, or the symbol in the secondary colour
    // already inset (draw it over the whole frame). `isFile` tells which.
    static QPixmap picture(const std::optional<std::string>& path, std::string_view symbol, int size,
                           qreal devicePixelRatio, bool* isFile = nullptr);
    // The same for a theme icon name found beforehand (`themeIconName`; empty:
    // the symbol). Touches no disk once a picture was made: lists paint this.
    static QPixmap pictureNamed(const QString& iconName, std::string_view symbol, int size, qreal devicePixelRatio,
                                bool* isFile = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    bool fileIcon_ = false;
    QPixmap picture_;
};

} // namespace tarnwick::views
