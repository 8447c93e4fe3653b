#pragma once
#include "Tarnwick/engine/DiskCategory.h"
#include "Tarnwick/engine/DiskStatus.h"
#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/Route.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }

namespace tarnwick::views {

class CleanBar;
class ElidedLabel;
class FileIcon;
class Ring;
class UsageBar;

// The dashboard: a hero card with the startup disk's figures and ring, what
// the last scan found and what is safe to clean (before the first scan an
// introduction with a scan button), one card per disk category and a card of
// the applications using the most memory. The cards ask the main window to
// switch to their screen through `routeChosen`. The clean bar sits under the
// scrolling page. Reads the model and the monitor at each redraw; both must
// outlive the view. Main thread only.
class OverviewView : public QWidget {
    Q_OBJECT
public:
    OverviewView(state::AppState& state, const monitor::ProcessMonitor& processes, QWidget* parent = nullptr);

    void setConfirm(Confirm confirm);

    // The headline for the disk's alert level.
    static QString headline(engine::AlertLevel level);
    // total − available, 0 when that is below 1.
    static int64_t usedBytes(const engine::DiskStatus& disk);

    // For tests and the screenshot tool.
    QAbstractButton* categoryCard(engine::DiskCategory category) const { return cards_.at(category).button; }
    QAbstractButton* memoryCard() const { return memoryCard_; }
    CleanBar* cleanBar() const { return cleanBar_; }

Q_SIGNALS:
    // A category card or the memory card was clicked.
    void routeChosen(tarnwick::views::Route route);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct CategoryCard {
        QAbstractButton* button = nullptr;
        QLabel* total = nullptr;
        QWidget* busy = nullptr;
        QLabel* biggest = nullptr;
    };

    QWidget* makeHero();
    QWidget* makeCategoryCard(engine::DiskCategory category);
    void redraw();
    void redrawMemory();
    void reflowGrid();
    void askToEmptyTrash();

    state::AppState& state_;
    const monitor::ProcessMonitor& processes_;
    Confirm confirm_ = confirmWithMessageBox;

    // Hero card.
    Ring* ring_ = nullptr;
    QLabel* available_ = nullptr;
    QLabel* headline_ = nullptr;
    QWidget* firstRun_ = nullptr;
    QPushButton* scan_ = nullptr;
    QWidget* figures_ = nullptr;
    QLabel* found_ = nullptr;
    QLabel* safe_ = nullptr;
    QLabel* used_ = nullptr;
    QPushButton* selectSafe_ = nullptr;
    QLabel* scanned_ = nullptr;
    QWidget* trashRow_ = nullptr;
    QLabel* trashText_ = nullptr;
    QPushButton* emptyTrash_ = nullptr;

    // Category grid and memory card.
    QGridLayout* grid_ = nullptr;
    int gridColumns_ = 0;
    std::map<engine::DiskCategory, CategoryCard> cards_;
    QAbstractButton* memoryCard_ = nullptr;
    QVBoxLayout* memoryRows_ = nullptr;
    // The memory card's rows, updated in place with every refresh.
    struct MemoryRow {
        QWidget* row;
        FileIcon* icon;
        std::optional<std::string> iconPath;
        ElidedLabel* name;
        UsageBar* bar;
        QLabel* amount;
    };
    std::vector<MemoryRow> memoryRowParts_;
    MemoryRow makeMemoryRow(QWidget* holder);

    CleanBar* cleanBar_ = nullptr;
};

} // namespace tarnwick::views
