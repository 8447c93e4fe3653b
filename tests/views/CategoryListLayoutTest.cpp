// The category list on real data: rows never wider than the list, names that
// aren't UTF-8, long lists updated in place.
#include "DiskViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::CategoryListModel;
using views::CategoryView;

namespace {

// Items with the names real home folders have: very long ones, one that
// isn't UTF-8, one with a line break, one with markup, a long kind.
state::Items awkwardItems(const std::string& home)
{
    // 180 characters, so the name column has to cut it at either window size.
    const std::string longName(180, 'x');
    // One name holds the lone byte \xe9, which is not valid UTF-8. Others have three long folders,
    // a line break, or markup. Two items carry a non-default safety, so their badges get laid out
    // as well.
    std::vector<CleanItem> large {
        fileItem(home + "/Downloads/" + longName + ".mov", DiskCategory::large, 9'000'000'000),
        fileItem(home + "/Downloads/caf\xe9.dmg", DiskCategory::large, 7'000'000'000, Safety::caution),
        fileItem(home + "/" + std::string(40, 'd') + "/" + std::string(60, 'e') + "/" + std::string(50, 'f') + "/clip.mp4",
                 DiskCategory::large, 5'000'000'000, Safety::risky),
        fileItem(home + "/Desktop/two\nlines.iso", DiskCategory::large, 3'000'000'000),
        fileItem(home + "/Desktop/<b>bold</b> & <a href='x'>link</a>.bin", DiskCategory::large, 1'000'000'000),
    };
    // Only two items have a kind, one short and one very long, so the kind text is tried both
    // fitting and overflowing.
    large[0].kind = "Video";
    large[2].kind = "A kind of file with a very long description that goes on";
    // Four copies in group "G" of one original, each path carrying the long name again.
    std::vector<CleanItem> copies;
    for (int i = 0; i < 4; ++i)
        copies.push_back(copyItem(home + "/Backups/" + std::to_string(i) + "/" + longName + ".iso", "G",
                                  home + "/" + longName + ".iso", 2'000'000'000));
    // The last two categories are empty, so their routes have zero rows and the layout loop skips
    // them.
    return {{DiskCategory::large, large},
            {DiskCategory::duplicates, copies},
            {DiskCategory::rebuildable, {}},
            {DiskCategory::installers, {}}};
}

// Every visible row: badge and size inside the viewport, the texts clear of them.
void expectRowsFit(const CategoryView& view, const std::string& where)
{
    views::CategoryList* list = view.list();
    const QRect viewport = list->viewport()->rect();
    // A hidden bar is not enough: a maximum of 0 means the content is no wider than the viewport.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << where;
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << where;
    int checked = 0;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        const QModelIndex index = view.model()->index(row);
        const QRect rect = list->visualRect(index);
        // Only item rows that reach into the viewport are checked; section headers are skipped.
        if (!rect.intersects(viewport) || view.model()->entry(row).section)
            continue;
        ++checked;
        SCOPED_TRACE(where + " row " + std::to_string(row));
        EXPECT_LE(rect.right(), viewport.right());
        const views::CategoryRowDelegate::Layout l = list->rowDelegate()->layout(rect, index);
        // Checks only the top-left and top-right corners, the horizontal fit. A row cut off at the
        // bottom of the viewport can still pass.
        EXPECT_TRUE(viewport.contains(l.badge.topLeft()) && viewport.contains(QPoint(l.badge.right(), l.badge.top())));
        EXPECT_TRUE(viewport.contains(l.size.topLeft()) && viewport.contains(QPoint(l.size.right(), l.size.top())));
        EXPECT_FALSE(l.badge.intersects(l.size));
        // The badge may not be squeezed below the size that badge takes for the row's safety.
        EXPECT_GE(l.badge.width(), views::SafetyBadge::badgeSize(view.model()->entry(row).item.safety).width());
        for (const QRect& text : {l.name, l.kind, l.detail})
            if (!text.isEmpty()) {
                EXPECT_FALSE(text.intersects(l.badge));
                // Each non-empty text ends strictly left of the badge, not merely clear of it.
                EXPECT_LT(text.right(), l.badge.left());
            }
        EXPECT_FALSE(l.nameText.isEmpty()); // something of the name always shows
        // The size figure is measured in the monospaced-digit callout font, and its full width
        // must fit the size rectangle.
        const QFontMetrics sizeMetrics(views::monospacedDigitsFont(views::TextStyle::callout, QFont::DemiBold));
        EXPECT_LE(sizeMetrics.horizontalAdvance(bytes(view.model()->entry(row).item.size)), l.size.width());
    }
    // Keeps the check from passing when no row was in view at all.
    EXPECT_GT(checked, 0) << where;
}

} // namespace

TEST(CategoryListLayout, RowsFitTheListAtBothWindowSizesWithDemoAndAwkwardNames)
{
    DiskViewHarness h;
    const struct {
        const char* data;
        state::Items items;
    } datasets[] = {{"demo", engine::Demo::items()}, {"awkward", awkwardItems(h.home())}};
    for (const auto& data : datasets) {
        h.publish(data.items);
        for (const auto& [category, list] : data.items) // the clean bar shows too
            if (!list.empty())
                h.state().toggle(list.front().id);
        MainView::Options options;
        // Only the program name as launch arguments.
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(h.state(), *h.processes, std::move(options));
        for (QSize size : {QSize(1000, 640), QSize(1240, 800)}) {
            window.resize(size);
            window.show();
            for (DiskCategory category : engine::allDiskCategories) {
                window.setRoute(views::Route::disk(category));
                auto* view = qobject_cast<CategoryView*>(window.screen());
                ASSERT_NE(view, nullptr);
                // Lets the route change and layout settle before rows are measured.
                QCoreApplication::processEvents();
                if (view->model()->rowCount() == 0)
                    continue;
                // Focused rows too: the inspector column takes its share of the width.
                view->list()->setCurrentIndex(view->model()->index(view->model()->rowCount() - 1));
                QCoreApplication::processEvents();
                // Names the case for failure messages: dataset, window width and category value.
                const std::string where = std::string(data.data) + " " + std::to_string(size.width()) + " " +
                    std::string(engine::categoryValue(category));
                expectRowsFit(*view, where);
                // The clean bar's button shows its whole text, inside the bar.
                QPushButton* clean = child<QPushButton>(view->cleanBar(), "clean");
                EXPECT_TRUE(clean->isVisibleTo(view)) << where;
                // At least its size hint wide, so the button's text is not clipped; its right edge
                // must stay inside the bar.
                EXPECT_GE(clean->width(), clean->sizeHint().width()) << where;
                EXPECT_LE(clean->geometry().right(), view->cleanBar()->width()) << where;
            }
        }
    }
}

// A duplicate set's title with a long name, at both window sizes: the name
// gives way in its middle, the count before it and the reclaimable figure
// after it stay whole.
TEST(CategoryListLayout, ASetsTitleKeepsItsCountAndFigureWithALongName)
{
    DiskViewHarness h;
    // Long enough that the set's title must be cut at both window sizes.
    const std::string name = "Scanned tax return 2023, final corrected version with every page signed and "
                             "stamped by the accountant (1).pdf";
    std::vector<CleanItem> copies;
    // Two copies plus the original make three identical copies. The two copies of 2 GB each give
    // the 4 GB reclaimable figure expected below.
    for (int i = 0; i < 2; ++i)
        copies.push_back(copyItem(h.home() + "/Backups/" + std::to_string(i) + "/" + name, "G",
                                  h.home() + "/Documents/" + name, 2'000'000'000));
    h.publish({{DiskCategory::duplicates, copies}});
    MainView::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), *h.processes, std::move(options));
    // The count and the start of the name must survive at the front, and the end of the name and
    // the figure at the back.
    const QString count = QStringLiteral("3 identical copies of \u201CScanned tax");
    const QString figure = QStringLiteral("accountant (1).pdf\u201D \u2014 ") + views::bytesText(4'000'000'000) +
        QStringLiteral(" reclaimable");
    for (QSize size : {QSize(1000, 640), QSize(1240, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        window.show();
        window.setRoute(views::Route::disk(DiskCategory::duplicates));
        auto* view = qobject_cast<CategoryView*>(window.screen());
        ASSERT_NE(view, nullptr);
        QCoreApplication::processEvents();
        // Row 0 is the set's section header.
        ASSERT_TRUE(view->model()->entry(0).section);
        const QModelIndex index = view->model()->index(0);
        const QRect row = view->list()->visualRect(index);
        const QString shown = view->list()->rowDelegate()->sectionText(row, index);
        EXPECT_TRUE(shown.startsWith(count)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(figure)) << shown.toStdString();
        // U+2026, the ellipsis, marks where the middle of the name was taken out.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // Measured in the caption DemiBold font, the shown title fits the row's width.
        EXPECT_LE(QFontMetrics(views::textFont(views::TextStyle::caption, QFont::DemiBold)).horizontalAdvance(shown),
                  row.width());
    }
}

// The sidebar's titles beside wide totals, at both window sizes: a title
// that doesn't fit ends in "…" (never cut off bare), and the total shows whole.
TEST(CategoryListLayout, SidebarTitlesEndInAnEllipsisWhenCut)
{
    DiskViewHarness h;
    // Totals of about 888.88 GB and 777.77 GB make wide figures beside the titles. Duplicates is
    // left empty.
    h.publish({{DiskCategory::installers, {fileItem(h.home() + "/Downloads/a.dmg", DiskCategory::installers, 1'780'000'000)}},
               {DiskCategory::large, {fileItem(h.home() + "/b.mov", DiskCategory::large, 888'880'000'000)}},
               {DiskCategory::rebuildable, {fileItem(h.home() + "/c/target", DiskCategory::rebuildable, 777'770'000'000)}},
               {DiskCategory::duplicates, {}}});
    MainView::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), *h.processes, std::move(options));
    auto* sidebar = window.findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    for (QSize size : {QSize(1000, 640), QSize(1240, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        const QList<views::ElidedLabel*> titles = sidebar->findChildren<views::ElidedLabel*>(QStringLiteral("title"));
        ASSERT_EQ(titles.size(), 6); // Overview, the four categories, Processes
        bool installersSeen = false;
        for (views::ElidedLabel* title : titles) {
            SCOPED_TRACE(title->fullText().toStdString());
            installersSeen |= title->fullText() == views::title(DiskCategory::installers);
            const QString shown = title->text();
            // Only cut titles are checked for the ellipsis and the prefix.
            if (shown != title->fullText()) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                // chopped(1) drops the ellipsis and trimmed() drops any space before it. What
                // remains must begin the full title.
                EXPECT_TRUE(title->fullText().startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
            }
            // Every title, cut or whole, fits its label's contents rectangle.
            EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width());
        }
        EXPECT_TRUE(installersSeen);
        // Every visible label named "marker" is at least as wide as its size hint, so its text is
        // never clipped.
        for (QLabel* marker : sidebar->findChildren<QLabel*>(QStringLiteral("marker"))) {
            if (marker->isVisible()) {
                EXPECT_GE(marker->width(), marker->sizeHint().width()) << marker->text().toStdString();
            }
        }
    }
}

TEST(CategoryListLayout, ANameThatIsNotUtf8CanBeFocusedInspectedAndCleanedAlone)
{
    DiskViewHarness h;
    const std::string odd = h.home() + "/Downloads/caf\xe9.dmg";
    const std::string similar = h.home() + "/Downloads/caf\xe8.dmg"; // shows the same replacement character
    CleanItem item = fileItem(odd, DiskCategory::installers, 50'000'000);
    CleanItem other = fileItem(similar, DiskCategory::installers, 40'000'000);
    h.publish({{DiskCategory::installers, {item, other}}});
    CategoryView view(h.state(), h.fileManager, DiskCategory::installers);
    view.setHome(h.home());
    view.setConfirm(h.confirm.make());
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();

    // Found by the raw bytes of the path. The id role gives those same bytes back, not a lossy
    // decoded copy.
    const QModelIndex index = view.model()->index(*view.model()->rowOf(odd));
    EXPECT_EQ(index.data(CategoryListModel::idRole).toByteArray().toStdString(), odd);
    const QRect name = view.list()->rowDelegate()->layout(view.list()->visualRect(index), index).name;
    // A click on the centre of the name focuses the row and switches the inspector pane to the
    // inspector.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, name.center());
    ASSERT_EQ(view.focused(), odd);
    EXPECT_EQ(view.inspectorPane()->currentWidget(), view.inspector());
    EXPECT_EQ(view.inspector()->item(), item);

    h.confirm.answer = 0; // "Move to Trash"
    child<QPushButton>(view.inspector(), "clean")->click();
    // Only the exact path is trashed, not the neighbour whose name shows the same way.
    EXPECT_EQ(h.cleanedAfterRun(), std::vector<std::string> {"trash " + odd});
    // Once the item is gone, one row is left, the similar one, and with nothing focused the pane
    // shows its "noFocus" page.
    ASSERT_TRUE(waitFor([&] { return view.model()->rowCount() == 1; }));
    EXPECT_EQ(view.model()->entry(0).item.id, similar);
    EXPECT_EQ(view.inspectorPane()->currentWidget()->objectName(), "noFocus");
}

TEST(CategoryListLayout, APublicationKeepsScrollPositionFocusAndChecks)
{
    DiskViewHarness h;
    std::vector<CleanItem> list;
    for (int i = 0; i < 300; ++i)
        list.push_back(fileItem(h.home() + "/f" + std::to_string(i) + ".bin", DiskCategory::large, 1'000'000'000 - i));
    h.publish({{DiskCategory::large, list}});
    CategoryView view(h.state(), h.fileManager, DiskCategory::large);
    view.setHome(h.home());
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();

    const std::string focusedId = list[150].id;
    // Centring row 150 scrolls the list away from its top.
    view.list()->scrollTo(view.model()->index(150), QAbstractItemView::PositionAtCenter);
    view.list()->setCurrentIndex(view.model()->index(150));
    h.state().toggle(list[151].id);
    QCoreApplication::processEvents();
    const int scroll = view.list()->verticalScrollBar()->value();
    // Without a scroll offset, keeping the position would prove nothing.
    ASSERT_GT(scroll, 0);

    // One item changes size, one far below goes, one is added at the end.
    std::vector<CleanItem> next = list;
    next[152].size -= 1;
    // Erasing one item and appending one keeps the count at 300, and leaves rows 150 to 152 where
    // they were.
    next.erase(next.begin() + 280);
    next.push_back(fileItem(h.home() + "/new.bin", DiskCategory::large, 1));
    h.state().setItems({{DiskCategory::large, next}});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view.focused(), focusedId);
    ASSERT_EQ(view.list()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(view.list()->selectionModel()->selectedIndexes().front().row(), 150);
    EXPECT_TRUE(view.model()->checked(151));
    EXPECT_EQ(view.model()->entry(152).item.size, next[152].size);
    EXPECT_EQ(view.model()->rowCount(), 300);

    // The same items in another order (a rescan that sorted ties differently): still in place.
    std::swap(next[10], next[11]);
    h.state().setItems({{DiskCategory::large, next}});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view.focused(), focusedId);
    EXPECT_EQ(view.model()->entry(view.list()->selectionModel()->selectedIndexes().front().row()).item.id, focusedId);
    // Rows follow the new order, row 10 now holding list[11], while scroll, focus and selection
    // stay put.
    EXPECT_EQ(view.model()->entry(10).item.id, list[11].id);

    // A rescan: "Scanning…" while it runs, then the new list where the old one stood.
    h.publish({{DiskCategory::large, next}});
    QCoreApplication::processEvents();
    // Once the scan has published, the content page is the list again.
    EXPECT_EQ(view.content()->currentWidget(), view.list());
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view.focused(), focusedId);
    ASSERT_EQ(view.list()->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(view.model()->entry(view.list()->selectionModel()->selectedIndexes().front().row()).item.id, focusedId);
}

TEST(CategoryListLayout, OutsideTextIsShownLiterally)
{
    DiskViewHarness h;
    const std::string marked = h.home() + "/<font color=red size=7>OK.mov";
    CleanItem item = fileItem(marked, DiskCategory::large, 300'000'000);
    // Markup in both the file name and the description, neither of which comes from the program
    // itself.
    item.whatItIs = "<a href='https://example.com'>click</a>";
    h.publish({{DiskCategory::large, {item}}});
    CategoryView view(h.state(), h.fileManager, DiskCategory::large);
    view.setHome(h.home());
    view.resize(1000, 600);
    view.show();
    view.list()->setCurrentIndex(view.model()->index(0));
    QCoreApplication::processEvents();
    const QString tip = view.model()->index(0).data(Qt::ToolTipRole).toString();
    // The tooltip escapes the file name, so its tag shows as text instead of styling the tip.
    EXPECT_TRUE(tip.contains("&lt;font color=red size=7&gt;OK.mov")) << tip.toStdString();
    for (QLabel* label : view.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        // Each label is either plain text or holds nothing Qt would take for rich text.
        EXPECT_TRUE(label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()));
        // No label both interprets markup and opens links.
        EXPECT_FALSE(label->openExternalLinks() && label->textFormat() != Qt::PlainText);
        if (!label->toolTip().isEmpty() && label->toolTip().contains("font")) {
            EXPECT_TRUE(label->toolTip().contains("&lt;font")) << label->toolTip().toStdString();
        }
    }
}

TEST(CategoryListLayout, TheSelectedRowKeepsItsCapsuleAndBarColours)
{
    DiskViewHarness h;
    CleanItem item = fileItem(h.home() + "/Movies/Holiday.mov", DiskCategory::rebuildable, 900'000'000);
    item.kind = "Video";
    h.publish({{DiskCategory::rebuildable, {item}}});
    CategoryView view(h.state(), h.fileManager, DiskCategory::rebuildable);
    view.setHome(h.home());
    view.resize(1000, 600);
    view.show();
    view.list()->setCurrentIndex(view.model()->index(0));
    QCoreApplication::processEvents();
    const QModelIndex index = view.model()->index(0);
    ASSERT_TRUE(view.list()->selectionModel()->isSelected(index));
    // The picture holds the selected row as it is drawn.
    const QImage picture = view.list()->viewport()->grab().toImage();
    const views::CategoryRowDelegate::Layout l =
        view.list()->rowDelegate()->layout(view.list()->visualRect(index), index);
    const QColor tint = views::color(views::tint(DiskCategory::rebuildable));
    const QColor highlight = view.list()->palette().color(QPalette::Highlight);
    // The sum of the channel differences, 0 to 765: pure black against pure white gives 765.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Layout rectangles are in logical pixels while the image is in device pixels. At ratio 2, the
    // point (10, 5) reads pixel (20, 10).
    const qreal ratio = picture.devicePixelRatio();
    const auto pixel = [&](QPoint at) { return picture.pixelColor((QPointF(at) * ratio).toPoint()); };
    // The bar's filled part is the category's colour, not the selection's.
    const QColor bar = pixel(QPoint(l.bar.left() + l.bar.width() / 2, l.bar.center().y()));
    EXPECT_LT(distance(bar, tint), 90) << bar.name().toStdString();
    // The bar's track and the capsule stand out from the selected row around them.
    const QColor row = pixel(QPoint(l.badge.left() - 6, l.badge.top() - 2));
    // Two pixels inside the bar's right end, on its track.
    const QColor track = pixel(QPoint(l.bar.right() - 2, l.bar.center().y()));
    EXPECT_GT(distance(track, row), 20) << track.name().toStdString() << " on " << row.name().toStdString();
    // Two pixels inside the capsule's left edge, on its middle line.
    const QColor capsule = pixel(QPoint(l.kind.left() + 2, l.kind.center().y()));
    EXPECT_GT(distance(capsule, row), 20) << capsule.name().toStdString() << " on " << row.name().toStdString();
    EXPECT_GT(distance(row, highlight), 60); // a wash, not the full highlight that swallows both
}
