/*
 * Builds the strip as a vertical stack: a red banner, then a row holding the disk block, the
 * memory block and the scan block. `redraw` runs once at construction and again on five change
 * signals from the model and the monitor. Each run reads the disk status, the memory stats and the
 * scan state, then rewrites every figure, bar, tint and visibility. The tints and the unelided
 * scan text are kept in members so the accessors can return them. `setSymbol` skips redrawing a
 * symbol when nothing about it changed.
 */
#include "Tarnwick/StatusStrip.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ViewParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace tarnwick {

namespace {

// Gives the helpers and the class one translation context, "StatusStrip".
QString tx(const char* text)
{
    return QCoreApplication::translate("StatusStrip", text);
}

// Signed and unsigned overloads pass each count to `Fmt::bytes` with its type unchanged.
QString bytes(int64_t count)
{
    return QString::fromStdString(engine::Fmt::bytes(count));
}

QString bytes(uint64_t count)
{
    return QString::fromStdString(engine::Fmt::bytes(count));
}

// Clamps instead of wrapping. For a = max−1 and b = 5, a > max−5 holds, so it returns max rather
// than wrapping round to 3.
uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The red band behind the low-disk banner.
class Banner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A vertical gradient: the top is the red at 112% brightness, fading to plain red at the
    // bottom.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
        const QColor red = views::color(views::Tint::red);
        gradient.setColorAt(0, red.lighter(112));
        gradient.setColorAt(1, red);
        painter.fillRect(rect(), gradient);
    }
};

// Draws a block's symbol only when it would look different: a new picture
// repaints the label and lays the strip out again.
void setSymbol(QLabel* label, const char* symbol, int size, const QColor& tint, qreal ratio)
{
    // The key joins the symbol name, size, ARGB tint and pixel ratio. On the first call the
    // "symbolKey" property is absent and reads as empty, so it never matches. Afterward, only a
    // change such as a new level tint builds a new pixmap.
    const QString key = QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(symbol)).arg(size).arg(tint.name(QColor::HexArgb)).arg(ratio);
    if (label->property("symbolKey").toString() == key)
        return;
    label->setProperty("symbolKey", key);
    label->setPixmap(views::symbolPixmap(symbol, size, tint, ratio));
}

// A symbol followed by a column of a caption row and a bar: the disk and memory blocks.
QWidget* block(QLabel* symbol, QHBoxLayout* captionRow, views::UsageBar* bar, QWidget* parent)
{
    // Zero margins, so the status row's margins and spacing alone set the gaps between blocks.
    auto* widget = new QWidget(parent);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addLayout(captionRow);
    column->addWidget(bar);
    // Stretch 1 gives the caption and bar all the width the symbol leaves.
    row->addLayout(column, 1);
    return widget;
}

// The scan block asks for its full width whatever its text says, so a new
// progress text never moves the blocks beside it; in a narrow window it gives
// way like they do.
class ScanBlock : public QWidget {
public:
    using QWidget::QWidget;
    // Only the width is pinned; the height still comes from the layout.
    QSize sizeHint() const override { return {StatusStrip::scanBlockWidth, QWidget::sizeHint().height()}; }
};

} // namespace

StatusStrip::StatusStrip(state::AppState& state, monitor::ProcessMonitor& processes, QWidget* parent)
    : QWidget(parent), state_(state), processes_(processes)
{
    // Paints the strip's own background behind the status row.
    setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. The low-disk banner.
    banner_ = new Banner(this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(16, 8, 16, 8);
    const QFont calloutMedium = views::textFont(views::TextStyle::callout, QFont::Medium);
    auto* warning = new QLabel(banner_);
    // Drawn once, white, at the callout line height and at the ratio in effect at construction.
    // The block symbols, by contrast, are redrawn by `redraw`.
    warning->setPixmap(views::symbolPixmap("exclamationmark.triangle.fill", QFontMetrics(calloutMedium).height(),
                                           Qt::white, devicePixelRatioF()));
    bannerText_ = new QLabel(banner_);
    bannerText_->setFont(calloutMedium);
    bannerText_->setWordWrap(true);
    views::setTextColor(bannerText_, Qt::white);
    findSpace_ = new QPushButton(tx("Find space now"), banner_);
    findSpace_->setFont(calloutMedium);
    // Inverts the banner: white fill with red text, using the same red tint as the band.
    findSpace_->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: %1; border-radius: 6px; padding: 3px 10px; font-weight: 600; }")
                                  .arg(views::color(views::Tint::red).name()));
    findSpace_->setCursor(Qt::PointingHandCursor);
    // The banner's only action: start a scan on the model.
    connect(findSpace_, &QPushButton::clicked, this, [this] { state_.scan(); });
    bannerRow->addWidget(warning);
    bannerRow->addWidget(bannerText_, 1);
    bannerRow->addWidget(findSpace_);
    stack->addWidget(banner_);

    // 2. The status row.
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(16, 10, 16, 10);
    statusRow->setSpacing(24);

    const QFont caption = views::textFont(views::TextStyle::caption, QFont::DemiBold);
    const QFont digits = views::monospacedDigitsFont(views::TextStyle::caption);

    diskSymbol_ = new QLabel(this);
    auto* diskCaption = new QHBoxLayout;
    auto* diskTitle = new QLabel(tx("Disk"), this);
    diskTitle->setFont(caption);
    diskFigures_ = new QLabel(this);
    diskFigures_->setFont(digits);
    views::setTextColor(diskFigures_, views::secondaryColor());
    diskCaption->addWidget(diskTitle);
    diskCaption->addStretch(1);
    diskCaption->addWidget(diskFigures_);
    // Starts without segments; `redraw` supplies them.
    diskBar_ = new views::UsageBar({}, 7, this);
    diskBlock_ = block(diskSymbol_, diskCaption, diskBar_, this);
    // Equal stretch, so the disk and memory blocks split the leftover width evenly.
    statusRow->addWidget(diskBlock_, 1);

    memorySymbol_ = new QLabel(this);
    auto* memoryCaption = new QHBoxLayout;
    auto* memoryTitle = new QLabel(tx("Memory"), this);
    memoryTitle->setFont(caption);
    pressure_ = new QLabel(this);
    pressure_->setFont(views::textFont(views::TextStyle::caption2, QFont::Bold));
    memoryFigures_ = new QLabel(this);
    memoryFigures_->setFont(digits);
    views::setTextColor(memoryFigures_, views::secondaryColor());
    memoryCaption->addWidget(memoryTitle);
    memoryCaption->addWidget(pressure_);
    memoryCaption->addStretch(1);
    memoryCaption->addWidget(memoryFigures_);
    memoryBar_ = new views::UsageBar({}, 7, this);
    memoryBlock_ = block(memorySymbol_, memoryCaption, memoryBar_, this);
    statusRow->addWidget(memoryBlock_, 1);

    // The scan block is as wide whatever its text: were it as wide as its
    // text, every progress text would move the disk and memory bars.
    scanBlock_ = new ScanBlock(this);
    // With the size hint fixed at this width, the maximum lets the block shrink in a narrow window
    // but never grow.
    scanBlock_->setMaximumWidth(scanBlockWidth);
    auto* scanRow = new QHBoxLayout(scanBlock_);
    scanRow->setContentsMargins(0, 0, 0, 0);
    scanRow->setSpacing(8);
    scanRow->addWidget(new views::BusyIndicator(views::BusyIndicator::Size::small, scanBlock_));
    // Cut in the middle to the room it is given, whatever the window's width.
    scanStatus_ = new views::ElidedLabel({}, Qt::ElideMiddle, scanBlock_);
    // An `Ignored` horizontal policy keeps the text's length out of the layout's width
    // calculation.
    scanStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scanStatus_->setObjectName(QStringLiteral("scanStatus"));
    scanStatus_->setFont(views::textFont(views::TextStyle::caption));
    views::setTextColor(scanStatus_, views::secondaryColor());
    scanRow->addWidget(scanStatus_, 1);
    statusRow->addWidget(scanBlock_, 0, Qt::AlignLeft | Qt::AlignVCenter);

    stack->addLayout(statusRow);

    connect(&state_, &state::AppState::diskChanged, this, &StatusStrip::redraw);
    connect(&state_, &state::AppState::scanningChanged, this, &StatusStrip::redraw);
    connect(&state_, &state::AppState::lastScanChanged, this, &StatusStrip::redraw);
    connect(&state_, &state::AppState::scanStatusChanged, this, &StatusStrip::redraw);
    connect(&processes_, &monitor::ProcessMonitor::statsChanged, this, &StatusStrip::redraw);
    // The strip shows outside text (the scan's progress names folders): never as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Fills every label, bar and visibility before the first signal arrives.
    redraw();
}

void StatusStrip::redraw()
{
    const engine::DiskStatus disk = state_.disk(); // one reading for banner, block and level
    const engine::AlertLevel level = disk.level();
    const monitor::MemStats stats = processes_.stats();
    const qreal ratio = devicePixelRatioF();
    // The symbol height follows the title3 line height and is recomputed on each redraw.
    const int symbolSize = QFontMetrics(views::textFont(views::TextStyle::title3)).height();

    const bool critical = level == engine::AlertLevel::critical;
    // The text is set even while the banner is hidden, so `bannerText()` always holds the current
    // figure.
    banner_->setVisible(critical);
    bannerText_->setText(tx("Your disk is almost full — only ") + bytes(disk.available)
                         + tx(" left. The system needs free space for updates, swap and caches."));
    // Offered only while no scan runs and none has completed.
    findSpace_->setVisible(!state_.scanning() && !state_.lastScan().has_value());

    diskTint_ = views::color(views::tint(level));
    setSymbol(diskSymbol_, "internaldrive.fill", symbolSize, diskTint_, ratio);
    views::setFigureText(diskFigures_, bytes(disk.available) + tx(" free of ") + bytes(disk.total));
    // One segment: the used fraction of the disk, tinted by the alert level.
    diskBar_->setSegments({views::Segment{QUuid::createUuid(), views::diskUsedFraction(disk), diskTint_, {}}});

    pressureTint_ = views::color(views::pressureTint(stats.pressure));
    setSymbol(memorySymbol_, "memorychip.fill", symbolSize, pressureTint_, ratio);
    views::setFigureText(pressure_, views::pressureLabel(stats.pressure));
    views::setTextColor(pressure_, pressureTint_);
    // For app 4 GB, wired 2 GB and compressed 1 GB, this gives 7 GB. The figure then reads "7 GB
    // of" the total.
    const uint64_t used = saturatingSum(saturatingSum(stats.app, stats.wired), stats.compressed);
    QString memory = bytes(used) + tx(" of ") + bytes(stats.total);
    // Swap is mentioned only when some is in use.
    if (stats.swapUsed != 0)
        memory += tx(" · swap ") + bytes(stats.swapUsed);
    views::setFigureText(memoryFigures_, memory);
    // Three segments in the same order as the sum above, each a fraction of the total.
    memoryBar_->setSegments({
        views::Segment{QUuid::createUuid(), views::fraction(stats.app, stats.total), views::color(views::Tint::blue), {}},
        views::Segment{QUuid::createUuid(), views::fraction(stats.wired, stats.total), views::color(views::Tint::orange), {}},
        views::Segment{QUuid::createUuid(), views::fraction(stats.compressed, stats.total), views::color(views::Tint::purple), {}},
    });

    // Hidden when idle, but its text is still refreshed below.
    scanBlock_->setVisible(state_.scanning());
    // An empty status falls back to "Scanning…". The full text is kept because the label shows it
    // elided.
    scanStatusFull_ = state_.scanStatus().empty() ? tx("Scanning…") : QString::fromStdString(state_.scanStatus());
    scanStatus_->setFullText(scanStatusFull_);
}

bool StatusStrip::bannerShown() const
{
    // `isHidden` reports the strip's own choice even while the strip or a parent is not shown,
    // where `isVisible` would be false.
    return !banner_->isHidden();
}

QString StatusStrip::bannerText() const
{
    return bannerText_->text();
}

bool StatusStrip::findSpaceShown() const
{
    // The button sits inside the banner, so it counts as shown only when the banner is shown too.
    return bannerShown() && !findSpace_->isHidden();
}

QString StatusStrip::diskText() const
{
    return diskFigures_->text();
}

QString StatusStrip::memoryText() const
{
    return memoryFigures_->text();
}

QString StatusStrip::pressureText() const
{
    return pressure_->text();
}

bool StatusStrip::scanStatusShown() const
{
    // Like `bannerShown`: reflects the last `redraw`, whatever the window's visibility.
    return !scanBlock_->isHidden();
}

QString StatusStrip::scanStatusText() const
{
    // Returns the stored full text, not the label's elided text.
    return scanStatusFull_;
}

QColor StatusStrip::diskTint() const
{
    // The tint from the last `redraw`.
    return diskTint_;
}

QColor StatusStrip::pressureTint() const
{
    return pressureTint_;
}

} // namespace tarnwick
