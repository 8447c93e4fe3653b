/*
 * Lays out an inspector paragraph as a header row above a wrapping, mouse-selectable body. The
 * header holds a symbol sized to the caption font's height and the upper-cased title, both in the
 * tint. The getters read the labels' current texts back.
 */
#include "Tarnwick/views/InfoSection.h"

#include "Tarnwick/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick::views {

InfoSection::InfoSection(const QString& title, const std::string& icon, const QString& text, const QColor& tint,
                         QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    const QFont captionFont = textFont(TextStyle::caption, QFont::DemiBold);
    auto* symbol = new QLabel(this);
    // Using the caption font's height keeps the symbol as tall as the title line beside it.
    symbol->setPixmap(symbolPixmap(icon, QFontMetrics(captionFont).height(), tint, devicePixelRatioF()));
    // Upper-cased here, so titleText returns the upper-cased form rather than the title as it was
    // passed.
    title_ = new QLabel(title.toUpper(), this);
    title_->setFont(captionFont);
    title_->setTextFormat(Qt::PlainText);
    setTextColor(title_, tint);
    header->addWidget(symbol);
    header->addWidget(title_);
    header->addStretch(1);
    stack->addLayout(header);

    text_ = new QLabel(text, this);
    text_->setFont(textFont(TextStyle::callout));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(text_);
}

QString InfoSection::titleText() const
{
    return title_->text();
}

QString InfoSection::bodyText() const
{
    return text_->text();
}

} // namespace tarnwick::views
