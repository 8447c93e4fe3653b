#include "Tarnwick/views/Toast.h"

#include "Tarnwick/views/Style.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tarnwick::views {

Toast::Toast(const QString& text, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(maximumCardWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolPixmap("sparkles", 16, color(Tint::green), devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);

    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("toastText"));
    label_->setFont(textFont(TextStyle::callout));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignTop);

    dismissButton_ = new QToolButton(this);
    dismissButton_->setObjectName(QStringLiteral("toastDismiss"));
    dismissButton_->setAutoRaise(true);
    dismissButton_->setIcon(QIcon(symbolPixmap("xmark.circle.fill", 16, secondaryColor(), devicePixelRatioF())));
    dismissButton_->setIconSize(QSize(16, 16));
    dismissButton_->setCursor(Qt::PointingHandCursor);
    connect(dismissButton_, &QToolButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    row->addWidget(dismissButton_, 0, Qt::AlignTop);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.33 * 255)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

void Toast::setText(const QString& text)
{
    label_->setText(text);
}

QString Toast::text() const
{
    return label_->text();
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.97);
    painter.fillPath(card, material);
}

} // namespace tarnwick::views
