#pragma once
#include "Tarnwick/monitor/MemStats.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace tarnwick::views {

class Ring;
class UsageBar;

// The memory screen's summary row: the ring with the used percentage and the
// pressure word, the in-use figure with its stacked bar and the five-entry
// legend, and the "Only my processes" switch. Shows what `show` hands it;
// reads no model. Main thread only.
class ProcessesSummary : public QWidget {
    Q_OBJECT
public:
    explicit ProcessesSummary(QWidget* parent = nullptr);

    void show(const monitor::MemStats& stats);

    QCheckBox* onlyMineSwitch() const { return onlyMine_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* pressureLabel() const { return pressure_; }
    QLabel* usedLabel() const { return used_; }
    UsageBar* bar() const { return bar_; }
    // The legend's figure labels in table order: App, Wired, Compressed, Cached, Swap.
    QLabel* legendFigure(int index) const { return legendFigures_[index]; }
    QWidget* legendEntry(int index) const { return legendEntries_[index]; }

private:
    Ring* ring_;
    QLabel* percent_;
    QLabel* pressure_;
    QLabel* used_;
    UsageBar* bar_;
    QWidget* legendEntries_[5] = {};
    QLabel* legendFigures_[5] = {};
    QCheckBox* onlyMine_;
};

} // namespace tarnwick::views
