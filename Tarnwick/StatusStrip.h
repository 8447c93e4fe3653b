#pragma once
#include <QString>
#include <QWidget>

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }

class QLabel;
class QPushButton;

namespace tarnwick {

namespace views {
class ElidedLabel;
class UsageBar;
}

// The band across the top of the main window's detail column: the low-disk
// banner (only at the critical level), then the disk block, the memory block
// and, while a scan runs, its progress text. No state of its own: it redraws
// from the model and the monitor whenever what it reads is announced. Its one
// action is the banner's "Find space now", which starts a scan. Main thread
// only; the model and monitor must outlive it.
class StatusStrip : public QWidget {
    Q_OBJECT
public:
    StatusStrip(state::AppState& state, monitor::ProcessMonitor& processes, QWidget* parent = nullptr);

    // What is shown, for tests and accessibility.
    bool bannerShown() const;
    QString bannerText() const;
    bool findSpaceShown() const;
    QString diskText() const;
    QString memoryText() const;
    QString pressureText() const;
    bool scanStatusShown() const;
    QString scanStatusText() const; // before middle elision
    QColor diskTint() const;
    QColor pressureTint() const;
    const views::UsageBar& diskBar() const { return *diskBar_; }
    const views::UsageBar& memoryBar() const { return *memoryBar_; }
    QPushButton* findSpaceButton() const { return findSpace_; }
    // The disk and memory blocks (symbol, caption and bar) and the scan block.
    const QWidget& diskBlock() const { return *diskBlock_; }
    const QWidget& memoryBlock() const { return *memoryBlock_; }
    const QWidget& scanBlock() const { return *scanBlock_; }

    static constexpr int scanBlockWidth = 260;

private:
    void redraw();

    state::AppState& state_;
    monitor::ProcessMonitor& processes_;

    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QPushButton* findSpace_ = nullptr;
    QLabel* diskSymbol_ = nullptr;
    QLabel* diskFigures_ = nullptr;
    views::UsageBar* diskBar_ = nullptr;
    QLabel* memorySymbol_ = nullptr;
    QLabel* pressure_ = nullptr;
    QLabel* memoryFigures_ = nullptr;
    views::UsageBar* memoryBar_ = nullptr;
    QWidget* diskBlock_ = nullptr;
    QWidget* memoryBlock_ = nullptr;
    QWidget* scanBlock_ = nullptr;
    views::ElidedLabel* scanStatus_ = nullptr;
    QString scanStatusFull_;
    QColor diskTint_;
    QColor pressureTint_;
};

} // namespace tarnwick
