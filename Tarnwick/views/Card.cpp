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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor border = primaryColor();
    border.setAlphaF(0.06);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

} // namespace tarnwick::views
