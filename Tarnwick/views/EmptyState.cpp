/*
 * Builds a centred placeholder column: a stretch, the symbol picture, the title, the description
 * and a closing stretch, so the block sits in the vertical middle. addAction slots widgets in just
 * before the closing stretch. BusyIndicator wraps an indeterminate progress bar at a fixed size.
 */
#include "Tarnwick/views/EmptyState.h"

#include "Tarnwick/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarnwick::views {

EmptyState::EmptyState(const QString& title, const std::string& symbol, const QString& description,
                       QWidget* parent)
    : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setSpacing(8);
    column_->setContentsMargins(40, 20, 40, 20);
    // This top stretch and the bottom one split the spare height equally. addAction relies on the
    // bottom stretch staying the last item.
    column_->addStretch(1);

    auto* picture = new QLabel(this);
    // Rendered once, 44 pixels high, at the pixel ratio the widget has when it is constructed.
    picture->setPixmap(symbolPixmap(symbol, 44, secondaryColor(), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    column_->addWidget(picture);

    // Titles and descriptions can carry folder names (the scan status): plain text.
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    title_->setFont(textFont(TextStyle::title2, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column_->addWidget(title_);

    description_ = new QLabel(this);
    description_->setTextFormat(Qt::PlainText);
    description_->setText(description);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    setTextColor(description_, secondaryColor());
    // No alignment flag: a wrapping label given one no longer gets the height its lines need.
    column_->addWidget(description_);
    column_->addStretch(1);
}

void EmptyState::setTitle(const QString& title)
{
    title_->setText(title);
}

void EmptyState::setDescription(const QString& description)
{
    description_->setText(description);
}

// count() − 1 is the index of the trailing stretch. With the five items (stretch, picture, title,
// description, stretch), the first action lands at index 4, and each later action goes under the
// ones before it.
void EmptyState::addAction(QWidget* action)
{
    // Before the trailing stretch.
    column_->insertWidget(column_->count() - 1, action, 0, Qt::AlignHCenter);
}

QString EmptyState::title() const
{
    return title_->text();
}

QString EmptyState::description() const
{
    return description_->text();
}

BusyIndicator::BusyIndicator(Size size, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);
    // Mini is 36 × 6 and anything else is 60 × 8; the fixed size policy below keeps the layout
    // from stretching the widget.
    bar->setFixedSize(size == Size::mini ? QSize(36, 6) : QSize(60, 8));
    layout->addWidget(bar);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace tarnwick::views
