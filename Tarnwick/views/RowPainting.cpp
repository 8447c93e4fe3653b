/*
 * Paints the shared background of self-drawn list rows and handles their check key and keyboard
 * focus. paintRowBackground draws three layers in order: the alternate base, then the selection
 * wash, then the focus outline on top. rowBarTrack picks a bar track that stays visible on that
 * wash. isCheckKey and showFirstRowOnTab serve a list's key and focus handlers.
 */
#include "Tarnwick/views/RowPainting.h"

#include "Tarnwick/views/UsageBar.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace tarnwick::views {

void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option)
{
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    if (option.features & QStyleOptionViewItem::Alternate)
        painter->fillRect(row, palette.color(QPalette::AlternateBase));
    if (option.state & QStyle::State_Selected) {
        QColor wash = palette.color(QPalette::Highlight);
        // With the window active the wash is 0.24 opaque, otherwise 0.14; it stays translucent
        // either way, so colours drawn over it keep their hue.
        wash.setAlphaF((option.state & QStyle::State_Active) ? 0.24 : 0.14);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(shape, wash);
    }
    if (option.state & QStyle::State_HasFocus) {
        QColor outline = palette.color(QPalette::Highlight);
        outline.setAlphaF(0.9);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(outline, 1.5));
        painter->setBrush(Qt::NoBrush);
        // The pen is 1.5 wide and its stroke is centred on the path, so an inset of 2.75 puts the
        // outer edge at 2, the same inset as the wash.
        painter->drawRoundedRect(QRectF(row).adjusted(2.75, 1.75, -2.75, -1.75), 6, 6);
    }
}

QColor rowBarTrack(const QStyleOptionViewItem& option)
{
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::Base);
    return UsageBar::trackColor();
}

bool isCheckKey(const QKeyEvent* event)
{
    // KeypadModifier is masked off, so the keypad's Space also counts; any other modifier, such as
    // Ctrl, makes the result false.
    return event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void showFirstRowOnTab(QAbstractItemView* list, const QFocusEvent* event, const std::function<QModelIndex()>& first)
{
    QItemSelectionModel* rows = list->selectionModel();
    // A click sets its own current row, and without a selection model there is nothing to set.
    if (event->reason() == Qt::MouseFocusReason || !rows)
        return;
    if (!list->currentIndex().isValid()) {
        const QModelIndex row = first();
        // A disabled first row is skipped. NoUpdate moves the current row without changing the
        // selection.
        if (row.isValid() && (row.flags() & Qt::ItemIsEnabled))
            rows->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
    // Brought by the keyboard, the outlined row is the chosen one too: the
    // inspector shows the row that Space marks, not "Select an item".
    const QModelIndex current = list->currentIndex();
    const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    // Other reasons, such as the window being reactivated, can move the current row but leave the
    // selection as it was.
    if (keyboard && current.isValid() && (current.flags() & Qt::ItemIsSelectable) && !rows->isSelected(current))
        rows->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace tarnwick::views
