#include "Tarnwick/TarnwickApp.h"

#include "Tarnwick/LaunchFeedback.h"
#include "Tarnwick/MainView.h"
#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/SettingsView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/SingleInstance.h"
#include "Tarnwick/platform/UserSettings.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/Updater.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tarnwick {

namespace {

QString tx(const char* text)
{
    return QCoreApplication::translate("TarnwickApp", text);
}

// Symbols need an icon theme and the folders of the installed themes (see
// views::useApplicationIconTheme). The application's own icons are found by
// name: in the installed prefix's icon folder, else in the copy built into
// the program (laid out as a theme folder).
void chooseIconTheme()
{
    views::useApplicationIconTheme();
    QStringList paths = QIcon::themeSearchPaths();
    paths.removeAll(QStringLiteral(":/icons"));
    if (const auto prefix = platform::installedPrefix(QCoreApplication::applicationFilePath().toStdString()))
        if (const QString icons = QString::fromStdString(*prefix) + QStringLiteral("/share/icons"); !paths.contains(icons))
            paths.append(icons);
    paths.append(QStringLiteral(":/icons"));
    QIcon::setThemeSearchPaths(paths);
}

// An icon of the application by its name, with the built-in scalable art as
// the fallback where no theme folder has it.
QIcon namedIcon(const QString& name, const char* folder)
{
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/hicolor/scalable/%1/%2.svg")
                                            .arg(QLatin1String(folder), name)));
}

QString trayIconName(engine::AlertLevel level)
{
    switch (level) {
    case engine::AlertLevel::warning: return QStringLiteral("tarnwick-tray-warning");
    case engine::AlertLevel::critical: return QStringLiteral("tarnwick-tray-critical");
    case engine::AlertLevel::normal: break;
    }
    return QStringLiteral("tarnwick-tray-normal");
}

} // namespace

TarnwickApp::TarnwickApp(QObject* parent) : TarnwickApp(Options{}, parent) {}

TarnwickApp::TarnwickApp(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    chooseIconTheme();
    QGuiApplication::setWindowIcon(namedIcon(QStringLiteral("tarnwick"), "apps"));
    arguments_ = options_.launchArguments.value_or(platform::launchArguments());
    demo_ = engine::Demo::enabled(arguments_);

    // The one model, whose construction runs the start-up sequence, before any window.
    processes_ = options_.makeMonitor ? options_.makeMonitor() : std::make_unique<monitor::ProcessMonitor>();
    if (options_.makeState) {
        state_ = options_.makeState(*processes_);
    } else {
        state::AppStateDependencies deps;
        deps.launchArguments = arguments_;
        monitor::ProcessMonitor* processes = processes_.get();
        deps.startMonitor = [processes] { processes->start(); };
        deps.memory = [processes] {
            return state::MemoryReading{processes->stats().pressure, processes->stats().swapUsed};
        };
        state_ = std::make_unique<state::AppState>(std::move(deps));
    }

    checkForUpdates_ = new QAction(tx("Check for Updates…"), this);
    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        // Unlike the settings button, this asks nothing about a check under way.
        views::Updater& updates = updater();
        if (updates.runsUpdates())
            updates.checkForUpdates();
    });
    openSettings_ = new QAction(tx("Settings…"), this);
    openSettings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(openSettings_, &QAction::triggered, this, &TarnwickApp::openSettings);
    openMain_ = new QAction(tx("Open Tarnwick"), this);
    connect(openMain_, &QAction::triggered, this, &TarnwickApp::openMainWindow);
    quit_ = new QAction(tx("Quit Tarnwick"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    refreshCommandState();
    connect(state_.get(), &state::AppState::notificationClicked, this, &TarnwickApp::openFromNotification);

    const bool tray = options_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (tray)
        buildTray();
    // With a tray the application lives on in it; without one, it ends with its last window.
    QApplication::setQuitOnLastWindowClosed(!tray);

    openMainWindow();
}

TarnwickApp::~TarnwickApp()
{
    // Windows read the model: they go first.
    delete mainWindow_.data();
    delete settingsWindow_.data();
    delete panel_.data();
    delete tray_;
    tray_ = nullptr;
    state_.reset();
    processes_.reset();
}

std::unique_ptr<QSettings> TarnwickApp::settings() const
{
    return options_.settings ? options_.settings() : platform::openUserSettings();
}

views::Updater& TarnwickApp::updater() const
{
    return options_.updater ? *options_.updater : views::Updater::shared();
}

void TarnwickApp::refreshCommandState()
{
    checkForUpdates_->setEnabled(updater().runsUpdates());
}

void TarnwickApp::openMainWindow()
{
    openMainWindowWith(arguments_);
}

void TarnwickApp::handOff(const QStringList& arguments, const platform::StartupNotice& notice)
{
    std::vector<std::string> windowArguments {arguments_.empty() ? std::string("tarnwick") : arguments_.front()};
    for (const QString& a : arguments)
        windowArguments.push_back(a.toStdString());
    openMainWindowWith(windowArguments);
    // The launcher shows its busy cursor until a window of the launch
    // appears: this one stands for it.
    endStartupNoticeWithMainWindow(notice);
    if (arguments.contains(QStringLiteral("--scan")))
        state_->scan();
}

void TarnwickApp::openFromNotification(const QString& key, const QString& activationToken)
{
    openMainWindowWith(arguments_);
    if (!mainWindow_)
        return;
    mainWindow_->setRoute(key.startsWith(QLatin1String("mem-")) ? views::Route::memory() : views::Route::overview());
    // The server's token stands for the click as a launcher's stands for a
    // launch: an X11 startup id or a Wayland activation token, whichever
    // the desktop runs on. Without it a window manager that prevents focus
    // stealing may leave the window behind.
    if (!activationToken.isEmpty())
        endStartupNoticeWithMainWindow(platform::StartupNotice {activationToken, activationToken});
}

void TarnwickApp::endStartupNoticeWithMainWindow(const platform::StartupNotice& notice)
{
    if (notice.empty() || !mainWindow_)
        return;
    if (options_.endStartupNotice)
        options_.endStartupNotice(*mainWindow_, notice);
    else
        endStartupNotice(*mainWindow_, notice);
}

void TarnwickApp::listen(platform::SingleInstance& instance)
{
    connect(&instance, &platform::SingleInstance::activated, this, &TarnwickApp::handOff);
}

void TarnwickApp::openMainWindowWith(const std::vector<std::string>& arguments)
{
    if (mainWindow_) {
        mainWindow_->showNormal();
        mainWindow_->raise();
        mainWindow_->activateWindow();
        return;
    }
    MainView::Options viewOptions;
    viewOptions.launchArguments = arguments;
    auto* window = new MainView(*state_, *processes_, std::move(viewOptions));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Tarnwick"));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(defaultWidth, defaultHeight);
    installMenu(*window);
    mainWindow_ = window;
    window->show();
    launchTask();
}

void TarnwickApp::installMenu(MainView& window)
{
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Tarnwick"));
    menu->addAction(openSettings_);
    menu->addSeparator();
    menu->addAction(checkForUpdates_);
    menu->addSeparator();
    menu->addAction(quit_);
}

void TarnwickApp::launchTask()
{
    views::Updater& updates = updater(); // made on first use
    checkForUpdates_->setEnabled(updates.runsUpdates());
    if (!updates.runsUpdates())
        return;
    if (!updates.checksOnLaunch())
        return;
    if (demo_)
        return;
    updates.checkInBackground();
}

void TarnwickApp::openSettings()
{
    if (settingsWindow_) {
        static_cast<SettingsView*>(settingsWindow_.data())->reload();
        settingsWindow_->show();
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
        return;
    }
    SettingsView::Options settingsOptions;
    settingsOptions.settings = [this] { return settings(); };
    settingsOptions.updater = &updater();
    auto* window = new SettingsView(std::move(settingsOptions));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("settings"));
    window->setWindowTitle(tx("Settings"));
    // A dialog: on X11 Qt marks only dialog-type windows transient for their
    // owner, and without that mark one click on the main window covers them.
    window->setWindowFlags(Qt::Dialog);
    auto* close = new QAction(window);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    settingsWindow_ = window;
    placeOver(*window, mainWindow_);
    window->show();
}

void TarnwickApp::placeOver(QWidget& window, QWidget* owner)
{
    // Tied to the main window while it is open (the desktop keeps it above it
    // and groups the two), but not owned by it: the settings outlive a closed
    // main window, opened from the tray.
    if (owner && owner->isVisible()) {
        window.winId();
        owner->winId();
        window.windowHandle()->setTransientParent(owner->windowHandle());
    }
    // Centred over the main window (else on the screen), and whole on the
    // screen it is shown on, whatever that screen's size, its frame included
    // (taken to be as the main window's).
    const bool over = owner && owner->isVisible();
    const QScreen* screen = over ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    QMargins frame;
    if (over) {
        const QRect outer = owner->frameGeometry(), inner = owner->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    window.adjustSize();
    QRect box(QPoint(0, 0), window.size().boundedTo(room.marginsRemoved(frame).size()));
    box = box.marginsAdded(frame);
    box.moveCenter(over ? owner->frameGeometry().center() : room.center());
    box.moveLeft(std::clamp(box.left(), room.left(), std::max(room.left(), room.right() + 1 - box.width())));
    box.moveTop(std::clamp(box.top(), room.top(), std::max(room.top(), room.bottom() + 1 - box.height())));
    window.setGeometry(box.marginsRemoved(frame));
}

void TarnwickApp::buildTray()
{
    tray_ = new QSystemTrayIcon(this);
    auto* menu = new QMenu;
    menu->addAction(openMain_);
    menu->setDefaultAction(openMain_);
    menu->addSeparator();
    menu->addAction(openSettings_);
    menu->addAction(checkForUpdates_);
    menu->addSeparator();
    menu->addAction(quit_);
    connect(tray_, &QObject::destroyed, menu, &QObject::deleteLater);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            openPanel();
    });
    connect(state_.get(), &state::AppState::diskChanged, this, &TarnwickApp::redrawTray);
    redrawTray();
    tray_->show();
}

void TarnwickApp::redrawTray()
{
    if (!tray_)
        return;
    // The menu-bar label: a symbol by alert level in its colour (scalable art,
    // by name), the free space.
    const MenuBarView::Label label = MenuBarView::label(state_->disk());
    tray_->setIcon(namedIcon(trayIconName(state_->disk().level()), "status"));
    tray_->setToolTip(label.text);
}

void TarnwickApp::openPanel()
{
    if (!panel_) {
        MenuBarView::Options panelOptions;
        panelOptions.openMainWindow = [this] {
            if (panel_)
                panel_->close();
            openMainWindow();
        };
        auto* popup = new MenuBarView(*state_, *processes_, std::move(panelOptions));
        popup->setWindowFlags(Qt::Popup);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->adjustSize();
        panel_ = popup;
    }
    // Under the tray icon when the tray says where it is, else at the pointer.
    QPoint at = QCursor::pos();
    if (tray_ && tray_->geometry().isValid())
        at = tray_->geometry().bottomLeft();
    if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x() - panel_->width() / 2, room.left(), room.right() - panel_->width()));
        at.setY(std::clamp(at.y(), room.top(), room.bottom() - panel_->height()));
    }
    panel_->move(at);
    panel_->show();
    panel_->raise();
}

} // namespace tarnwick
