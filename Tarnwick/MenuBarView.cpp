#include "Tarnwick/MenuBarView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

using engine::AlertLevel;
using engine::Fmt::bytes;
using views::color;
using views::secondaryColor;
using views::setTextColor;
using views::TextStyle;
using views::textFont;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MenuBarView", text);
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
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

void paintSymbol(QLabel* label, std::string_view symbol, const QColor& colour)
{
    label->setPixmap(views::symbolPixmap(symbol, QFontMetrics(label->font()).height(), colour, label->devicePixelRatioF()));
}

} // namespace

MenuBarView::Label MenuBarView::label(const engine::DiskStatus& disk)
{
    const AlertLevel level = disk.level();
    return {level == AlertLevel::normal ? QStringLiteral("internaldrive") : QStringLiteral("exclamationmark.triangle.fill"),
            text(bytes(disk.available)), color(views::tint(level))};
}

QString MenuBarView::pressureLine(int32_t pressure, uint64_t swapUsed)
{
    QString line = tr("Pressure: ") + views::pressureLabel(pressure);
    if (swapUsed != 0)
        line += tr(" · Swap ") + text(bytes(swapUsed));
    return line;
}

QString MenuBarView::levelMessage(AlertLevel level)
{
    switch (level) {
    case AlertLevel::warning: return tr("Getting low.");
    case AlertLevel::critical: return tr("Almost full — free space now.");
    case AlertLevel::normal: break;
    }
    return {};
}

MenuBarView::MenuBarView(state::AppState& state, monitor::ProcessMonitor& monitor, Options options, QWidget* parent)
    : QWidget(parent), state_(state), monitor_(monitor), options_(std::move(options))
{
    if (!options_.quit)
        options_.quit = [] { QCoreApplication::quit(); };
    setFixedWidth(320);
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
    heaviest_ = new QWidget(this);
    heaviestRows_ = new QVBoxLayout(heaviest_);
    heaviestRows_->setContentsMargins(0, 0, 0, 0);
    heaviestRows_->setSpacing(6);
    column->addWidget(heaviest_);

    // 5. Divider.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    // 6. Buttons.
    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(tr("Open Tarnwick"), this);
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
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scan(); });
    connect(quit_, &QPushButton::clicked, this, [this] { options_.quit(); });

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
    diskFigure_->setText(text(bytes(disk.available)) + tr(" free"));
    diskBar_->setSegments({segment(views::diskUsedFraction(disk), diskTint)});
    level_->setText(levelMessage(level));
    setTextColor(level_, diskTint);
    level_->setVisible(level != AlertLevel::normal);
    const int64_t reclaimable = state_.reclaimableTotal();
    reclaimable_->setVisible(reclaimable > 0);
    reclaimable_->setText(text(bytes(reclaimable)) + tr(" reclaimable · ") + text(bytes(state_.safeTotal())) + tr(" safe"));

    const QColor memoryTint = color(views::pressureTint(stats.pressure));
    setTextColor(memoryTitle_, memoryTint);
    paintSymbol(memorySymbol_, "memorychip.fill", memoryTint);
    const uint64_t inUse = stats.app + stats.wired + stats.compressed;
    memoryFigure_->setText(text(bytes(inUse)) + tr(" / ") + text(bytes(stats.total)));
    memoryBar_->setSegments({segment(views::memoryUsedFraction(stats), memoryTint)});
    pressure_->setText(pressureLine(stats.pressure, stats.swapUsed));

    while (QLayoutItem* item = heaviestRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& groups = monitor_.groups();
    for (size_t i = 0; i < groups.size() && i < 5; ++i) {
        const monitor::ProcGroup& g = groups[i];
        auto* row = new QWidget(heaviest_);
        row->setObjectName(QString::fromStdString(g.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new views::FileIcon(g.iconPath, "gearshape", 16, row));
        auto* name = caption(row);
        name->setWordWrap(false);
        name->setTextFormat(Qt::PlainText);
        name->setText(QString::fromStdString(g.name));
        name->setObjectName(QStringLiteral("name"));
        auto* figure = caption(row);
        figure->setText(text(bytes(g.totalMemory())));
        figure->setObjectName(QStringLiteral("memory"));
        figure->setFont(views::monospacedDigitsFont(TextStyle::caption));
        setTextColor(figure, secondaryColor());
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(figure);
        heaviestRows_->addWidget(row);
    }

    scan_->setText(scanning ? tr("Scanning…") : tr("Scan Disk"));
    scan_->setEnabled(!scanning);
}

} // namespace tarnwick
