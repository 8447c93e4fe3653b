#include "Tarnwick/views/ViewParts.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/Style.h"

#include <QFrame>
#include <QLabel>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>

namespace tarnwick::views {

QString displayText(const std::string& text)
{
    return QString::fromStdString(text);
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString bytesText(int64_t count)
{
    return displayText(engine::Fmt::bytes(count));
}

QString withNumber(QString text, const char* placeholder, long long n)
{
    return text.replace(QLatin1String(placeholder), QString::number(n));
}

void setFigureText(QLabel* label, const QString& text)
{
    if (label->text() == text && label->minimumSize() == label->maximumSize())
        return;
    // A label of fixed size asks no layout for room when its text changes.
    label->setText(text);
    const QSize needed = label->sizeHint();
    if (label->minimumSize() != needed || label->maximumSize() != needed)
        label->setFixedSize(needed);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    QColor c = primaryColor();
    c.setAlphaF(0.15);
    palette.setColor(QPalette::WindowText, c);
    line->setPalette(palette);
    return line;
}

QPushButton* labelledButton(const QString& text, std::string_view symbol, QWidget* parent)
{
    return new QPushButton(symbolIcon(symbol), text, parent);
}

void makeProminent(QPushButton* button, const QColor& tint, bool large)
{
    // White on the tint as given can be too faint to read (the system red):
    // the fill is deepened until the label reads at 4.5:1.
    const QColor fill = fillForWhite(tint);
    // The 2-pixel border is the fill's own colour until the button has the
    // keyboard focus: then it is the focus colour, so Tab shows where Space
    // and Return act (the style's own dotted focus frame is lost on the fill).
    const QString padding = large ? QStringLiteral("5px 14px") : QStringLiteral("2px 10px");
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: 2px solid %1;"
                                         " border-radius: 6px; padding: %3; font-weight: 600; }"
                                         "QPushButton:focus { border-color: palette(highlight); }"
                                         "QPushButton:pressed { background-color: %4; border-color: %4; }"
                                         "QPushButton:disabled { background-color: %2; border-color: transparent;"
                                         " color: rgba(255,255,255,0.75); }")
                              .arg(fill.name(), styleColor(tint, 0.45), padding, fill.darker(120).name()));
    // The symbol in the label's white: theme symbols are drawn dark.
    if (!button->icon().isNull()) {
        const qreal ratio = button->devicePixelRatioF();
        QPixmap symbol = button->icon().pixmap(button->iconSize(), ratio);
        {
            QPainter painter(&symbol);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRect(QPoint(0, 0), symbol.size()), Qt::white);
        }
        button->setIcon(QIcon(symbol));
    }
    if (large) {
        QFont f = button->font();
        f.setPointSizeF(f.pointSizeF() * 1.1);
        button->setFont(f);
    }
}

QString styleColor(const QColor& tint, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(tint.red()).arg(tint.green()).arg(tint.blue()).arg(alpha);
}

} // namespace tarnwick::views
