#pragma once

#include <QColor>

#include <functional>

class QAbstractItemView;
class QFocusEvent;
class QKeyEvent;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;

// Drawing and keys shared by the list rows the views paint themselves. Main
// thread only.
namespace tarnwick::views {

// Paints a row's background into option.rect: the alternate-row base where
// the view asks for it, the selection as a rounded wash of the highlight
// colour (fainter while the window is inactive) that keeps every colour drawn
// on top readable, and around the current row of a list that has the
// keyboard focus a thin outline in the highlight colour, so the row that
// Space acts on is seen. Leaves antialiasing on when it drew the selection or
// the outline; the caller saves and restores the painter around the whole row.
void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option);

// The track of a usage bar drawn in a row: UsageBar's own track, or over the
// selection wash the list's base colour, so the bar stays visible there.
QColor rowBarTrack(const QStyleOptionViewItem& option);

// Whether `event` is the key that flips the current row's checkbox: Space
// (or the keypad's) with no modifier. Ctrl+Space stays the list's own
// (selecting or unselecting the row).
bool isCheckKey(const QKeyEvent* event);

// When the focus comes to `list` other than by the mouse and it has no
// current row, makes `first()` (its first row that can be current) the
// current row, so the outline shows where Space acts. The view sets a current
// row on its first focus only; once that row went (another category, a
// refresh) Tab would otherwise land on no row at all. Brought by the keyboard
// (Tab, Shift+Tab, a shortcut), the focus also selects the current row, so
// the inspector shows what the outline marks.
void showFirstRowOnTab(QAbstractItemView* list, const QFocusEvent* event, const std::function<QModelIndex()>& first);

} // namespace tarnwick::views
