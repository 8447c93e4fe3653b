// File pictures: the icon theme's picture of each file's type (not a blank
// page for every file), and the symbol once the file is gone.
#include "DiskViewFakes.h"
#include "RealisticHome.h"

#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/Style.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::FileIcon;

namespace {

// The theme's name for the picture of the type of what is at `path`, told by
// its name (folders: the folder type): the type's own icon, else its group's.
QString typeIconName(const std::filesystem::path& path)
{
    static const QMimeDatabase types;
    const QMimeType type = std::filesystem::is_directory(std::filesystem::symlink_status(path))
        ? types.mimeTypeForName(QStringLiteral("inode/directory"))
        : types.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(path.string())), QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName()})
        if (QIcon::hasThemeIcon(name))
            return name;
    return {};
}

// `picture` drawn over `background`, `size` × `size`, as a row draws it.
QImage over(const QPixmap& picture, const QColor& background, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.drawPixmap(QRect(0, 0, size, size), picture);
    painter.end();
    return image;
}

// A 48-pixel picture named `icon` in the theme in `folder`.
void addThemeIcon(const std::string& folder, const QString& icon)
{
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder) + QStringLiteral("/48x48/mimetypes/") + icon + QStringLiteral(".png")));
}

// The icon cell of a list's row as the delegate paints it.
QImage paintedIcon(views::CategoryList& list, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = QRect(0, 0, 900, views::CategoryRowDelegate::itemHeight());
    option.widget = &list;
    QImage row(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    QPainter painter(&row);
    list.rowDelegate()->paint(&painter, option, index);
    painter.end();
    return row.copy(list.rowDelegate()->layout(option.rect, index).icon);
}

} // namespace

// Each kind of file a home folder holds gets its type's picture from the
// theme: videos, disk images, tables, archives, photos. A blank page for all
// of them says nothing.
TEST(FileIcon, EveryFileOfARealisticHomeShowsItsTypesPictureFromTheTheme)
{
    views::useApplicationIconTheme();
    TempDir tmp;
    buildRealisticHome(tmp.path(), 1024);
    // Folders are rows too (build folders, caches).
    std::vector<std::filesystem::path> rows;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
        if (entry.is_regular_file() || entry.path().filename() == "node_modules" || entry.path().filename() == "target")
            rows.push_back(entry.path());
    ASSERT_GE(rows.size(), 20u);

    std::vector<CleanItem> items;
    for (const auto& path : rows)
        items.push_back(fileItem(path.string(), DiskCategory::large, 1'000'000 + int64_t(items.size())));
    std::sort(items.begin(), items.end(), [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
    DiskViewHarness h;
    h.publish({{DiskCategory::large, items}});
    views::CategoryView view(h.state(), h.fileManager, DiskCategory::large);
    view.resize(1000, 600);
    view.show();
    ASSERT_EQ(view.model()->rowCount(), int(items.size()));

    QStringList seen;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        const std::string path = *view.model()->entry(row).item.url;
        SCOPED_TRACE(path);
        const QString name = typeIconName(path);
        ASSERT_FALSE(name.isEmpty()) << "the theme has no picture for this type";
        EXPECT_EQ(FileIcon::themeIconName(path), name);
        const QImage cell = paintedIcon(*view.list(), view.model()->index(row));
        const QImage expected = over(QIcon::fromTheme(name).pixmap(QSize(cell.width(), cell.height()), 1.0),
                                     cell.pixelColor(0, 0), cell.width());
        EXPECT_EQ(cell.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        seen << name;
    }
    // The types differ: pictures of their own, not one page for all.
    for (const char* name : {"video-x-generic", "image-x-generic", "package-x-generic", "inode-directory"})
        EXPECT_TRUE(seen.contains(QLatin1String(name))) << name << " in " << seen.join(u' ').toStdString();
}

// The row of a file deleted outside the program shows the item's symbol once
// the user comes back to the screen or to the window, at the screen's pixel
// ratio; the file coming back brings its picture back. A paint alone shows
// what was found when the row was set: painting never asks the disk.
TEST(FileIcon, ARowWhoseFileWasDeletedShowsTheSymbol)
{
    views::useApplicationIconTheme();
    TempDir tmp;
    const std::string file = tmp / "Movies/Holiday.mov";
    writeUniqueFile(file, 1024);
    DiskViewHarness h;
    h.publish({{DiskCategory::large, {fileItem(file, DiskCategory::large, 5'000'000)}}});
    views::CategoryView view(h.state(), h.fileManager, DiskCategory::large);
    view.resize(1000, 600);
    view.show();
    const QModelIndex index = view.model()->index(0);

    const QImage withFile = paintedIcon(*view.list(), index);
    const int size = withFile.width();
    const QColor background = withFile.pixelColor(0, 0);
    EXPECT_EQ(withFile, over(QIcon::fromTheme(QStringLiteral("video-x-generic")).pixmap(QSize(size, size), 1.0),
                             background, size));

    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_EQ(paintedIcon(*view.list(), index), withFile) << "a paint asked the disk";
    // Back to the screen (another category shown in between).
    view.hide();
    view.show();
    const QImage gone = paintedIcon(*view.list(), index);
    EXPECT_EQ(gone, over(FileIcon::picture(std::nullopt, "doc", size, 1.0), background, size));
    EXPECT_NE(gone, withFile);

    // Back to the window (from the file manager, say).
    writeUniqueFile(file, 1024);
    EXPECT_EQ(paintedIcon(*view.list(), index), gone) << "a paint asked the disk";
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(paintedIcon(*view.list(), index), withFile);
}

namespace {

// An icon theme of its own in `folder`, named `name`, with a 48-pixel
// picture for each of `icons`.
void writeTheme(const std::string& folder, const QString& name, const QStringList& icons)
{
    makeDir(folder + "/48x48/mimetypes");
    QFile index(QString::fromStdString(folder + "/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QStringLiteral("[Icon Theme]\nName=%1\nDirectories=48x48/mimetypes\n\n"
                               "[48x48/mimetypes]\nSize=48\nType=Fixed\n").arg(name).toUtf8());
    for (const QString& icon : icons)
        addThemeIcon(folder, icon);
}

} // namespace

// The theme is asked once for each type, per theme: a name the theme lacks is
// remembered as lacking, as a name it has is remembered as found. (Asked
// again at each paint, the misses searched every folder of the theme.)
TEST(FileIcon, EachTypesPictureIsLookedUpOncePerTheme)
{
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    TempDir tmp;
    writeTheme(tmp / "Plain", QStringLiteral("Plain"), {QStringLiteral("video-x-generic")});
    writeTheme(tmp / "Rich", QStringLiteral("Rich"), {QStringLiteral("video-quicktime"), QStringLiteral("video-x-generic")});
    QIcon::setThemeSearchPaths({QString::fromStdString(tmp.path())});
    QIcon::setFallbackThemeName(QStringLiteral("Plain"));
    QIcon::setThemeName(QStringLiteral("Plain"));
    const std::string movie = tmp / "clip.mov"; // video/quicktime: "video-quicktime", else "video-x-generic"
    writeUniqueFile(movie, 1024);

    EXPECT_EQ(FileIcon::themeIconName(movie), QStringLiteral("video-x-generic"));
    // The missing name appears in the theme, the found one goes: the answers stand.
    addThemeIcon(tmp / "Plain", QStringLiteral("video-quicktime"));
    ASSERT_EQ(::unlink((tmp / "Plain/48x48/mimetypes/video-x-generic.png").c_str()), 0);
    EXPECT_EQ(FileIcon::themeIconName(movie), QStringLiteral("video-x-generic"));
    // Another theme is asked anew.
    QIcon::setThemeName(QStringLiteral("Rich"));
    EXPECT_EQ(FileIcon::themeIconName(movie), QStringLiteral("video-quicktime"));

    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeName(theme);
}

// A list of many files shows its top rows' pictures at once and finds the
// others' while the event loop is idle, a few hundred rows a turn, so the
// window is never held while each file of thousands is looked at.
TEST(FileIcon, EveryRowOfALongListGetsItsPicture)
{
    views::useApplicationIconTheme();
    TempDir tmp;
    std::vector<CleanItem> items;
    for (int i = 0; i < 700; ++i) {
        const std::string file = tmp / ("Movies/clip " + std::to_string(i) + ".mkv");
        writeUniqueFile(file, 64);
        items.push_back(fileItem(file, DiskCategory::large, 9'000'000 - i));
    }
    DiskViewHarness h;
    h.publish({{DiskCategory::large, items}});
    views::CategoryView view(h.state(), h.fileManager, DiskCategory::large);
    view.resize(1000, 600);
    view.show();
    const views::CategoryListModel& rows = *view.model();
    ASSERT_EQ(rows.rowCount(), 700);
    EXPECT_EQ(rows.entry(0).iconName, QStringLiteral("video-x-generic")); // the top: at once
    EXPECT_TRUE(rows.entry(699).iconName.isEmpty());                      // the bottom: not yet
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    for (int row = 0; row < rows.rowCount(); ++row)
        ASSERT_EQ(rows.entry(row).iconName, QStringLiteral("video-x-generic")) << row;
}

// A picture is made for the pixel ratio asked, not the one first asked.
TEST(FileIcon, PicturesFollowThePixelRatio)
{
    views::useApplicationIconTheme();
    TempDir tmp;
    const std::string file = tmp / "clip.mkv";
    writeUniqueFile(file, 1024);
    for (qreal ratio : {1.0, 2.0, 1.5}) {
        bool isFile = false;
        const QPixmap picture = FileIcon::picture(file, "doc", 30, ratio, &isFile);
        EXPECT_TRUE(isFile) << ratio;
        EXPECT_EQ(picture.width(), qRound(30 * ratio)) << ratio;
        EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), ratio);
    }
}
