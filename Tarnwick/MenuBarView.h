#pragma once
#include "Tarnwick/engine/DiskStatus.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }
namespace tarnwick::views {
class ProcessListModel;
class UsageBar;
} // namespace tarnwick::views

namespace tarnwick {

// The tray panel: disk and memory at a glance, the five heaviest
// applications, and three actions (open the main window, scan, quit). Holds
// no state of its own; redraws when the model's disk, scanning and item lists
// or the monitor's figures and groups are announced. The heaviest
// applications are a list over the processes model, updated in place, each
// name on one line cut with an ellipsis; figures stay on one line. As a
// window the panel takes the height of its content, also when that shrinks.
// Return opens the main window, as its default button says. Main thread
// only; `state` and `monitor` must outlive the panel.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> openMainWindow; // opens or raises the main window and activates the application
        std::function<void()> quit;           // QCoreApplication::quit
    };

    // What the tray icon shows: a symbol by alert level, the free space, and
    // the level's colour.
    struct Label {
        QString symbol; // "internaldrive", or "exclamationmark.triangle.fill" when space runs low
        QString text;   // the available bytes
        QColor color;
    };
    static Label label(const engine::DiskStatus& disk);

    MenuBarView(state::AppState& state, monitor::ProcessMonitor& monitor, Options options, QWidget* parent = nullptr);

    // Texts of the panel, for tests.
    static QString pressureLine(int32_t pressure, uint64_t swapUsed);
    static QString levelMessage(engine::AlertLevel level);

    QLabel* diskFigure() const { return diskFigure_; }
    QLabel* diskTitle() const { return diskTitle_; }
    views::UsageBar* diskBar() const { return diskBar_; }
    QLabel* levelLabel() const { return level_; }
    QLabel* reclaimableLabel() const { return reclaimable_; }
    QLabel* memoryFigure() const { return memoryFigure_; }
    QLabel* memoryTitle() const { return memoryTitle_; }
    views::UsageBar* memoryBar() const { return memoryBar_; }
    QLabel* pressureLabel() const { return pressure_; }
    QListView* heaviest() const { return heaviest_; }
    views::ProcessListModel* heaviestModel() const { return heaviestModel_; }
    QWidget* progress() const { return progress_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* quitButton() const { return quit_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // As a window (the tray's popup) the panel draws its own frame: a popup
    // has no decoration, and without an edge it blends into the window beneath.
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    void redrawHeaviest();

    state::AppState& state_;
    monitor::ProcessMonitor& monitor_;
    Options options_;
    QWidget* progress_;
    QLabel* diskSymbol_;
    QLabel* diskTitle_;
    QLabel* diskFigure_;
    views::UsageBar* diskBar_;
    QLabel* level_;
    QLabel* reclaimable_;
    QLabel* memorySymbol_;
    QLabel* memoryTitle_;
    QLabel* memoryFigure_;
    views::UsageBar* memoryBar_;
    QLabel* pressure_;
    QListView* heaviest_;
    views::ProcessListModel* heaviestModel_;
    QPushButton* open_;
    QPushButton* scan_;
    QPushButton* quit_;
};

} // namespace tarnwick
