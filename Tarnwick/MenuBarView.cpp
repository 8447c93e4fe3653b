/*
 * Draws the compact status panel: a header with a scan indicator, disk and memory sections with
 * usage bars, the five heaviest application groups, and Open, Scan and Quit buttons. Each AppState
 * or ProcessMonitor signal it connects to runs `redraw`, which reads the current figures and
 * refreshes every section, including the heaviest list. As a top-level window the panel paints its
 * own frame and shade and resizes to the height of its content at a fixed width. The static
 * helpers give the label, pressure line and level message as pure functions.
 */
#include "Tarnwick/MenuBarView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ViewParts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
// Used both as the fixed width and as the width for the height-for-width query in `redraw`.
constexpr int panelWidth = 320;
} // namespace

using engine::AlertLevel;
using engine::Fmt::bytes;
using views::color;
using views::displayText;
using views::secondaryColor;
using views::setTextColor;
using views::TextStyle;
using views::textFont;

namespace {

// Translations use the "MenuBarView" context.
QString tr(const char* text)
{
    return QCoreApplication::translate("MenuBarView", text);
}

views::Segment segment(double fraction, const QColor& colour)
{
    views::Segment s;
    s.fraction = fraction;
    s.color = colour;
    return s;
}

// A section's title row: symbol and title in the section's colour, then its figure.
QHBoxLayout* titleRow(const char* title, QLabel*& symbol, QLabel*& titleLabel, QLabel*& figure, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    symbol = new QLabel(parent);
    titleLabel = new QLabel(tr(title), parent);
    titleLabel->setFont(textFont(TextStyle::callout, QFont::Medium));
    figure = new QLabel(parent);
    figure->setFont(views::monospacedDigitsFont(TextStyle::callout, QFont::Medium));
    row->addWidget(symbol);
    row->addWidget(titleLabel);
    row->addStretch(1);
    row->addWidget(figure);
    return row;
}

QLabel* caption(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(textFont(TextStyle::caption));
    label->setWordWrap(true);
    return label;
}

// Five rows, 16-pixel icons, 6 pixels between rows.
constexpr int heaviestCount = 5;
constexpr int heaviestIconSize = 16;
constexpr int heaviestSpacing = 6;

// One row of the heaviest applications: icon, name on one line (cut at its
// end), and the memory figure at the trailing edge; rows 6 apart.
class HeaviestRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The taller of the icon and a caption line: a 14-pixel font gives 16, a 19-pixel font gives
    // 19.
    static int rowHeight() { return std::max(heaviestIconSize, QFontMetrics(textFont(TextStyle::caption)).height()); }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Spacing is added below every row but the last, so the rows total `rows*h + (rows-1)*6`,
        // the same height `redrawHeaviest` fixes.
        const bool last = index.row() + 1 == index.model()->rowCount(index.parent());
        return QSize(0, rowHeight() + (last ? 0 : heaviestSpacing));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // Only the drawn part of the row, excluding the spacing below it.
        const QRect row(option.rect.left(), option.rect.top(), option.rect.width(), rowHeight());
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QVariant path = index.data(views::ProcessListModel::IconPathRole);
        std::optional<std::string> file;
        // No path in the model leaves `file` empty.
        if (path.isValid())
            file = path.toString().toStdString();
        const QRect icon(row.left(), row.top() + (row.height() - heaviestIconSize) / 2, heaviestIconSize, heaviestIconSize);
        painter->drawPixmap(icon, views::FileIcon::picture(file, "gearshape", heaviestIconSize, ratio));

        const QFont figureFont = views::monospacedDigitsFont(TextStyle::caption);
        const QString figure = index.data(views::ProcessListModel::MemoryTextRole).toString();
        const int figureWidth = QFontMetrics(figureFont).horizontalAdvance(figure);
        // Right-aligned to the row: a row at x 0 and 288 wide has right 287, so a 40-pixel figure
        // starts at 248.
        const QRect figureRect(row.right() + 1 - figureWidth, row.top(), figureWidth, row.height());
        painter->setFont(figureFont);
        painter->setPen(secondaryColor());
        painter->drawText(figureRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, figure);

        const QFont nameFont = textFont(TextStyle::caption);
        // The name starts 8 pixels after the icon and stops 8 before the figure. With the icon
        // ending at 15 and the figure at 248, the name spans 24 to 239 and is 216 wide, never
        // negative.
        const QRect nameRect(icon.right() + 1 + 8, row.top(), std::max(0, figureRect.left() - 8 - icon.right() - 9), row.height());
        QString name = index.data(Qt::DisplayRole).toString();
        // Newlines become spaces so the name stays on one line.
        name.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameRect.width()));
        painter->restore();
    }
};

// The last colour is stored in the "tint" property. A label without a pixmap is always painted,
// even if the colour matches.
void paintSymbol(QLabel* label, std::string_view symbol, const QColor& colour)
{
    // Drawn again only when its colour changes, not at every refresh.
    if (label->property("tint").value<QColor>() == colour && !label->pixmap().isNull())
        return;
    label->setProperty("tint", colour);
    label->setPixmap(views::symbolPixmap(symbol, QFontMetrics(label->font()).height(), colour, label->devicePixelRatioF()));
}

} // namespace

MenuBarView::Label MenuBarView::label(const engine::DiskStatus& disk)
{
    const AlertLevel level = disk.level();
    // A normal level gets the drive symbol; any alert gets the triangle. The text is the free
    // space.
    return {level == AlertLevel::normal ? QStringLiteral("internaldrive") : QStringLiteral("exclamationmark.triangle.fill"),
            displayText(bytes(disk.available)), color(views::tint(level))};
}

QString MenuBarView::pressureLine(int32_t pressure, uint64_t swapUsed)
{
    QString line = tr("Pressure: ") + views::pressureLabel(pressure);
    // Swap is mentioned only when some is in use.
    if (swapUsed != 0)
        line += tr(" · Swap ") + displayText(bytes(swapUsed));
    return line;
}

QString MenuBarView::levelMessage(AlertLevel level)
{
    switch (level) {
    case AlertLevel::warning: return tr("Getting low.");
    case AlertLevel::critical: return tr("Almost full — free space now.");
    case AlertLevel::normal: break;
    }
    // Normal has no message; `redraw` hides the label then.
    return {};
}

void MenuBarView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Embedded in another widget, the panel draws no frame.
    if (!isWindow())
        return;
    QPainter painter(this);
    // A line of the primary colour around the panel, and a soft shade along
    // its lower and right edges, as a shadow would fall.
    QColor edge = views::primaryColor();
    edge.setAlphaF(0.45);
    painter.setPen(QPen(edge, 1));
    // Inset by half a pixel so the 1-pixel pen lands on whole pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    for (int i = 1; i <= 3; ++i) {
        QColor shade = views::primaryColor();
        // Three lines, 1 to 3 pixels in, with alpha 0.12, 0.06 and 0.04.
        shade.setAlphaF(0.12 / i);
        painter.setPen(QPen(shade, 1));
        painter.drawLine(QPointF(i + 0.5, height() - i - 0.5), QPointF(width() - i - 0.5, height() - i - 0.5));
        painter.drawLine(QPointF(width() - i - 0.5, i + 0.5), QPointF(width() - i - 0.5, height() - i - 0.5));
    }
}

MenuBarView::MenuBarView(state::AppState& state, monitor::ProcessMonitor& monitor, Options options, QWidget* parent)
    : QWidget(parent), state_(state), monitor_(monitor), options_(std::move(options))
{
    // With no callback given, Quit ends the application.
    if (!options_.quit)
        options_.quit = [] { QCoreApplication::quit(); };
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* name = new QLabel(tr("Tarnwick"), this);
    name->setFont(textFont(TextStyle::headline));
    auto* sparkles = new QLabel(this);
    sparkles->setPixmap(views::symbolPixmap("sparkles", QFontMetrics(name->font()).height(),
                                            palette().color(QPalette::Highlight), devicePixelRatioF()));
    progress_ = new views::BusyIndicator(views::BusyIndicator::Size::small, this);
    header->addWidget(sparkles);
    header->addWidget(name);
    header->addStretch(1);
    header->addWidget(progress_);
    column->addLayout(header);

    // 2. Disk.
    auto* disk = new QVBoxLayout;
    disk->setSpacing(6);
    disk->addLayout(titleRow("Disk", diskSymbol_, diskTitle_, diskFigure_, this));
    diskBar_ = new views::UsageBar({}, 8, this);
    level_ = caption(this);
    reclaimable_ = caption(this);
    setTextColor(reclaimable_, secondaryColor());
    disk->addWidget(diskBar_);
    disk->addWidget(level_);
    disk->addWidget(reclaimable_);
    column->addLayout(disk);

    // 3. Memory.
    auto* memory = new QVBoxLayout;
    memory->setSpacing(6);
    memory->addLayout(titleRow("Memory", memorySymbol_, memoryTitle_, memoryFigure_, this));
    memoryBar_ = new views::UsageBar({}, 8, this);
    pressure_ = caption(this);
    setTextColor(pressure_, secondaryColor());
    memory->addWidget(memoryBar_);
    memory->addWidget(pressure_);
    column->addLayout(memory);

    // 4. The heaviest applications.
    heaviestModel_ = new views::ProcessListModel({}, this);
    heaviest_ = new QListView(this);
    heaviest_->setObjectName(QStringLiteral("heaviest"));
    heaviest_->setModel(heaviestModel_);
    heaviest_->setItemDelegate(new HeaviestRowDelegate(heaviest_));
    heaviest_->setFrameShape(QFrame::NoFrame);
    // The list is display only: no selection, focus or scroll bars, and transparent so the panel
    // shows through.
    heaviest_->setSelectionMode(QAbstractItemView::NoSelection);
    heaviest_->setFocusPolicy(Qt::NoFocus);
    heaviest_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    heaviest_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    heaviest_->viewport()->setAutoFillBackground(false);
    heaviest_->setAutoFillBackground(false);
    heaviest_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    column->addWidget(heaviest_);

    // 5. Divider.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    // 6. Buttons.
    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(tr("Open Tarnwick"), this);
    // `keyPressEvent` also sends Return and Enter to this button.
    open_->setDefault(true);
    scan_ = new QPushButton(this);
    quit_ = new QPushButton(views::symbolIcon("power"), QString(), this);
    quit_->setToolTip(tr("Quit Tarnwick"));
    quit_->setFlat(true);
    buttons->addWidget(open_);
    buttons->addWidget(scan_);
    buttons->addStretch(1);
    buttons->addWidget(quit_);
    column->addLayout(buttons);

    connect(open_, &QPushButton::clicked, this, [this] {
        if (options_.openMainWindow)
            options_.openMainWindow();
    });
    // `redraw` disables this button while a scan runs.
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scan(); });
    connect(quit_, &QPushButton::clicked, this, [this] { options_.quit(); });

    // Every one of these signals triggers a full redraw.
    connect(&state_, &state::AppState::diskChanged, this, &MenuBarView::redraw);
    connect(&state_, &state::AppState::scanningChanged, this, &MenuBarView::redraw);
    connect(&state_, &state::AppState::itemsChanged, this, &MenuBarView::redraw);
    connect(&monitor_, &monitor::ProcessMonitor::statsChanged, this, &MenuBarView::redraw);
    connect(&monitor_, &monitor::ProcessMonitor::groupsChanged, this, &MenuBarView::redraw);
    redraw();
}

void MenuBarView::redraw()
{
    // Each figure is read once per redraw and used by every section.
    const engine::DiskStatus disk = state_.disk();
    const monitor::MemStats& stats = monitor_.stats();
    const bool scanning = state_.scanning();

    progress_->setVisible(scanning);

    const AlertLevel level = disk.level();
    const QColor diskTint = color(views::tint(level));
    setTextColor(diskTitle_, diskTint);
    paintSymbol(diskSymbol_, "internaldrive.fill", diskTint);
    diskFigure_->setText(displayText(bytes(disk.available)) + tr(" free"));
    diskBar_->setSegments({segment(views::diskUsedFraction(disk), diskTint)});
    level_->setText(levelMessage(level));
    setTextColor(level_, diskTint);
    level_->setVisible(level != AlertLevel::normal);
    const int64_t reclaimable = state_.reclaimableTotal();
    // The reclaimable line shows only when there is something to reclaim.
    reclaimable_->setVisible(reclaimable > 0);
    reclaimable_->setText(displayText(bytes(reclaimable)) + tr(" reclaimable · ") + displayText(bytes(state_.safeTotal())) + tr(" safe"));

    const QColor memoryTint = color(views::pressureTint(stats.pressure));
    setTextColor(memoryTitle_, memoryTint);
    paintSymbol(memorySymbol_, "memorychip.fill", memoryTint);
    // Memory in use is app + wired + compressed, shown against the total.
    const uint64_t inUse = stats.app + stats.wired + stats.compressed;
    memoryFigure_->setText(displayText(bytes(inUse)) + tr(" / ") + displayText(bytes(stats.total)));
    memoryBar_->setSegments({segment(views::memoryUsedFraction(stats), memoryTint)});
    pressure_->setText(pressureLine(stats.pressure, stats.swapUsed));

    redrawHeaviest();

    scan_->setText(scanning ? tr("Scanning…") : tr("Scan Disk"));
    scan_->setEnabled(!scanning);

    // A window takes the height of what it shows, also when that shrinks.
    if (isWindow() && layout()) {
        // Activated first so the height reflects what this redraw just changed.
        layout()->activate();
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(panelWidth) : sizeHint().height();
        // Resizing only for a positive, changed height avoids needless resizes.
        if (height > 0 && height != this->height())
            resize(panelWidth, height);
    }
}

void MenuBarView::redrawHeaviest()
{
    const auto& groups = monitor_.groups();
    // The first five groups in the monitor's order, or fewer if it has fewer.
    heaviestModel_->setGroups(std::vector<monitor::ProcGroup>(
        groups.begin(), groups.begin() + static_cast<ptrdiff_t>(std::min<size_t>(groups.size(), heaviestCount))));
    const int rows = heaviestModel_->rowCount();
    // With 16-pixel rows, five rows give 5*16 + 4*6 = 104; no rows give 0 and hide the list.
    const int height = rows == 0 ? 0 : rows * HeaviestRowDelegate::rowHeight() + (rows - 1) * heaviestSpacing;
    heaviest_->setFixedHeight(height);
    heaviest_->setVisible(rows > 0);
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    // Return does what the default button says, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open_->click();
        event->accept();
        return;
    }
    // Other keys get the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace tarnwick
