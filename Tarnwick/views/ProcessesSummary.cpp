/*
 * Builds the memory summary: a ring with the used share and the pressure, a line of used against
 * total, a segmented bar, a five-entry legend and the "Only my processes" box. The constructor
 * lays everything out once; `show` is then called with each new MemStats and only updates texts,
 * colours and fractions. Each legend entry takes its label, dot colour, figure and help from one
 * row of a shared table, so the dot and the figure come from the same entry.
 */
#include "Tarnwick/views/ProcessesSummary.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/Ring.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick::views {

namespace {

// The system's gray, which the shared colour table doesn't name.
const QColor gray(142, 142, 147);

// One legend entry: its label, dot colour, the MemStats field it shows as a member pointer read by
// `show`, and its hover help.
struct LegendRow {
    const char* label;
    QColor colour;
    uint64_t monitor::MemStats::*figure;
    const char* help;
};

// Plain texts, shown as they are.
const LegendRow& legendRow(int i)
{
    // Fixed order, indexed 0–4 by the constructor and `show`; Swap appears in the legend but has
    // no segment in the bar.
    static const LegendRow rows[5] = {
    {"App", color(Tint::blue), &monitor::MemStats::app, "Memory apps are actively using"},
    {"Wired", color(Tint::orange), &monitor::MemStats::wired, "Kernel memory that can never be paged out"},
    {"Compressed", color(Tint::purple), &monitor::MemStats::compressed, "Memory the system squeezed to avoid swapping"},
    {"Cached", gray, &monitor::MemStats::cached, "File cache — given back instantly when needed, not a problem"},
    {"Swap", color(Tint::red), &monitor::MemStats::swapUsed,
     "Memory written to disk — high swap = too little RAM for your workload"},
    };
    return rows[i];
}

QLabel* dot(const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(8, 8);
    // An 8×8 label with 4-pixel rounded corners is drawn as a filled circle.
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name()));
    return label;
}

} // namespace

ProcessesSummary::ProcessesSummary(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(28);

    ring_ = new Ring(0, color(Tint::green), 11, this);
    ring_->setFixedSize(90, 90);
    // The percent and pressure labels sit in a layout on the ring itself, centred over its middle.
    auto* centre = new QVBoxLayout(ring_);
    centre->setSpacing(0);
    centre->setAlignment(Qt::AlignCenter);
    percent_ = new QLabel(ring_);
    percent_->setFont(monospacedDigitsFont(TextStyle::title3, QFont::Bold));
    percent_->setAlignment(Qt::AlignHCenter);
    pressure_ = new QLabel(ring_);
    pressure_->setFont(textFont(TextStyle::caption2));
    pressure_->setAlignment(Qt::AlignHCenter);
    centre->addWidget(percent_);
    centre->addWidget(pressure_);
    row->addWidget(ring_, 0, Qt::AlignTop);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(10);
    used_ = new QLabel(this);
    used_->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    bar_ = new UsageBar({}, 12, this);
    used_->setWordWrap(true);
    // Adaptive columns of at least 135 points: as many as the row leaves room for.
    auto* legend = new AdaptiveGrid(135, 10, 6);
    for (int i = 0; i < 5; ++i) {
        const LegendRow& r = legendRow(i);
        auto* entry = new QWidget(this);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        auto* name = new QLabel(QString::fromUtf8(r.label), entry);
        name->setFont(textFont(TextStyle::caption));
        setTextColor(name, secondaryColor());
        legendFigures_[i] = new QLabel(entry);
        legendFigures_[i]->setFont(monospacedDigitsFont(TextStyle::caption, QFont::DemiBold));
        line->addWidget(dot(r.colour, entry));
        line->addWidget(name);
        line->addWidget(legendFigures_[i]);
        line->addStretch(1); // the entry at its ideal size; its figure changes lay out nothing

        entry->setToolTip(QString::fromUtf8(r.help));
        legendEntries_[i] = entry;
        legend->addWidget(entry);
    }
    figures->addWidget(used_);
    figures->addWidget(bar_);
    figures->addLayout(legend);
    row->addLayout(figures, 1);

    onlyMine_ = new QCheckBox(QCoreApplication::translate("ProcessesView", "Only my processes"), this);
    onlyMine_->setFont(textFont(TextStyle::caption));
    row->addWidget(onlyMine_, 0, Qt::AlignTop);
}

void ProcessesSummary::show(const monitor::MemStats& s)
{
    // The ring shows the used fraction and takes the pressure's tint, which also colours the
    // pressure word beneath the percent.
    const double used = memoryUsedFraction(s);
    const QColor tint = color(pressureTint(s.pressure));
    ring_->setFraction(used);
    ring_->setColor(tint);
    setFigureText(percent_, ProcessesView::percentText(used));
    setFigureText(pressure_, views::pressureLabel(s.pressure));
    setTextColor(pressure_, tint);

    // In use counts app, wired and compressed memory and leaves out cached and swap: 4 + 2 + 1 GB
    // shows as 7 GB used.
    const uint64_t inUse = s.app + s.wired + s.compressed;
    used_->setText(QString::fromStdString(engine::Fmt::bytes(inUse)) + QCoreApplication::translate("ProcessesView", " used of ")
                   + QString::fromStdString(engine::Fmt::bytes(s.total)));
    // Unclamped shares: the bar draws what it receives.
    QColor cached = gray;
    cached.setAlphaF(0.5);
    // Four segments in the legend's first four colours, with cached drawn at half opacity.
    std::vector<Segment> segments(4);
    segments[0].fraction = fraction(s.app, s.total);
    segments[0].color = color(Tint::blue);
    segments[1].fraction = fraction(s.wired, s.total);
    segments[1].color = color(Tint::orange);
    segments[2].fraction = fraction(s.compressed, s.total);
    segments[2].color = color(Tint::purple);
    segments[3].fraction = fraction(s.cached, s.total);
    segments[3].color = cached;
    bar_->setSegments(std::move(segments));
    // Each legend figure reads its field through the table's member pointer, so the figures follow
    // the table's order.
    for (int i = 0; i < 5; ++i)
        setFigureText(legendFigures_[i], QString::fromStdString(engine::Fmt::bytes(s.*legendRow(i).figure)));
}

} // namespace tarnwick::views
