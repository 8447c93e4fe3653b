/*
 * Paints a rounded background and a faint border behind a padded content widget, and can add a
 * focus ring. setFocusShown toggles the ring and repaints only when its state changes.
 */
#include "Tarnwick/views/Card.h"

#include "Tarnwick/views/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwick::views {

Card::Card(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content_);
    // The card expands horizontally but keeps its preferred height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-px border on pixel centres, so it is drawn sharp and not
    // clipped at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor border = primaryColor();
    border.setAlphaF(0.06);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    if (focusShown_) {
        QPainterPath ring;
        // The ring is inset 1 with radius 13, so its 2-px stroke stays inside the card's edge and
        // follows the outer curve.
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(ring);
    }
}

void Card::setFocusShown(bool shown)
{
    // An unchanged state returns early to avoid a needless repaint.
    if (shown == focusShown_)
        return;
    focusShown_ = shown;
    update();
}

} // namespace tarnwick::views
