#include "Tarnwick/views/RowPainting.h"

#include "Tarnwick/views/UsageBar.h"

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
        wash.setAlphaF((option.state & QStyle::State_Active) ? 0.24 : 0.14);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(shape, wash);
    }
}

QColor rowBarTrack(const QStyleOptionViewItem& option)
{
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::Base);
    return UsageBar::trackColor();
}

} // namespace tarnwick::views
