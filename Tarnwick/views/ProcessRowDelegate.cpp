/*
 * Paints the two kinds of row in the processes list and turns clicks and keys on their painted
 * checkboxes and chevrons into model changes. `layout` is the one geometry shared by both sides:
 * `paint` draws into its rectangles, `helpEvent` tests the lock against it, and `ProcessTree`
 * hit-tests presses against the same boxes, so moving a part there moves its drawing and its click
 * area together. Everything drawn comes from the model's roles; the delegate itself keeps only a
 * cache of icon pictures. A checkbox or chevron acts on release over the same part of the same
 * row.
 */
#include "Tarnwick/views/ProcessRowDelegate.h"

#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/RowPainting.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

namespace tarnwick::views {

namespace {

// Sizes in the view's logical pixels, read by `layout` and the row heights; changing one moves
// both the drawing and the hit areas that `ProcessTree` derives from the same layout.
constexpr int margin = 6;
constexpr int spacing = 10;
constexpr int checkSize = 16;
constexpr int chevronWidth = 12;
constexpr int iconSize = 26;
constexpr int processIndent = 34;
constexpr int cpuWidth = 74;
constexpr int memoryWidth = 90;
constexpr int barHeight = 4;
constexpr int lockSize = 12;

// The row heights are measured from these fonts once, at first use.
QFont groupNameFont() { return textFont(TextStyle::body, QFont::Medium); }
QFont processNameFont() { return textFont(TextStyle::callout); }
QFont captionFont() { return textFont(TextStyle::caption); }
QFont cpuFont() { return monospacedDigitsFont(TextStyle::caption); }
QFont groupMemoryFont() { return monospacedDigitsFont(TextStyle::callout, QFont::DemiBold); }
QFont processMemoryFont() { return monospacedDigitsFont(TextStyle::callout); }

int lineHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

// The secondary colour at 60% of its opacity, so a fully opaque one becomes alpha 0.6; used for
// the PID text and the lock.
QColor tertiaryColor()
{
    QColor c = secondaryColor();
    c.setAlphaF(c.alphaF() * 0.6);
    return c;
}

// Line breaks in names would make the one line two.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A box of the given size at x, centred vertically in the row with odd leftovers rounded down: a
// 16-high box in a 41-high row starts 12 below its top.
QRect centredBox(int x, int width, int height, const QRect& row)
{
    return QRect(x, row.top() + (row.height() - height) / 2, width, height);
}

// A quit box is round: a ring on the row's base when unmarked; filled with
// the highlight colour under a check mark when marked; faded where the
// process can't be marked, so it looks it and doesn't merely ignore clicks.
void paintQuitBox(QPainter* painter, const QRect& box, const QPalette& palette, bool on, bool enabled)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.45);
    // Inset by half a pixel so the 1-pixel ring's stroke, which is centred on the outline, stays
    // within the box.
    const QRectF circle = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!on) {
        painter->setPen(QPen(palette.color(QPalette::Active, QPalette::Mid), 1.0));
        painter->setBrush(palette.color(QPalette::Active, QPalette::Base));
        painter->drawEllipse(circle);
        // Restored before the early return so the caller's painter, opacity and antialiasing
        // included, is left as it was.
        painter->restore();
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(QPalette::Active, QPalette::Highlight));
    painter->drawEllipse(circle);
    // The tick's width scales with the circle: a 16-pixel box gives a 15-pixel circle and a stroke
    // about 1.7 wide.
    QPen tick(palette.color(QPalette::Active, QPalette::HighlightedText), circle.width() / 9.0);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter->setPen(tick);
    painter->setBrush(Qt::NoBrush);
    const auto point = [&](qreal x, qreal y) {
        return QPointF(circle.left() + x * circle.width(), circle.top() + y * circle.height());
    };
    // The check mark's three corners as fractions of the circle, so the mark scales with the box.
    const QPointF mark[] = {point(0.29, 0.52), point(0.44, 0.67), point(0.72, 0.36)};
    painter->drawPolyline(mark, 3);
    painter->restore();
}

} // namespace

ProcessRowDelegate::ProcessRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Row heights are asked for every row at every layout: worked out once.
int ProcessRowDelegate::groupHeight()
{
    // The tallest of the icon, the name over the subtitle (2 apart) and the memory over its bar (4
    // apart), plus 3 above and below and 4 more.
    static const int height = [] {
        const int names = lineHeight(groupNameFont()) + 2 + lineHeight(captionFont());
        const int figures = lineHeight(groupMemoryFont()) + 4 + barHeight;
        return std::max({iconSize, names, figures}) + 2 * 3 + 4;
    }();
    return height;
}

int ProcessRowDelegate::processHeight()
{
    // The tallest of the checkbox and the two text lines, plus 2 above and below and 4 more.
    static const int height =
        std::max({checkSize, lineHeight(processNameFont()), lineHeight(processMemoryFont())}) + 2 * 2 + 4;
    return height;
}

ProcessRowDelegate::Layout ProcessRowDelegate::layout(const QRect& row, bool group, bool locked)
{
    // Works inward from both edges: the checkbox from the left margin, memory then CPU from the
    // right, and the text gets what lies between. For a 400-wide row at x 0: check 6–21, CPU
    // 220–293, memory from 304, text ends at 210.
    Layout l;
    const int left = row.left() + margin;
    // One past the last pixel inside the right margin, so subtracting memoryWidth puts the memory
    // column flush against it.
    const int right = row.right() + 1 - margin;
    l.check = centredBox(left, checkSize, checkSize, row);
    int x = l.check.right() + 1 + spacing;
    const int memoryLeft = right - memoryWidth;
    const int cpuLeft = memoryLeft - spacing - cpuWidth;
    l.cpu = QRect(cpuLeft, row.top(), cpuWidth, row.height());
    int textRight = cpuLeft - spacing;
    // Group rows go on after the checkbox with the chevron and the icon: in the example chevron
    // 32–43, icon 54–79, text from 90. The chevron's box is reserved whether or not the model
    // shows one, so names line up across groups.
    if (group) {
        l.chevron = centredBox(x, chevronWidth, chevronWidth, row);
        x = l.chevron.right() + 1 + spacing;
        l.icon = centredBox(x, iconSize, iconSize, row);
        x = l.icon.right() + 1 + spacing;
        // The lock takes the right end of the text span and the text stops 10 before it: in the
        // example the lock spans 198–209 and the name's width falls from 120 to 98.
        if (locked) {
            l.lock = centredBox(textRight - lockSize, lockSize, lockSize, row);
            textRight = l.lock.left() - spacing;
        }
        const int nameHeight = lineHeight(groupNameFont());
        const int subtitleHeight = lineHeight(captionFont());
        // The name and subtitle, 2 apart, are centred as one block; the memory and bar, 4 apart,
        // are centred the same way below.
        const int top = row.top() + (row.height() - nameHeight - 2 - subtitleHeight) / 2;
        const int width = std::max(0, textRight - x);
        l.name = QRect(x, top, width, nameHeight);
        l.subtitle = QRect(x, top + nameHeight + 2, width, subtitleHeight);
        const int memoryHeight = lineHeight(groupMemoryFont());
        const int figuresTop = row.top() + (row.height() - memoryHeight - 4 - barHeight) / 2;
        l.memory = QRect(memoryLeft, figuresTop, memoryWidth, memoryHeight);
        l.bar = QRect(right - barWidth, figuresTop + memoryHeight + 4, barWidth, barHeight);
    } else {
        // Process rows have no chevron or icon and indent by 34 instead, which in the example puts
        // the name at 66 with 144 to use.
        x += processIndent;
        // The name takes what it needs; "PID n" follows it, both inside the space left.
        l.name = QRect(x, row.top(), std::max(0, textRight - x), row.height());
        // Process figures span the full row height and are centred vertically by the text flags,
        // since these rows have a single line.
        l.memory = QRect(memoryLeft, row.top(), memoryWidth, row.height());
    }
    return l;
}

// Top-level indexes are groups and children are processes, the same split `paint` uses to choose
// what to draw.
QSize ProcessRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Only the height counts: a row is as wide as the list.
    return QSize(0, index.parent().isValid() ? processHeight() : groupHeight());
}

bool ProcessRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Only group rows can be locked; when not locked, `lock` is an empty rectangle and the test
    // below fails.
    const bool locked = !index.parent().isValid() && index.data(ProcessListModel::LockedRole).toBool();
    const QRect lock = layout(option.rect, true, locked).lock;
    // The lock's hover area extends 3 pixels past it on each side.
    if (event->type() == QEvent::ToolTip && locked && lock.adjusted(-3, -3, 3, 3).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view->viewport(), lock);
        return true;
    }
    // Any other help event, or a tooltip request elsewhere on the row, hides a shown tip;
    // returning true for ToolTip keeps the base class from showing the row's ToolTipRole text
    // anywhere but over the lock.
    QToolTip::hideText();
    return event->type() == QEvent::ToolTip;
}

QPixmap ProcessRowDelegate::icon(const QModelIndex& index, qreal ratio) const
{
    const QVariant path = index.data(ProcessListModel::IconPathRole);
    const QString symbol = index.data(ProcessListModel::SymbolRole).toString();
    // The key joins the path, symbol and pixel ratio with line breaks, so each scale gets its own
    // picture.
    const QString key = path.toString() + QLatin1Char('\n') + symbol + QLatin1Char('\n') + QString::number(ratio);
    const auto found = icons_.constFind(key);
    if (found != icons_.constEnd())
        return *found;
    // An invalid variant means no icon path and is passed on as an empty optional rather than an
    // empty string.
    std::optional<std::string> file;
    if (path.isValid())
        file = path.toString().toStdString();
    QPixmap picture = FileIcon::picture(file, symbol.toStdString(), iconSize, ratio);
    icons_.insert(key, picture);
    return picture;
}

void ProcessRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool group = !index.parent().isValid();
    const bool locked = group && index.data(ProcessListModel::LockedRole).toBool();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    const QWidget* widget = option.widget;
    // The pixel ratio of the surface being painted, or 1 without a device; icons and symbols are
    // requested at this ratio.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Pen and font change throughout below; this save and the final restore hand the painter back
    // unchanged.
    painter->save();

    paintRowBackground(painter, option);

    const Layout l = layout(row, group, locked);

    // Filled only when the model reports Checked, any other state draws the ring; faded where
    // MarkableRole is false.
    paintQuitBox(painter, l.check, palette, index.data(Qt::CheckStateRole).toInt() == Qt::Checked,
                 index.data(ProcessListModel::MarkableRole).toBool());

    const QString name = oneLine(index.data(Qt::DisplayRole).toString());
    if (group) {
        if (index.data(ProcessListModel::ChevronVisibleRole).toBool()) {
            // Expansion is asked of the view, not the model; painted for any other widget, the
            // chevron stays unturned.
            const auto* tree = qobject_cast<const QTreeView*>(widget);
            const bool open = tree && tree->isExpanded(index);
            QPixmap arrow = symbolPixmap("chevron.right", chevronWidth, secondaryColor(), ratio);
            painter->save();
            // Translating to the box centre first makes the rotation turn the arrow about its
            // middle; it is then drawn centred on the origin.
            painter->translate(QRectF(l.chevron).center());
            if (open) // a quarter turn while expanded
                painter->rotate(90);
            painter->drawPixmap(QRectF(-chevronWidth / 2.0, -chevronWidth / 2.0, chevronWidth, chevronWidth), arrow,
                                QRectF(arrow.rect()));
            painter->restore();
        }
        painter->drawPixmap(l.icon, icon(index, ratio));

        painter->setFont(groupNameFont());
        painter->setPen(palette.color(QPalette::Text));
        // Elided to the width `layout` gave, with line breaks already turned into spaces by
        // oneLine.
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(groupNameFont()).elidedText(name, Qt::ElideRight, l.name.width()));
        painter->setFont(captionFont());
        painter->setPen(secondaryColor());
        painter->drawText(l.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(captionFont()).elidedText(index.data(ProcessListModel::SubtitleRole).toString(),
                                                                  Qt::ElideRight, l.subtitle.width()));
        if (locked)
            painter->drawPixmap(l.lock, symbolPixmap("lock.fill", lockSize, tertiaryColor(), ratio));

        painter->setFont(cpuFont());
        painter->setPen(secondaryColor());
        painter->drawText(l.cpu, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(ProcessListModel::CpuTextRole).toString());
        painter->setFont(groupMemoryFont());
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(l.memory, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(ProcessListModel::MemoryTextRole).toString());
        // A single segment over the row's track, its length taken from BarFractionRole as given.
        UsageBar::paint(*painter, l.bar,
                        {Segment{{}, index.data(ProcessListModel::BarFractionRole).toDouble(), color(Tint::blue), {}}},
                        rowBarTrack(option));
    } else {
        const QString pid = index.data(ProcessListModel::SubtitleRole).toString();
        const QFontMetrics nameMetrics(processNameFont());
        const QFontMetrics pidMetrics(cpuFont());
        const int pidWidth = pidMetrics.horizontalAdvance(pid);
        // The name takes its natural width, but never so much that the PID no longer fits after
        // it: with 144 available and a 40-wide PID, at most 94.
        const int nameWidth = std::min(nameMetrics.horizontalAdvance(name), std::max(0, l.name.width() - spacing - pidWidth));
        painter->setFont(processNameFont());
        painter->setPen(palette.color(QPalette::Text));
        const QRect nameRect(l.name.left(), l.name.top(), nameWidth, l.name.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          nameMetrics.elidedText(name, Qt::ElideRight, nameWidth));
        painter->setFont(cpuFont());
        painter->setPen(tertiaryColor());
        // The PID starts 10 after the name and takes what remains of the text span, elided if even
        // that is too narrow.
        const QRect pidRect(nameRect.right() + 1 + spacing, l.name.top(),
                            std::max(0, l.name.right() - nameRect.right() - spacing), l.name.height());
        painter->drawText(pidRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          pidMetrics.elidedText(pid, Qt::ElideRight, pidRect.width()));
        painter->setPen(secondaryColor());
        painter->drawText(l.cpu, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(ProcessListModel::CpuTextRole).toString());
        painter->setFont(processMemoryFont());
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(l.memory, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(ProcessListModel::MemoryTextRole).toString());
    }
    painter->restore();
}

// No indentation and no root decoration: the delegate draws the chevron and the process indent
// itself, and `layout` places parts from the row rectangle it is given.
ProcessTree::ProcessTree(QWidget* parent) : QTreeView(parent), delegate_(new ProcessRowDelegate(this))
{
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Group and process rows differ in height, so each row is sized from its own sizeHint.
    setUniformRowHeights(false);
    setAllColumnsShowFocus(true);
    // With the header hidden, the one column stretches to the viewport's width, which becomes the
    // row width `layout` works in.
    header()->setStretchLastSection(true);
}

void ProcessTree::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The processes of a collapsed group aren't drawn: nothing to repaint, and
    // finding where such a row would be means a search through every shown row.
    if (topLeft.parent().isValid() && !isExpanded(topLeft.parent()))
        return;
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

// Locked is passed as false because only the lock and the text width depend on it; the checkbox
// lies in the same place either way.
QRect ProcessTree::checkRect(const QModelIndex& index) const
{
    const QRect row = visualRect(index);
    if (row.isEmpty())
        return {};
    return ProcessRowDelegate::layout(row, !index.parent().isValid(), false).check;
}

QRect ProcessTree::chevronRect(const QModelIndex& index) const
{
    const QRect row = visualRect(index);
    // Process rows have no chevron, so their rectangle is empty.
    if (row.isEmpty() || index.parent().isValid())
        return {};
    return ProcessRowDelegate::layout(row, true, false).chevron;
}

// The checkbox is tested before the chevron, and the chevron counts only where the model shows
// one; both areas extend 4 pixels past the drawn box.
ProcessTree::Part ProcessTree::partAt(const QPoint& at, QModelIndex* index) const
{
    *index = indexAt(at);
    if (!index->isValid())
        return Part::none;
    // A little more than the box itself, so a click near it still counts.
    if (checkRect(*index).adjusted(-4, -4, 4, 4).contains(at))
        return Part::check;
    if (index->data(ProcessListModel::ChevronVisibleRole).toBool() && chevronRect(*index).adjusted(-4, -4, 4, 4).contains(at))
        return Part::chevron;
    return Part::none;
}

void ProcessTree::mousePressEvent(QMouseEvent* event)
{
    QModelIndex index;
    // Only the left button can hit a part; other buttons go straight to the default handling.
    const Part part = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &index) : Part::none;
    if (part == Part::none) {
        pressedPart_ = Part::none;
        QTreeView::mousePressEvent(event);
        return;
    }
    // The checkbox and the chevron act on release; they neither select nor focus the row.
    pressed_ = index;
    pressedPart_ = part;
    event->accept();
}

void ProcessTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressedPart_ == Part::none) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    QModelIndex index;
    const Part part = partAt(event->position().toPoint(), &index);
    // The pressed part is cleared before the check, so a release anywhere else simply ends the
    // gesture.
    const Part pressed = pressedPart_;
    pressedPart_ = Part::none;
    event->accept();
    // Acts only when released over the same part of the same row, as a button does; the event is
    // accepted either way, so the view never sees half of such a click.
    if (part != pressed || index != QModelIndex(pressed_))
        return;
    if (part == Part::check) {
        toggleCheck(index);
    } else {
        setExpanded(index, !isExpanded(index));
    }
}

void ProcessTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QModelIndex index;
    if (partAt(event->position().toPoint(), &index) != Part::none) {
        // A quick second click on a checkbox or chevron is a second click, not a double click.
        mousePressEvent(event);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

// Reads the current state and asks the model for the opposite one; any state other than Checked
// leads to Checked.
void ProcessTree::toggleCheck(const QModelIndex& index)
{
    if (!index.data(ProcessListModel::MarkableRole).toBool())
        return;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void ProcessTree::keyPressEvent(QKeyEvent* event)
{
    // Space flips the current row's box as a click on it does: the painted
    // boxes are no widgets of their own, so Tab never reaches them, and this
    // list has no menu to mark from.
    if (isCheckKey(event) && currentIndex().isValid()) {
        toggleCheck(currentIndex());
        return event->accept();
    }
    QTreeView::keyPressEvent(event);
}

void ProcessTree::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    showFirstRowOnTab(this, event, [this] { return moveCursor(MoveNext, Qt::NoModifier); });
}

} // namespace tarnwick::views
