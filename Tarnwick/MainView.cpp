/*
 * Builds the main window and keeps its navigation in step. Each sidebar row records its list item,
 * route and any state widgets. Selecting a row sets `route_`, and `showScreen` then builds the
 * matching screen in the detail column, or reuses the category list. AppState and ProcessMonitor
 * signals redraw the category markers, toolbar and pressure dot. A message in AppState becomes a
 * Toast that slides in above any clean bar, is placed again on resizes, and is cleared by a
 * Countdown after `toastLifetime` unless a new text restarts the wait.
 */
#include "Tarnwick/MainView.h"

#include "Tarnwick/StatusStrip.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/Countdown.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/OverviewView.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/Toast.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tarnwick {

using engine::DiskCategory;
using views::Route;

namespace {

// Translations use the "MainView" context.
QString tx(const char* text)
{
    return QCoreApplication::translate("MainView", text);
}

// The 7 × 7 filled circle of the processes row.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setColor(const QColor& c)
    {
        color_ = c;
        // Schedules a repaint so the new colour shows.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// The screen of a destination. Absent shows the overview.
QWidget* makeScreen(const std::optional<Route>& route, state::AppState& state, monitor::ProcessMonitor& processes,
                    const std::function<void(Route)>& chooseRoute)
{
    // An absent route builds the overview, the same screen as the overview row.
    const Route r = route.value_or(Route::overview());
    switch (r.kind()) {
    case Route::Case::overview: {
        auto* overview = new views::OverviewView(state, processes);
        // The dashboard's cards write the window's route.
        QObject::connect(overview, &views::OverviewView::routeChosen, overview, chooseRoute);
        return overview;
    }
    case Route::Case::disk:
        return new views::CategoryView(state, r.category());
    case Route::Case::memory:
        return new views::ProcessesView(state, processes);
    }
    return new QWidget;
}

} // namespace

// A sidebar row. The list widget owns `item`; section rows have no route. Only disk rows get
// `marker` and `busy`, and only the memory row gets `dot`.
struct MainView::Row {
    QListWidgetItem* item = nullptr;
    QString title;
    bool section = false;
    std::optional<Route> route;
    QLabel* marker = nullptr;              // category rows
    views::BusyIndicator* busy = nullptr;  // category rows
    Dot* dot = nullptr;                    // the processes row
};

Route MainView::initialRoute(const std::vector<std::string>& launchArguments)
{
    // Index 0 is the program name and is skipped; the size check keeps `begin() + 1` in range.
    // Matches are whole arguments: "--memory=1" does not count, and with both flags "--memory"
    // wins because it is tested first.
    auto has = [&](const char* argument) {
        return launchArguments.size() > 1
            && std::find(launchArguments.begin() + 1, launchArguments.end(), argument) != launchArguments.end();
    };
    if (has("--memory"))
        return Route::memory();
    if (has("--rebuildable"))
        return Route::disk(DiskCategory::rebuildable);
    return Route::overview();
}

MainView::MainView(state::AppState& state, monitor::ProcessMonitor& processes, Options options, QWidget* parent)
    : QMainWindow(parent), state_(state), processes_(processes), countdown_(std::move(options.countdown))
{
    if (!countdown_)
        countdown_ = views::makeBootCountdown();
    // The view owns the countdown and stops it in its destructor, so this callback never outlives
    // `this`.
    countdown_->fired = [this] { expireToast(); };

    auto* split = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged down to nothing.
    split->setChildrenCollapsible(false);

    sidebar_ = new QListWidget(split);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(210);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    // The rows exist before the selection signal is connected and before `setRoute` looks for one.
    buildSidebar();

    detail_ = new QWidget(split);
    // Lets `eventFilter` re-place the message when the detail column is resized.
    detail_->installEventFilter(this);
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    // The strip and divider come first; `showScreen` adds the screen beneath them with stretch 1.
    strip_ = new StatusStrip(state_, processes_, detail_);
    detailLayout_->addWidget(strip_);
    auto* divider = new QFrame(detail_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    detailLayout_->addWidget(divider);

    split->addWidget(sidebar_);
    split->addWidget(detail_);
    // Extra width goes to the detail column, while the sidebar keeps its own width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 1000});
    views::keepPaneWidth(split, 0, views::sidebarWidths);
    setCentralWidget(split);

    auto* toolbar = addToolBar(tx("Toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor symbolColor = views::primaryColor();
    scanAction_ = new QAction(QIcon(views::symbolPixmap("magnifyingglass", 16, symbolColor, devicePixelRatioF())),
                              tx("Scan Disk"), this);
    scanAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Ctrl+R works wherever focus is inside this window.
    scanAction_->setShortcutContext(Qt::WindowShortcut);
    connect(scanAction_, &QAction::triggered, this, [this] {
        // A second trigger during a scan does not start another one.
        if (!state_.scanning())
            state_.scan();
    });
    stopAction_ = new QAction(QIcon(views::symbolPixmap("stop.circle", 16, symbolColor, devicePixelRatioF())),
                              tx("Stop"), this);
    // With no scan running the flag is null and Stop does nothing.
    connect(stopAction_, &QAction::triggered, this, [this] {
        // The flag of the scan running now; the scanner notices at its next poll.
        if (const auto& flag = state_.cancelFlag())
            flag->cancelled.store(true);
    });
    toolbar->addAction(scanAction_);
    toolbar->addAction(stopAction_);

    // The search fields at the toolbar's trailing end; only the current screen's shows.
    auto* space = new QWidget(toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
    const auto searchField = [toolbar](const QString& prompt, const char* name) {
        auto* field = new QLineEdit(toolbar);
        field->setObjectName(QLatin1String(name));
        field->setPlaceholderText(prompt);
        field->setClearButtonEnabled(true);
        field->setFixedWidth(220);
        return field;
    };
    filter_ = searchField(tx("Filter"), "filter");
    // Toolbar widgets are shown and hidden through the returned actions, as `redrawSearchFields`
    // does.
    filterAction_ = toolbar->addWidget(filter_);
    processSearch_ = searchField(tx("Find process"), "processSearch");
    processSearchAction_ = toolbar->addWidget(processSearch_);
    // Typing goes only to a category list; on other screens the cast is null and the text is not
    // forwarded.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (auto* list = qobject_cast<views::CategoryView*>(screen_))
            list->setSearchText(text);
    });
    connect(processSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (auto* processes = qobject_cast<views::ProcessesView*>(screen_))
            processes->setSearchText(text);
    });

    // Section items are enabled but not selectable, so a selection only ever matches a route row.
    // No selection leaves `picked` empty, and that shows the overview. Routes that did not change
    // skip `showScreen`.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = sidebar_->selectedItems();
        std::optional<Route> picked;
        for (const auto& row : rows_)
            if (!selected.isEmpty() && row->item == selected.front())
                picked = row->route;
        if (picked != route_) {
            route_ = picked;
            showScreen();
        }
    });

    // A change of scanning state touches both the markers (busy indicators) and the toolbar
    // buttons.
    connect(&state_, &state::AppState::scannedCategoriesChanged, this, &MainView::redrawMarkers);
    connect(&state_, &state::AppState::scanningChanged, this, &MainView::redrawMarkers);
    connect(&state_, &state::AppState::itemsChanged, this, &MainView::redrawMarkers);
    connect(&state_, &state::AppState::scanningChanged, this, &MainView::redrawToolbar);
    connect(&state_, &state::AppState::lastScanChanged, this, &MainView::redrawToolbar);
    connect(&state_, &state::AppState::toastChanged, this, &MainView::onToastChanged);
    connect(&processes_, &monitor::ProcessMonitor::statsChanged, this, &MainView::redrawPressureDot);

    // Draws the initial state, since no signal has fired yet.
    redrawMarkers();
    redrawPressureDot();
    redrawToolbar();
    setRoute(initialRoute(options.launchArguments.value_or(platform::launchArguments())));
    // A message already in AppState shows, and starts its wait, as the window opens.
    onToastChanged();
}

MainView::~MainView()
{
    // The message's wait ends with its window; the message goes with it.
    disconnect(&state_, nullptr, this, nullptr);
    countdown_->stop();
    // Only a message this view is still timing is cleared; another text is left as it is.
    if (waitingFor_ && state_.toast() == waitingFor_)
        state_.setToast(std::nullopt);
}

void MainView::buildSidebar()
{
    auto add = [this](QString title, std::string_view symbol, std::optional<Route> route, bool section) {
        auto row = std::make_unique<Row>();
        row->title = title;
        row->section = section;
        row->route = route;
        // The item takes `sidebar_` as its parent, so the list owns it.
        row->item = new QListWidgetItem(sidebar_);
        if (section) {
            // Enabled without ItemIsSelectable: headers cannot be picked.
            row->item->setFlags(Qt::ItemIsEnabled);
            row->item->setText(title);
            row->item->setFont(views::textFont(views::TextStyle::caption, QFont::DemiBold));
            row->item->setForeground(views::secondaryColor());
            row->item->setSizeHint(QSize(0, 28));
        } else {
            auto* widget = new QWidget;
            auto* line = new QHBoxLayout(widget);
            line->setContentsMargins(8, 4, 10, 4);
            line->setSpacing(8);
            auto* icon = new QLabel(widget);
            icon->setPixmap(views::symbolPixmap(symbol, 16, views::color(views::Tint::blue), devicePixelRatioF()));
            line->addWidget(icon);
            // The title gives way to the total beside it, ending in "…" when cut.
            auto* name = new views::ElidedLabel(title, Qt::ElideRight, widget);
            name->setObjectName(QStringLiteral("title"));
            // Ignored horizontally so the title can shrink below its text width and leave room for
            // the marker.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1);
            if (route && route->isDisk()) {
                row->marker = new QLabel(widget);
                row->marker->setObjectName(QStringLiteral("marker"));
                row->marker->setFont(views::monospacedDigitsFont(views::TextStyle::caption));
                views::setTextColor(row->marker, views::secondaryColor());
                row->busy = new views::BusyIndicator(views::BusyIndicator::Size::mini, widget);
                line->addWidget(row->marker);
                line->addWidget(row->busy);
            } else if (route && route->kind() == Route::Case::memory) {
                row->dot = new Dot(widget);
                line->addWidget(row->dot);
            }
            row->item->setSizeHint(QSize(0, 30));
            // The list takes ownership of the row widget.
            sidebar_->setItemWidget(row->item, widget);
        }
        rows_.push_back(std::move(row));
    };

    // Order: the overview, the Disk header, one row per category, the Memory header, then
    // Processes.
    add(tx("Overview"), "gauge.with.dots.needle.67percent", Route::overview(), false);
    add(tx("Disk"), {}, std::nullopt, true);
    for (DiskCategory category : engine::allDiskCategories)
        add(views::title(category), views::icon(category), Route::disk(category), false);
    add(tx("Memory"), {}, std::nullopt, true);
    add(tx("Processes"), "memorychip", Route::memory(), false);
}

// For each disk row: a scanned category shows its formatted total with the indicator hidden; an
// unscanned one shows the indicator only while a scan runs; otherwise neither shows.
void MainView::redrawMarkers()
{
    for (const auto& row : rows_) {
        if (!row->marker)
            continue;
        // Safe because only disk routes got a marker.
        const DiskCategory category = row->route->category();
        const bool scanned = state_.scannedCategories().count(category) > 0;
        row->marker->setText(scanned ? QString::fromStdString(engine::Fmt::bytes(state_.total(category))) : QString());
        row->marker->setVisible(scanned);
        row->busy->setVisible(!scanned && state_.scanning());
    }
}

void MainView::redrawPressureDot()
{
    // The colour is kept for `pressureDotColor` as well as painted on the dot.
    pressureDot_ = views::color(views::pressureTint(processes_.stats().pressure));
    for (const auto& row : rows_)
        if (row->dot)
            row->dot->setColor(pressureDot_);
}

void MainView::redrawToolbar()
{
    const bool scanning = state_.scanning();
    scanAction_->setText(state_.lastScan() ? tx("Rescan") : tx("Scan Disk"));
    scanAction_->setVisible(!scanning); // hidden: Ctrl+R does nothing while a scan runs
    scanAction_->setEnabled(!scanning);
    stopAction_->setVisible(scanning);
    stopAction_->setEnabled(scanning);
}

void MainView::setRoute(std::optional<Route> route)
{
    route_ = route;
    // Blocks the selection handler so that selecting here does not set the route again.
    const QSignalBlocker block(sidebar_);
    sidebar_->clearSelection();
    for (const auto& row : rows_)
        if (route && row->route == route) {
            row->item->setSelected(true);
            sidebar_->setCurrentItem(row->item);
        }
    // Called directly because the blocked signal will not reach the selection handler.
    showScreen();
}

void MainView::showScreen()
{
    // No row selected shows the overview, the same screen as its row.
    const std::optional<Route> shown = route_ && !(*route_ == Route::overview()) ? route_ : std::nullopt;
    // `screenBuilt_` is needed because the initial absent `screenRoute_` already equals the
    // overview's value; without it the first call would return before any screen exists.
    if (screenBuilt_ && shown == screenRoute_)
        return;
    // From one category to another the list stays, keeping its filter text.
    if (screenBuilt_ && shown && shown->isDisk() && screenRoute_ && screenRoute_->isDisk())
        if (auto* list = qobject_cast<views::CategoryView*>(screen_)) {
            list->setCategory(shown->category());
            screenRoute_ = shown;
            redrawSearchFields();
            return;
        }
    screenBuilt_ = true;
    screenRoute_ = shown;
    // Cards on the overview call `setRoute`, which also selects their sidebar row.
    QWidget* next = makeScreen(shown, state_, processes_, [this](Route chosen) { setRoute(chosen); });
    next->setParent(detail_);
    if (screen_) {
        delete detailLayout_->replaceWidget(screen_, next); // the old item is ours to free
        // Deleted later rather than now: this call can come from the old overview's own
        // `routeChosen` signal.
        screen_->deleteLater();
    } else {
        detailLayout_->addWidget(next, 1);
    }
    screen_ = next;
    // A screen made anew starts with an empty search: a filter typed for one
    // list would otherwise hide the rows of a list the user opened later
    // (only a change of category within one list keeps it, above).
    for (QLineEdit* field : {filter_, processSearch_}) {
        // Blocked so that clearing does not send text to the new screen's handlers.
        const QSignalBlocker quiet(field);
        field->clear();
    }
    redrawSearchFields();
    placeToast(); // over the new screen, above its clean bar
}

void MainView::redrawSearchFields()
{
    // At most one field shows; the overview shows neither.
    filterAction_->setVisible(qobject_cast<views::CategoryView*>(screen_) != nullptr);
    processSearchAction_->setVisible(qobject_cast<views::ProcessesView*>(screen_) != nullptr);
}

std::vector<MainView::SidebarRow> MainView::sidebarRows() const
{
    std::vector<SidebarRow> out;
    for (const auto& row : rows_) {
        SidebarRow shown;
        shown.title = row->title;
        shown.section = row->section;
        shown.route = row->route;
        // `isHidden` reflects the row's own state even before the window is shown, while
        // `isVisible` would be false there.
        if (row->marker && !row->marker->isHidden())
            shown.marker = row->marker->text();
        shown.busy = row->busy && !row->busy->isHidden();
        out.push_back(shown);
    }
    return out;
}

QColor MainView::pressureDotColor() const
{
    return pressureDot_;
}

// Mirrors AppState's message. With no text, the countdown stops and any shown toast leaves. With
// text, a toast is created and slides in, or the shown one is updated and placed again.
void MainView::onToastChanged()
{
    const std::optional<std::string>& text = state_.toast();
    if (!text) {
        countdown_->stop();
        waitingFor_.reset();
        if (toast_) {
            // Out to the bottom edge while fading.
            views::Toast* leaving = toast_;
            // Cleared before the animation so a new message builds a fresh toast while this one is
            // still leaving.
            toast_ = nullptr;
            auto* fade = new QGraphicsOpacityEffect(leaving);
            leaving->setGraphicsEffect(fade);
            // Both animations are children of the leaving toast and are deleted with it.
            auto* slide = new QPropertyAnimation(leaving, "pos", leaving);
            slide->setDuration(250);
            slide->setEndValue(QPoint(leaving->x(), detail_->height()));
            auto* dim = new QPropertyAnimation(fade, "opacity", leaving);
            dim->setDuration(250);
            dim->setEndValue(0.0);
            connect(slide, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
            slide->start();
            dim->start();
        }
        return;
    }
    const QString shown = QString::fromStdString(*text);
    if (!toast_) {
        // The toast's dismiss action clears AppState, which calls this method again with no text.
        toast_ = new views::Toast(shown, [this] { state_.setToast(std::nullopt); }, detail_);
        toast_->setObjectName(QStringLiteral("toast"));
        placeToast();
        const QPoint resting = toast_->pos();
        // Starts at the detail column's bottom edge and slides up to the place `placeToast` chose.
        toast_->move(resting.x(), detail_->height());
        toast_->show();
        toast_->raise();
        auto* slide = new QPropertyAnimation(toast_, "pos", toast_);
        slide->setDuration(250);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setEndValue(resting);
        // The clean bar may have come or moved while it slid in.
        connect(slide, &QPropertyAnimation::finished, this, &MainView::placeToast);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        toast_->setText(shown);
        placeToast();
    }
    // Setting the same text again keeps the current countdown; a new text restarts the full 9
    // seconds.
    if (waitingFor_ != text) {
        // A different text gets its own full wait; the same text keeps the running one.
        waitingFor_ = text;
        countdown_->start(toastLifetime);
    }
}

void MainView::expireToast()
{
    // Moved out and reset, because a moved-from optional is still engaged.
    const std::optional<std::string> expired = std::move(waitingFor_);
    waitingFor_.reset();
    // Clears only if AppState still holds the text whose wait just ended.
    if (expired && state_.toast() == expired)
        state_.setToast(std::nullopt);
}

void MainView::placeToast()
{
    if (!toast_)
        return;
    const int margin = 16;
    // Width is the column minus 16-pixel margins, capped at the card's maximum: in a 300-pixel
    // column the card is 268 wide at x 16, unless the cap is smaller.
    const int width = std::min(views::Toast::maximumCardWidth, std::max(0, detail_->width() - 2 * margin));
    int height = toast_->layout()->heightForWidth(width);
    // A layout without height-for-width reports -1; the size hint supplies the height then.
    if (height <= 0)
        height = toast_->sizeHint().height();
    // Over the bottom of the detail column, but above the screen's clean bar
    // while it shows: the message must not hide "Deselect All" and "Clean".
    int bottom = detail_->height() - margin;
    if (views::CleanBar* bar = screen_ ? screen_->findChild<views::CleanBar*>() : nullptr) {
        bar->installEventFilter(this); // it comes and goes with the selection: placed again then
        if (bar->isVisible())
            bottom = std::min(bottom, bar->mapTo(detail_, QPoint(0, 0)).y() - 8);
    }
    toast_->setGeometry((detail_->width() - width) / 2, bottom - height, width, height);
    toast_->raise();
}

void MainView::resizeEvent(QResizeEvent* event)
{
    // Resizing the window also re-places the message.
    QMainWindow::resizeEvent(event);
    placeToast();
}

bool MainView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == detail_ && event->type() == QEvent::Resize)
        placeToast();
    // Any clean bar that was given this filter in `placeToast` re-places the message when it
    // shows, hides, moves or resizes.
    if (qobject_cast<views::CleanBar*>(watched)
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
            || event->type() == QEvent::Resize))
        placeToast();
    // Events are only observed, never consumed.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tarnwick
