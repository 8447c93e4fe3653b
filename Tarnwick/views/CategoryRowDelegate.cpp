#include "Tarnwick/views/CategoryRowDelegate.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/RowPainting.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ViewParts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace tarnwick::views {

namespace {

constexpr int leftMargin = 8;
constexpr int rightMargin = 12;
constexpr int vertical = 4; // inset above and below
constexpr int spacing = 12;
constexpr int iconSize = 30;
constexpr int sizeColumn = 90;
constexpr int barWidth = 80;
constexpr int barHeight = 4;
constexpr int kindPadX = 6;
constexpr int kindPadY = 1;
constexpr int nameKindGap = 6;

QFont nameFont() { return textFont(TextStyle::body, QFont::Medium); }
QFont kindFont() { return textFont(TextStyle::caption2, QFont::Medium); }
QFont detailFont() { return textFont(TextStyle::caption); }
QFont sizeFont() { return monospacedDigitsFont(TextStyle::callout, QFont::DemiBold); }
QFont sectionFont() { return textFont(TextStyle::caption, QFont::DemiBold); }

const CategoryListModel::Entry* entryOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const CategoryListModel*>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return nullptr;
    return &model->entry(index.row());
}

// One line: names with line breaks stay one line.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

CategoryRowDelegate::CategoryRowDelegate(QObject* parent) : QStyledItemDelegate(parent), tint_(color(Tint::blue)) {}

int CategoryRowDelegate::itemHeight()
{
    const int texts = QFontMetrics(nameFont()).height() + 3 + QFontMetrics(detailFont()).height();
    return 2 * vertical + std::max({iconSize, texts, SafetyBadge::badgeSize(engine::Safety::caution).height()});
}

int CategoryRowDelegate::sectionHeight()
{
    return QFontMetrics(sectionFont()).height() + 14;
}

QSize CategoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // No width of its own: a row is as wide as the list gives it.
    const bool section = index.data(CategoryListModel::sectionRole).toBool();
    return QSize(0, section ? sectionHeight() : itemHeight());
}

CategoryRowDelegate::Layout CategoryRowDelegate::layout(const QRect& row, const QModelIndex& index) const
{
    Layout l;
    const CategoryListModel::Entry* e = entryOf(index);
    if (!e || e->section)
        return l;
    const QRect inner = row.adjusted(leftMargin, vertical, -rightMargin, -vertical);
    const int midY = inner.center().y();

    const QStyle* style = QApplication::style();
    const int checkW = style->pixelMetric(QStyle::PM_IndicatorWidth);
    const int checkH = style->pixelMetric(QStyle::PM_IndicatorHeight);
    l.check = QRect(inner.left(), midY - checkH / 2, checkW, checkH);
    l.icon = QRect(l.check.right() + 1 + spacing, midY - iconSize / 2, iconSize, iconSize);

    // From the right: the size column, then the badge; both keep their size.
    const QFontMetrics sizeMetrics(sizeFont());
    const int sizeTextH = sizeMetrics.height();
    const int columnH = sizeTextH + 4 + barHeight;
    const int columnTop = midY - columnH / 2;
    const int columnLeft = inner.right() + 1 - sizeColumn;
    l.size = QRect(columnLeft, columnTop, sizeColumn, sizeTextH);
    l.bar = QRect(inner.right() + 1 - barWidth, columnTop + sizeTextH + 4, barWidth, barHeight);
    const QSize badge = SafetyBadge::badgeSize(e->item.safety);
    l.badge = QRect(QPoint(columnLeft - spacing - badge.width(), midY - badge.height() / 2), badge);

    // The texts take what is left, with a flexible space of at least 12 before the badge.
    const int textLeft = l.icon.right() + 1 + spacing;
    const int textRight = l.badge.left() - spacing - 12; // exclusive
    const int room = std::max(0, textRight - textLeft);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics kindMetrics(kindFont());
    const QFontMetrics detailMetrics(detailFont());
    const int nameH = nameMetrics.height();
    const int detailH = detailMetrics.height();
    const int textsTop = midY - (nameH + 3 + detailH) / 2;

    const QString name = oneLine(e->name);
    const QString kind = oneLine(e->kind);
    // Natural widths with a pixel to spare: eliding to the exact advance can cut a text that fits.
    const int kindNatural = kind.isEmpty() ? 0 : kindMetrics.horizontalAdvance(kind) + 2 * kindPadX + 2;
    const int nameNatural = nameMetrics.horizontalAdvance(name) + 2;
    // Both fit: as they are. Otherwise the name keeps at least three fifths of
    // the line, and never less than its first 24 characters where the line has
    // them (all it needs if less); the kind capsule is cut to the rest.
    int kindW = kindNatural;
    if (nameNatural + nameKindGap + kindNatural > room) {
        const int readable = nameMetrics.horizontalAdvance(name.left(24) + QChar(0x2026)) + 2;
        const int nameShare = std::min({nameNatural, std::max(room * 3 / 5, readable), room});
        kindW = std::clamp(room - nameKindGap - nameShare, 0, kindNatural);
        if (kindW < 2 * kindPadX + kindMetrics.horizontalAdvance(QStringLiteral("W…")))
            kindW = 0; // too narrow to say anything: the name takes the line
    }
    const int nameRoom = std::max(0, room - (kindW > 0 ? kindW + nameKindGap : 0));
    const int nameW = std::min(nameNatural, nameRoom);
    l.nameText = nameMetrics.elidedText(name, Qt::ElideRight, nameW);
    l.name = QRect(textLeft, textsTop, nameW, nameH);
    const int kindH = kindMetrics.height() + 2 * kindPadY;
    l.kind = QRect(l.name.right() + 1 + nameKindGap, textsTop + (nameH - kindH) / 2, kindW, kindH);
    l.kindText = kindMetrics.elidedText(kind, Qt::ElideRight, std::max(0, kindW - 2 * kindPadX));
    if (kindW <= 0)
        l.kind = QRect();

    l.detail = QRect(textLeft, textsTop + nameH + 3, room, detailH);
    l.detailText = detailMetrics.elidedText(oneLine(e->detail), Qt::ElideMiddle, room);
    return l;
}

QRect CategoryRowDelegate::sectionRect(const QRect& row)
{
    return row.adjusted(leftMargin, 0, -rightMargin, -4); // room below for descenders
}

QString CategoryRowDelegate::sectionText(const QRect& row, const QModelIndex& index) const
{
    const CategoryListModel::Entry* e = entryOf(index);
    if (!e || !e->section)
        return {};
    const QFontMetrics metrics(sectionFont());
    const int width = sectionRect(row).width();
    const QString title = oneLine(e->title);
    // Natural width with a pixel to spare: eliding to the exact advance can cut a text that fits.
    if (metrics.horizontalAdvance(title) + 2 <= width)
        return title;
    // The name between the quotation marks gives way, cut in its middle: the
    // count before it and the reclaimable figure after it stay whole.
    const qsizetype open = title.indexOf(QChar(0x201C));
    const qsizetype close = title.lastIndexOf(QChar(0x201D));
    if (open < 0 || close <= open)
        return metrics.elidedText(title, Qt::ElideMiddle, width);
    const QString before = title.left(open + 1);
    const QString after = title.mid(close);
    const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after) - 2;
    const QString name = title.mid(open + 1, close - open - 1);
    if (room < metrics.horizontalAdvance(QStringLiteral("W…")))
        return metrics.elidedText(before + QChar(0x2026) + after, Qt::ElideLeft, width); // the figure still ends it
    return before + metrics.elidedText(name, Qt::ElideMiddle, room) + after;
}

QPixmap CategoryRowDelegate::icon(const QModelIndex& index, int size, qreal ratio) const
{
    const CategoryListModel::Entry* e = entryOf(index);
    if (!e)
        return {};
    // What was found when the row was set: a paint never asks the disk (a
    // list repaints often, and the theme's folders are many).
    return FileIcon::pictureNamed(e->iconName, e->item.icon, size, ratio);
}

void CategoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CategoryListModel::Entry* e = entryOf(index);
    if (!e)
        return;
    painter->save();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;

    if (e->section) {
        painter->setFont(sectionFont());
        painter->setPen(secondaryColor());
        painter->drawText(sectionRect(row), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip,
                          sectionText(row, index));
        painter->restore();
        return;
    }

    paintRowBackground(painter, option);

    const Layout l = layout(row, index);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    QStyleOptionButton check;
    check.rect = l.check;
    check.state = QStyle::State_Enabled;
    check.state |= index.data(CategoryListModel::checkedRole).toBool() ? QStyle::State_On : QStyle::State_Off;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, widget);

    painter->drawPixmap(l.icon, icon(index, iconSize, ratio));

    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(nameFont());
    painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, l.nameText);

    if (!l.kind.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill = tint_;
        fill.setAlphaF(0.12);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(l.kind), l.kind.height() / 2.0, l.kind.height() / 2.0);
        // Over the selection wash the capsule sits on the list's own colour, a little stronger, so it
        // never fades into a wash of its own hue.
        if (option.state & QStyle::State_Selected) {
            painter->fillPath(capsule, palette.color(QPalette::Base));
            fill.setAlphaF(0.22);
        }
        painter->fillPath(capsule, fill);
        painter->setFont(kindFont());
        painter->setPen(tint_);
        painter->drawText(l.kind.adjusted(kindPadX, 0, -kindPadX, 0), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, l.kindText);
    }

    painter->setFont(detailFont());
    painter->setPen(secondaryColor());
    painter->drawText(l.detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, l.detailText);

    SafetyBadge::paint(*painter, l.badge, e->item.safety, ratio);

    painter->setFont(sizeFont());
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(l.size, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, bytesText(e->item.size));
    UsageBar::paint(*painter, l.bar, {Segment {{}, e->fraction, tint_, {}}}, rowBarTrack(option));
    painter->restore();
}

CategoryList::CategoryList(CategoryRowDelegate* delegate, QWidget* parent) : QListView(parent), delegate_(delegate)
{
    setItemDelegate(delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
}

QByteArray CategoryList::checkAt(const QPoint& at) const
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || index.data(CategoryListModel::sectionRole).toBool())
        return {};
    // A little more than the box itself, so a click near it still counts.
    const QRect box = delegate_->layout(visualRect(index), index).check.adjusted(-4, -4, 4, 4);
    return box.contains(at) ? index.data(CategoryListModel::idRole).toByteArray() : QByteArray();
}

void CategoryList::mousePressEvent(QMouseEvent* event)
{
    // The checkbox only asks the model to flip; it neither selects nor focuses the row.
    pressedCheck_ = event->button() == Qt::LeftButton ? checkAt(event->position().toPoint()) : QByteArray();
    if (!pressedCheck_.isEmpty())
        return event->accept();
    QListView::mousePressEvent(event);
}

void CategoryList::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressedCheck_.isEmpty()) {
        const QByteArray id = std::exchange(pressedCheck_, QByteArray());
        if (checkAt(event->position().toPoint()) == id)
            Q_EMIT checkToggled(std::string(id.constData(), static_cast<size_t>(id.size())));
        return event->accept();
    }
    QListView::mouseReleaseEvent(event);
}

void CategoryList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!checkAt(event->position().toPoint()).isEmpty())
        return event->accept();
    QListView::mouseDoubleClickEvent(event);
}

void CategoryList::keyPressEvent(QKeyEvent* event)
{
    // Space flips the current row's box as a click on it does (the painted
    // boxes are no widgets of their own, so Tab never reaches them). With
    // Ctrl it keeps its usual meaning: the row's selection.
    if (isCheckKey(event) && currentIndex().isValid()) {
        const QModelIndex index = currentIndex();
        const QByteArray id = index.data(CategoryListModel::sectionRole).toBool()
            ? QByteArray()
            : index.data(CategoryListModel::idRole).toByteArray();
        if (!id.isEmpty())
            Q_EMIT checkToggled(std::string(id.constData(), static_cast<size_t>(id.size())));
        return event->accept();
    }
    QListView::keyPressEvent(event);
}

void CategoryList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    showFirstRowOnTab(this, event, [this] { return moveCursor(MoveNext, Qt::NoModifier); });
}

} // namespace tarnwick::views
