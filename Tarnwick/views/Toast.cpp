#include "Tarnwick/views/Toast.h"

#include "Tarnwick/views/Style.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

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
    symbol->setAlignment(Qt::AlignCenter);

    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("toastText"));
    label_->setFont(textFont(TextStyle::callout));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A wrapped text's height follows its width (a size policy set after the
    // wrap loses that, and the card is then sized by a guess).
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label_->setSizePolicy(policy);

    dismissButton_ = new QToolButton(this);
    dismissButton_->setObjectName(QStringLiteral("toastDismiss"));
    dismissButton_->setAutoRaise(true);
    dismissButton_->setIcon(QIcon(symbolPixmap("xmark.circle.fill", 16, secondaryColor(), devicePixelRatioF())));
    dismissButton_->setIconSize(QSize(16, 16));
    dismissButton_->setCursor(Qt::PointingHandCursor);

    // The row is top-aligned, each part centred on the text's first line: the
    // symbol and the close button stand in a band as high as the tallest of
    // the three, and the text starts half the rest of that band down. Aligned
    // by their tops alone, one line of text was centred on the (taller)
    // button, below the symbol's middle, and two lines began above it.
    const int firstLine = QFontMetrics(label_->font()).height();
    const int band = std::max({firstLine, symbol->sizeHint().height(), dismissButton_->sizeHint().height()});
    symbol->setFixedHeight(band);
    dismissButton_->setFixedHeight(band);
    label_->setContentsMargins(0, (band - firstLine) / 2, 0, 0);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(label_, 1, Qt::AlignTop);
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
