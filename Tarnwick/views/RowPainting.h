#pragma once

#include <QColor>

class QPainter;
class QStyleOptionViewItem;

// Drawing shared by the list rows the views paint themselves. Main thread only.
namespace tarnwick::views {

// Paints a row's background into option.rect: the alternate-row base where
// the view asks for it, and the selection as a rounded wash of the highlight
// colour (fainter while the window is inactive) that keeps every colour drawn
// on top readable. Leaves antialiasing on when it drew the selection; the
// caller saves and restores the painter around the whole row.
void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option);

// The track of a usage bar drawn in a row: UsageBar's own track, or over the
// selection wash the list's base colour, so the bar stays visible there.
QColor rowBarTrack(const QStyleOptionViewItem& option);

} // namespace tarnwick::views
