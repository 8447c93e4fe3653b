#pragma once
#include "Tarnwick/views/Countdown.h"
#include "Tarnwick/views/Route.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }
namespace tarnwick::views { class Toast; }

class QAction;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace tarnwick {

class StatusStrip;

// The content of the main window: a sidebar of destinations (the overview,
// the four categories with their state markers, the processes with the
// memory-pressure dot), a detail column (the status strip over the screen of
// the selected destination), a toolbar button that starts or stops a scan,
// and the transient message over the bottom of the detail column.
//
// The route (the sidebar's selection) is the window's one piece of
// navigation state; it starts from the launch arguments each time a MainView
// is made. A message goes when dismissed or 9 seconds after it appeared;
// a MainView that goes away while a message shows clears it.
//
// Main thread only. `state` and `processes` must outlive the view. Sets no
// window size: the application shell does.
class MainView : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Program name first; empty: the process's own.
        std::optional<std::vector<std::string>> launchArguments;
        // The message's 9-second wait; empty: on the boot clock.
        std::unique_ptr<views::Countdown> countdown;
    };

    static constexpr std::chrono::seconds toastLifetime{9};

    MainView(state::AppState& state, monitor::ProcessMonitor& processes, Options options = {},
             QWidget* parent = nullptr);
    ~MainView() override;

    // "--memory" → memory; else "--rebuildable" → the rebuildable list; else
    // the overview. Whole arguments after the program name only.
    static views::Route initialRoute(const std::vector<std::string>& launchArguments);

    std::optional<views::Route> route() const { return route_; }
    // Selects the sidebar row of `route` (none when absent) and shows its screen.
    void setRoute(std::optional<views::Route> route);

    // One sidebar row as shown, for tests and accessibility.
    struct SidebarRow {
        QString title;                     // row or section title
        bool section = false;              // a section header (not selectable)
        std::optional<views::Route> route; // the row's tag
        QString marker;                    // a category's total, when shown
        bool busy = false;                 // a category's progress indicator
    };
    std::vector<SidebarRow> sidebarRows() const;
    QColor pressureDotColor() const;

    QAction* scanAction() const { return scanAction_; } // "Scan Disk" / "Rescan", Ctrl+R
    QAction* stopAction() const { return stopAction_; } // "Stop", while scanning
    views::Toast* toast() const { return toast_; }      // the message shown, or null
    QWidget* screen() const { return screen_; }         // the detail column's screen
    StatusStrip* statusStrip() const { return strip_; }
    // The toolbar's search fields: "Filter" narrows a category's list (shown
    // with the category screens), "Find process" the processes (shown with
    // the processes screen). A screen made anew starts with its field empty;
    // a change of category within the shown list keeps the filter.
    QLineEdit* filterField() const { return filter_; }
    QLineEdit* processSearchField() const { return processSearch_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    void buildSidebar();
    void redrawMarkers();
    void redrawPressureDot();
    void redrawToolbar();
    void showScreen();
    void redrawSearchFields();
    void onToastChanged();
    void placeToast();
    void expireToast();

    state::AppState& state_;
    monitor::ProcessMonitor& processes_;
    std::unique_ptr<views::Countdown> countdown_;

    std::optional<views::Route> route_;
    std::optional<views::Route> screenRoute_; // what the screen shows (absent = overview)
    bool screenBuilt_ = false;

    QListWidget* sidebar_ = nullptr;
    std::vector<std::unique_ptr<Row>> rows_;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    StatusStrip* strip_ = nullptr;
    QWidget* screen_ = nullptr;
    QAction* scanAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLineEdit* processSearch_ = nullptr;
    QAction* filterAction_ = nullptr;
    QAction* processSearchAction_ = nullptr;
    views::Toast* toast_ = nullptr;
    std::optional<std::string> waitingFor_; // the text whose 9 seconds run
    QColor pressureDot_;
};

} // namespace tarnwick
