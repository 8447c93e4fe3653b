#pragma once
#include "Tarnwick/MainView.h"
#include "Tarnwick/platform/SingleInstance.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QSettings;
class QSystemTrayIcon;
class QWidget;

namespace tarnwick::monitor { class ProcessMonitor; }
namespace tarnwick::state { class AppState; }

namespace tarnwick::views { class Updater; }

namespace tarnwick {


// The application: owns the process monitor and the one application model for
// the whole run and shows its three scenes — the main window ("Tarnwick",
// 1240 × 800 by default, at least 1000 × 640, one instance: opening it again
// raises it), the tray panel (a tray icon by disk alert level with the free
// space as its tool tip, opening the panel as a popup; its right-click menu
// opens the main window too), and the settings
// window — and the "Check for Updates…" command.
//
// Each time the main window's content is made (at start, and again after the
// window was closed and opened anew) its launch task runs: a background
// update check, only when updates are active, checking on launch is on and
// demo mode is off. Without a tray the application quits with its last window.
//
// Create it after the QApplication, on the main thread; it must go before it.
class TarnwickApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Program name first; empty: the process's own.
        std::optional<std::vector<std::string>> launchArguments;
        // Builds the monitor and then the model; tests pass fakes. The model
        // factory receives the monitor it must use for its memory figures.
        std::function<std::unique_ptr<monitor::ProcessMonitor>()> makeMonitor;
        std::function<std::unique_ptr<state::AppState>(monitor::ProcessMonitor&)> makeState;
        // The user settings the settings window edits; empty: a default QSettings.
        std::function<std::unique_ptr<QSettings>()> settings;
        std::optional<bool> trayAvailable; // QSystemTrayIcon::isSystemTrayAvailable()
        // The update wrapper; empty: the shared one, created on first use.
        views::Updater* updater = nullptr;
        // Ends a later launch's startup notification with the window it
        // brought forward; empty: endStartupNotice (tests record instead).
        std::function<void(QWidget&, const platform::StartupNotice&)> endStartupNotice;
    };

    explicit TarnwickApp(QObject* parent = nullptr);
    explicit TarnwickApp(Options options, QObject* parent = nullptr);
    ~TarnwickApp() override;

    state::AppState& state() { return *state_; }
    monitor::ProcessMonitor& processes() { return *processes_; }

    // Opens the main window, or raises and activates the one that is open.
    void openMainWindow();
    // A later launch handed over its arguments (without the program name):
    // the main window opens or comes forward (a new one takes the route those
    // arguments ask for), ending the launch's startup notification, and
    // "--scan" starts a scan.
    void handOff(const QStringList& arguments, const platform::StartupNotice& notice = {});
    // A click on a notification: the main window opens or comes forward, with
    // the activation token the desktop passed (where it passed one), on the
    // memory screen for the memory alert and on the overview for the disk alerts.
    void openFromNotification(const QString& key, const QString& activationToken);
    // Hears later launches of the running copy that `instance` claimed.
    void listen(platform::SingleInstance& instance);
    MainView* mainWindow() const { return mainWindow_; }
    // Opens the settings window, or raises the one that is open: a dialog,
    // transient for the main window while that is open; Escape or Ctrl+W
    // closes it.
    void openSettings();
    QWidget* settingsWindow() const { return settingsWindow_; }
    // Shows the tray panel under the pointer (or where the tray icon is).
    void openPanel();
    QWidget* panel() const { return panel_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // "Check for Updates…": enabled only while updates are active.
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }

    static constexpr int defaultWidth = 1240;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 640;

private:
    void openMainWindowWith(const std::vector<std::string>& arguments);
    void endStartupNoticeWithMainWindow(const platform::StartupNotice& notice);
    void launchTask();
    void buildTray();
    void redrawTray();
    void installMenu(MainView& window);
    void refreshCommandState();
    std::unique_ptr<QSettings> settings() const;
    static void placeOver(QWidget& window, QWidget* owner);
    views::Updater& updater() const;

    Options options_;
    std::vector<std::string> arguments_;
    bool demo_ = false;
    // Declared in this order: the model goes before the monitor it reads.
    std::unique_ptr<monitor::ProcessMonitor> processes_;
    std::unique_ptr<state::AppState> state_;

    QPointer<MainView> mainWindow_;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> panel_;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* openMain_ = nullptr; // "Open Tarnwick", first in the tray's menu
    QAction* openSettings_ = nullptr;
    QAction* quit_ = nullptr;
};

} // namespace tarnwick
