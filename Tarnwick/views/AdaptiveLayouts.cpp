/*
 * Provides two width-driven layouts and a rule for side-pane widths. ItemListLayout owns the items
 * and sends both placement (setGeometry) and measurement (heightForWidth) through one
 * arrange(rect, apply), so the height reported for a width is the height that placement uses.
 * AdaptiveGrid packs items into equal columns. WrapRow flows them into lines with shared text
 * baselines. paneWidth interpolates a pane's width from the window width, and PaneWidthKeeper
 * reapplies it on each splitter resize.
 */
#include "Tarnwick/views/AdaptiveLayouts.h"

#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnwick::views {

namespace {

// An item's own size. (A layout item of a widget that may shrink at will
// reports a width of 0; here every item starts from what it would like.)
QSize hintOf(const QLayoutItem* item)
{
    if (const QWidget* w = item->widget())
        return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    return item->sizeHint();
}

// How far below an item's top its text baseline lies; for items without
// text, their bottom.
int baseline(QLayoutItem* item, int height)
{
    if (auto* label = qobject_cast<QLabel*>(item->widget())) {
        const QFontMetrics metrics(label->font());
        const QRect inner = QRect(0, 0, 1, height).marginsRemoved(label->contentsMargins());
        // With height 20, margins 2 top and 2 bottom, font height 14 and ascent 11, this gives 2 +
        // (16 − 14) / 2 + 11 = 14.
        return inner.top() + (inner.height() - metrics.height()) / 2 + metrics.ascent();
    }
    return height;
}

} // namespace

ItemListLayout::ItemListLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ItemListLayout::~ItemListLayout()
{
    // The layout owns its items, so it deletes them; takeAt hands ownership back to the caller.
    for (QLayoutItem* item : items_)
        delete item;
}

void ItemListLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    // Invalidating makes the parent recompute its layout with the new item.
    invalidate();
}

QLayoutItem* ItemListLayout::itemAt(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < items_.size() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

void ItemListLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int ItemListLayout::heightWithin(int width) const
{
    const QMargins m = contentsMargins();
    // The width is kept at least 1, so arrange always gets a positive width. The margins are added
    // back to the measured height.
    return arrange(QRect(0, 0, std::max(1, width - m.left() - m.right()), 0), false) + m.top() + m.bottom();
}

AdaptiveGrid::AdaptiveGrid(int minColumnWidth, int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : ItemListLayout(parent), minColumnWidth_(minColumnWidth), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing)
{
}

int AdaptiveGrid::columnWidth() const
{
    int width = minColumnWidth_;
    for (QLayoutItem* item : items_)
        width = std::max(width, hintOf(item).width());
    return width;
}

int AdaptiveGrid::columnsFor(int width) const
{
    if (items_.empty())
        return 1;
    // With width 500, spacing 10 and a column width of 150, (500 + 10) / (150 + 10) = 3 columns.
    // The clamp then keeps between 1 column and one per item.
    const int fit = (width + hSpacing_) / (columnWidth() + hSpacing_);
    return std::clamp(fit, 1, static_cast<int>(items_.size()));
}

int AdaptiveGrid::arrange(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    // Continuing the example, (500 − 2 × 10) / 3 = 160 per cell.
    const int cell = std::max(0, (rect.width() - hSpacing_ * (columns - 1)) / columns);
    int y = rect.top();
    for (size_t first = 0; first < items_.size(); first += static_cast<size_t>(columns)) {
        int rowHeight = 0;
        const size_t end = std::min(items_.size(), first + static_cast<size_t>(columns));
        for (size_t i = first; i < end; ++i)
            rowHeight = std::max(rowHeight, hintOf(items_[i]).height());
        if (apply) {
            for (size_t i = first; i < end; ++i) {
                const int column = static_cast<int>(i - first);
                const QSize hint = hintOf(items_[i]);
                // Each item is centred vertically in its row, left-aligned in its cell, and
                // narrowed to the cell when wider.
                items_[i]->setGeometry(QRect(rect.left() + column * (cell + hSpacing_), y + (rowHeight - hint.height()) / 2,
                                             std::min(hint.width(), cell), hint.height()));
            }
        }
        // Vertical spacing goes only between rows, never after the last one.
        y += rowHeight + (end < items_.size() ? vSpacing_ : 0);
    }
    return y - rect.top();
}

QSize AdaptiveGrid::sizeHint() const
{
    // The preferred size puts every item in a single row.
    const int columns = static_cast<int>(std::max<size_t>(1, items_.size()));
    const QMargins m = contentsMargins();
    const int width = columns * columnWidth() + (columns - 1) * hSpacing_ + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGrid::minimumSize() const
{
    const QMargins m = contentsMargins();
    // The minimum width is one column, so the grid can shrink to a single column.
    const int width = columnWidth() + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

WrapRow::WrapRow(int spacing, int lineSpacing, bool trailingLast, QWidget* parent)
    : ItemListLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing), trailingLast_(trailingLast)
{
}

int WrapRow::arrange(const QRect& rect, bool apply) const
{
    // Lines of visible items, each as wide as the row allows (an item wider
    // than the whole row gets a line of its own and the row's width).
    std::vector<std::vector<QLayoutItem*>> lines(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        // Empty items, such as hidden widgets, take no place and no spacing.
        if (item->isEmpty())
            continue;
        const int width = std::min(hintOf(item).width(), rect.width());
        // A break happens only after a non-empty line, so an item wider than the row still starts
        // a line and is narrowed to the row's width.
        if (!lines.back().empty() && x + spacing_ + width > rect.width()) {
            lines.emplace_back();
            x = 0;
        }
        x += (lines.back().empty() ? 0 : spacing_) + width;
        lines.back().push_back(item);
    }
    int y = rect.top();
    for (size_t l = 0; l < lines.size(); ++l) {
        const auto& line = lines[l];
        if (line.empty())
            continue;
        // Texts share a baseline; other items (buttons, a badge) are centred
        // on the line, which is as tall as the tallest of either.
        int above = 0, below = 0, others = 0;
        for (QLayoutItem* item : line) {
            const int height = hintOf(item).height();
            if (qobject_cast<QLabel*>(item->widget())) {
                above = std::max(above, baseline(item, height));
                below = std::max(below, height - baseline(item, height));
            } else {
                others = std::max(others, height);
            }
        }
        const int lineHeight = std::max(above + below, others);
        if (apply) {
            // In that example, the labels' common block starts 4 below the line's top.
            const int textTop = y + (lineHeight - above - below) / 2;
            int at = rect.left();
            for (QLayoutItem* item : line) {
                const QSize hint = hintOf(item);
                const int width = std::min(hint.width(), rect.width());
                // When the last item is hidden, it belongs to no line, so no item trails.
                const bool trailing = trailingLast_ && item == items_.back();
                // A trailing item is right-aligned; `at` still advances, but nothing follows it.
                const int left = trailing ? rect.right() + 1 - width : at;
                const bool text = qobject_cast<QLabel*>(item->widget()) != nullptr;
                // Each label is shifted so that its own baseline lands at textTop + above.
                const int top = text ? textTop + above - baseline(item, hint.height()) : y + (lineHeight - hint.height()) / 2;
                item->setGeometry(QRect(left, top, width, hint.height()));
                at += width + spacing_;
            }
        }
        y += lineHeight + (l + 1 < lines.size() ? lineSpacing_ : 0);
    }
    return y - rect.top();
}

QSize WrapRow::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            width += (width ? spacing_ : 0) + hintOf(item).width();
    width += contentsMargins().left() + contentsMargins().right();
    return QSize(width, heightForWidth(width));
}

QSize WrapRow::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    width += contentsMargins().left() + contentsMargins().right();
    return QSize(width, heightForWidth(width));
}

int paneWidth(const PaneWidths& widths, int windowWidth)
{
    // Requiring roomy to exceed narrow keeps the division below on a positive span.
    if (windowWidth >= widths.roomy || widths.roomy <= widths.narrow)
        return widths.ideal;
    if (windowWidth <= widths.narrow)
        return widths.minimum;
    // For sidebarWidths at a window 1120 wide, through = 120 / 240 = 0.5, giving 210 + 15 = 225.
    const double through = double(windowWidth - widths.narrow) / double(widths.roomy - widths.narrow);
    return widths.minimum + int(std::lround(through * (widths.ideal - widths.minimum)));
}

namespace {

class PaneWidthKeeper : public QObject {
public:
    PaneWidthKeeper(QSplitter* splitter, int index, const PaneWidths& widths)
        : QObject(splitter), splitter_(splitter), index_(index), widths_(widths)
    {
        splitter->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The splitter's new size is already its own when the event comes;
        // sizes that add up to it are kept as they are by its own handling.
        // (The window has its new size before any of its parts.)
        if (watched == splitter_ && event->type() == QEvent::Resize && splitter_->count() == 2) {
            // The room is what both panes share after the handle.
            const int room = splitter_->contentsRect().width() - splitter_->handleWidth();
            // The pane is capped at the room, which is never below 0, so the other pane never gets
            // a negative width.
            const int pane = std::min(paneWidth(widths_, splitter_->window()->width()), std::max(0, room));
            // Both entries start as the other pane's share, and then entry `index_` is set to the
            // pane's width.
            QList<int> sizes {room - pane, room - pane};
            sizes[index_] = pane;
            splitter_->setSizes(sizes);
        }
        // Returning false lets the splitter handle the resize itself as well.
        return false;
    }

private:
    QSplitter* splitter_;
    int index_;
    PaneWidths widths_;
};

} // namespace

void keepPaneWidth(QSplitter* splitter, int index, const PaneWidths& widths)
{
    // The keeper is parented to the splitter, so it is deleted along with it.
    new PaneWidthKeeper(splitter, index, widths);
}

} // namespace tarnwick::views
