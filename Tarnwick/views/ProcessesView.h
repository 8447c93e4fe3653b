#pragma once
#include "Tarnwick/monitor/ProcGroup.h"
#include "Tarnwick/monitor/ProcInfo.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QSplitter;
class QStackedWidget;

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }

namespace tarnwick::views {

class ElidedLabel;
class ProcessInspector;
class ProcessListModel;
class ProcessTree;
class ProcessesSummary;

// The main window's memory screen: the memory summary, the processes grouped
// by application (expandable, markable for quitting, narrowed by the search
// field and "Only my processes"), the quit bar while anything marked still
// runs, and the inspector of the selected row.
//
// It reads the monitor's `stats`, `groups` and `byPID` and redraws when they
// are announced; it keeps no copy of them. Quitting always goes through the
// confirmation, then `ProcessMonitor::quit`; the outcome becomes the model's
// toast. Main thread only; `state` and `monitor` must outlive the view.
class ProcessesView : public QWidget {
    Q_OBJECT
public:
    // The confirmation dialog's texts; the answer is whether to go ahead.
    struct QuitConfirmation {
        QString title;
        QString message;
        QString action; // the destructive button
        bool force = false;
    };
    using Confirm = std::function<bool(const QuitConfirmation&)>;

    struct Options {
        Confirm confirm;                         // the shared confirmation dialog
        std::function<void(const std::string& path)> reveal; // shows a file in the file manager
    };

    ProcessesView(state::AppState& state, monitor::ProcessMonitor& monitor, QWidget* parent = nullptr);
    ProcessesView(state::AppState& state, monitor::ProcessMonitor& monitor, Options options,
                  QWidget* parent = nullptr);
    ~ProcessesView() override;

    // The text of the main window's search field ("Find process"): narrows
    // the list as the field's text changes.
    void setSearchText(const QString& text);
    const QString& searchText() const { return searchText_; }

    // View-local state, for the main window and tests.
    const std::optional<QString>& focused() const { return focused_; }
    const std::set<QString>& expanded() const { return expanded_; }
    // Marked processes by identity (pid and start time): a mark never moves
    // to a process that later takes the same pid.
    const std::set<monitor::ProcessKey>& marked() const { return marked_; }
    bool onlyMine() const { return onlyMine_; }

    void setFocused(std::optional<QString> tag);
    void toggleExpanded(const std::string& groupID);
    void setMarked(std::set<monitor::ProcessKey> marked);
    void setOnlyMine(bool on);
    // Asks for the confirmation, then quits every marked id.
    void requestQuit(bool force);

    // Widgets, for tests and the screenshot.
    ProcessTree* list() const { return list_; }
    ProcessListModel* listModel() const { return model_; }
    QWidget* quitBar() const { return quitBar_; }
    ElidedLabel* quitBarText() const { return quitText_; }
    QPushButton* quitButton() const { return quitButton_; }
    QPushButton* forceQuitButton() const { return forceQuitButton_; }
    QPushButton* deselectAllButton() const { return deselectButton_; }
    QCheckBox* onlyMineSwitch() const;
    ProcessesSummary* summary() const { return summary_; }
    ProcessInspector* inspector() const { return inspector_; }
    QWidget* emptyInspector() const { return emptyInspector_; }
    bool showsInspector() const; // the inspector rather than the empty state
    // The redraw after a change is queued; tests call this to have it now.
    void redrawNow();

    // The pure rules of the screen.
    // The groups as listed: narrowed by "Only my processes" and the search text.
    static std::vector<monitor::ProcGroup> listedGroups(const std::vector<monitor::ProcGroup>& groups,
                                                        const QString& search, bool onlyMine, uint32_t uid);
    // Sum of `memory` of the first listed group; 1.0 when none is listed.
    static double maxMemory(const std::vector<monitor::ProcGroup>& listed);
    // "Quit 3 processes." / "Quit 0 processes, 2 couldn't be quit."
    static std::string quitMessage(int ok, int failed);
    // "2 processes selected · ~1.5 GB"
    static QString quitBarLine(size_t count, uint64_t total);
    static QuitConfirmation confirmation(bool force, size_t count);
    // "12%": the memory fraction × 100, cut to a whole number.
    static QString percentText(double fraction);
    static QString groupTag(const std::string& groupID);
    static QString processTag(int32_t pid);

Q_SIGNALS:
    // The toast text the last quit produced (also written to the model).
    void quitFinished(const QString& message);

private:
    void scheduleRedraw();
    void redrawList();
    void syncFocus(); // the list's current row: the focused one where it shows, else none
    void redrawQuitBar();
    void redrawInspector();
    void runQuit(bool force);
    // The quit bar's items: marked processes the last snapshot still holds.
    std::vector<const monitor::ProcInfo*> quitItems() const;
    bool markable(const monitor::ProcInfo& process) const;

    state::AppState& state_;
    monitor::ProcessMonitor& monitor_;
    Options options_;

    std::optional<QString> focused_;
    std::set<QString> expanded_;
    std::set<monitor::ProcessKey> marked_;
    QString searchText_;
    bool onlyMine_ = false;
    std::optional<bool> confirm_;
    bool redrawQueued_ = false;
    bool updatingList_ = false;
    std::vector<monitor::ProcessKey> inspectorQuitKeys_; // what the inspector's quit buttons mark

    ProcessesSummary* summary_ = nullptr;
    ProcessListModel* model_ = nullptr;
    ProcessTree* list_ = nullptr;
    QWidget* quitBar_ = nullptr;
    ElidedLabel* quitText_ = nullptr;
    QPushButton* deselectButton_ = nullptr;
    QPushButton* forceQuitButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* inspectorStack_ = nullptr;
    ProcessInspector* inspector_ = nullptr;
    QWidget* emptyInspector_ = nullptr;
};

} // namespace tarnwick::views
