#pragma once
#include <QLayout>
#include <QObject>

#include <vector>

class QSplitter;

namespace tarnwick::views {

// Layouts whose shape follows the width they are given, so a screen keeps
// working at its smallest size instead of pushing its content out of view.
// Both report their height for a width. Main thread only.

// The item list both layouts keep: items in the order added, owned.
class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget* parent = nullptr);
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    bool hasHeightForWidth() const override { return true; }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

protected:
    // Lays the items out in `rect` (when `apply`), returning the height used.
    virtual int arrange(const QRect& rect, bool apply) const = 0;
    int heightWithin(int width) const; // margins included

    std::vector<QLayoutItem*> items_;
};

// A grid of equal columns, each at least `minColumnWidth` wide: as many
// columns as fit (at most one per item), items in reading order, each at its
// own width at the leading edge of its cell.
class AdaptiveGrid : public ItemListLayout {
public:
    AdaptiveGrid(int minColumnWidth, int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);

    // The number of columns at `width`.
    int columnsFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override { return heightWithin(width); }

private:
    int arrange(const QRect& rect, bool apply) const override;
    int columnWidth() const; // the widest item, and never below the minimum

    int minColumnWidth_;
    int hSpacing_;
    int vSpacing_;
};

// A row that wraps: items left to right at their own size, an item that
// doesn't fit beginning a new line. With `trailingLast`, the last item sits
// at the trailing edge of its line (after a flexible space). Texts on one
// line share their baseline.
class WrapRow : public ItemListLayout {
public:
    explicit WrapRow(int spacing, int lineSpacing, bool trailingLast, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override { return heightWithin(width); }

private:
    int arrange(const QRect& rect, bool apply) const override;

    int spacing_;
    int lineSpacing_;
    bool trailingLast_;
};

// The width of a side column (the sidebar, an inspector) that gives way as
// its window narrows: `ideal` where the window is `roomy` wide or wider,
// `minimum` where it is `narrow` or narrower, evenly in between. So at the
// window's smallest size the middle column, where the names are, gets the
// room the side columns can spare.
struct PaneWidths {
    int minimum, ideal;
    int narrow, roomy; // widths of the window
};
int paneWidth(const PaneWidths& widths, int windowWidth);

// Keeps pane `index` of the two of `splitter` at paneWidth() of its window's
// width each time the splitter is resized (a pane the user dragged keeps its
// width until then). The splitter owns the keeper.
void keepPaneWidth(QSplitter* splitter, int index, const PaneWidths& widths);

// The main window's sidebar (210 to 240) and the inspectors (280 to 330),
// between the window's smallest size and its default one.
inline constexpr PaneWidths sidebarWidths {210, 240, 1000, 1240};
inline constexpr PaneWidths inspectorWidths {280, 330, 1000, 1240};

} // namespace tarnwick::views
