/*
 * Builds the memory screen and fills it from the process monitor's snapshots. The screen has the
 * summary row, the process tree, the quit bar, and an inspector that sits in a splitter beside
 * them. Monitor changes and filter changes all go through scheduleRedraw, which queues one
 * redrawNow; that call rebuilds the list, then the quit bar, then the inspector, in that order.
 * Stats updates skip this path and go straight to the summary. The focused tag, expanded group
 * ids, marked keys, search text and only-mine flag live here; the list model reads marks back
 * through callbacks, and updatingList_ keeps the tree's own selection and collapse signals from
 * overwriting that state while rows are rebuilt. A quit takes the marked keys the current snapshot
 * still holds, asks options_.confirm, then calls the monitor and reports the outcome as a toast
 * and through quitFinished.
 */
#include "Tarnwick/views/ProcessesView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesSummary.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTransform>
#include <QVBoxLayout>

#include <unistd.h>

namespace tarnwick::views {

using monitor::ProcGroup;
using monitor::ProcInfo;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProcessesView", text);
}

// Saturates instead of wrapping. For example, with sum at UINT64_MAX - 5 and a process of 10, 10 >
// 5 holds, so the result is UINT64_MAX.
uint64_t totalMemory(const std::vector<ProcInfo>& processes)
{
    uint64_t sum = 0;
    for (const ProcInfo& p : processes)
        sum = p.memory > UINT64_MAX - sum ? UINT64_MAX : sum + p.memory;
    return sum;
}

// The shared confirmation dialog: the destructive action, then "Cancel";
// Return never confirms, Escape cancels.
bool defaultConfirm(const ProcessesView::QuitConfirmation& c, QWidget* parent)
{
    ConfirmRequest request;
    request.title = c.title;
    request.message = c.message;
    request.buttons = {{c.action, QMessageBox::DestructiveRole}, {tr("Cancel"), QMessageBox::RejectRole}};
    // Only index 0, the destructive button, counts as yes. Cancel (index 1) or an empty optional
    // both return false.
    return confirmWithMessageBox(parent, request) == std::optional<size_t>(0);
}

// The desktop's file manager, reached on the first reveal and kept for the
// rest of the run (never destroyed: its bus connection must not outlive the
// application object at exit).
void revealInFileManager(const std::string& path)
{
    // The function-local static is initialised once, on the first call. release() takes the
    // pointer out of its owner, so nothing deletes it at shutdown.
    static platform::FileManager* const manager = platform::makeDesktopFileManager().release();
    manager->reveal(path);
}

} // namespace

ProcessesView::ProcessesView(state::AppState& state, monitor::ProcessMonitor& monitor, QWidget* parent)
    : ProcessesView(state, monitor, Options{}, parent)
{
}

ProcessesView::ProcessesView(state::AppState& state, monitor::ProcessMonitor& monitor, Options options,
                             QWidget* parent)
    : QWidget(parent), state_(state), monitor_(monitor), options_(std::move(options))
{
    // Defaults are filled in here so that later calls to options_.confirm and options_.reveal need
    // no null check.
    if (!options_.confirm)
        options_.confirm = [this](const QuitConfirmation& c) { return defaultConfirm(c, this); };
    if (!options_.reveal)
        options_.reveal = revealInFileManager;

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter_);

    auto* main = new QWidget(splitter_);
    auto* stack = new QVBoxLayout(main);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    summary_ = new ProcessesSummary(main);
    stack->addWidget(summary_);
    auto* line = new QFrame(main);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    stack->addWidget(line);

    // The model gets callbacks instead of data. One says whether a process may be marked (the
    // monitor's mayQuit); the other checks marked_ live. After marked_ changes, setMarked calls
    // marksChanged so the model reads the marks again.
    model_ = new ProcessListModel(
        {[this](const ProcInfo& p) { return markable(p); },
         [this](const monitor::ProcessKey& key) { return marked_.contains(key); }},
        this);
    list_ = new ProcessTree(main);
    list_->setModel(model_);
    stack->addWidget(list_, 1);

    quitBar_ = new QFrame(main);
    static_cast<QFrame*>(quitBar_)->setFrameShape(QFrame::StyledPanel);
    quitBar_->setAutoFillBackground(true);
    // The count and total, then the buttons at the trailing edge; when the
    // column is narrow the buttons take a line of their own below the text.
    auto* barRow = new WrapRow(8, 8, true, quitBar_);
    barRow->setContentsMargins(20, 12, 20, 12);
    quitText_ = new ElidedLabel(QString(), Qt::ElideRight, quitBar_);
    quitText_->setFont(monospacedDigitsFont(TextStyle::headline, QFont::Bold));
    auto* buttons = new QWidget(quitBar_);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    deselectButton_ = new QPushButton(tr("Deselect All"), buttons);
    forceQuitButton_ = new QPushButton(tr("Force Quit"), buttons);
    quitButton_ = new QPushButton(symbolIcon("xmark.circle"), QString(), buttons);
    quitButton_->setMinimumWidth(100);
    quitButton_->setMinimumHeight(32);
    quitButton_->setDefault(true);
    makeProminent(quitButton_, color(Tint::red), true); // the bordered prominent style, tinted red
    buttonRow->addWidget(deselectButton_);
    buttonRow->addWidget(forceQuitButton_);
    buttonRow->addWidget(quitButton_);
    barRow->addWidget(quitText_);
    barRow->addWidget(buttons);
    stack->addWidget(quitBar_);

    inspectorStack_ = new QStackedWidget(splitter_);
    inspectorStack_->setMinimumWidth(280);
    inspectorStack_->setMaximumWidth(420);
    emptyInspector_ = new EmptyState(tr("Select a process"), "memorychip",
                                     tr("See what it is, who started it and what happens if you quit it."),
                                     inspectorStack_);
    inspector_ = new ProcessInspector([this](bool force) {
        // The quit action handed to the inspector: exactly the shown row's
        // markable processes, replacing whatever was marked.
        setMarked(std::set<monitor::ProcessKey>(inspectorQuitKeys_.begin(), inspectorQuitKeys_.end()));
        requestQuit(force);
    }, options_.reveal, inspectorStack_);
    inspectorStack_->addWidget(emptyInspector_);
    inspectorStack_->addWidget(inspector_);
    splitter_->addWidget(main);
    splitter_->addWidget(inspectorStack_);
    // Only the list pane grows when the window widens, and neither pane can be dragged shut.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    splitter_->setSizes({770, 330});
    keepPaneWidth(splitter_, 1, inspectorWidths);

    connect(summary_->onlyMineSwitch(), &QCheckBox::toggled, this, &ProcessesView::setOnlyMine);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Rows moving or going during a refresh don't change what the user chose.
        if (updatingList_)
            return;
        // The user's choice, including none (Ctrl+click on the selected row).
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        // The stored tag is the row's TagRole string. redrawInspector acts only on tags starting
        // "g:" or "p:"; any other tag leaves the empty state showing.
        setFocused(chosen.isEmpty() ? std::nullopt
                                    : std::optional<QString>(chosen.front().data(ProcessListModel::TagRole).toString()));
    });
    connect(model_, &ProcessListModel::markToggled, this, [this](const std::vector<monitor::ProcessKey>& keys, bool on) {
        // The toggle is applied to a copy holding the whole new set, so setMarked can compare it
        // with marked_. Unmarking keys that were never marked then changes nothing and redraws
        // nothing.
        std::set<monitor::ProcessKey> next = marked_;
        for (const monitor::ProcessKey& key : keys)
            on ? (void)next.insert(key) : (void)next.erase(key);
        setMarked(std::move(next));
    });
    connect(list_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Expansion is remembered by group id, not by row, so it survives rows reordering or
        // vanishing between refreshes.
        if (const std::string* id = model_->groupID(index))
            expanded_.insert(QString::fromStdString(*id));
    });
    connect(list_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // A collapse that arrives while the list is being rebuilt or synced is not taken as the
        // user's, so the group stays in expanded_.
        if (const std::string* id = model_->groupID(index); id && !updatingList_)
            expanded_.erase(QString::fromStdString(*id));
    });
    // A group listed anew opens as the user left it.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        // Only top-level rows are groups; rows inserted under a group are left alone.
        if (parent.isValid())
            return;
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model_->index(row, 0);
            if (expanded_.contains(QString::fromStdString(*model_->groupID(index))))
                list_->setExpanded(index, true);
        }
    });
    connect(deselectButton_, &QPushButton::clicked, this, [this] { setMarked({}); });
    connect(forceQuitButton_, &QPushButton::clicked, this, [this] { requestQuit(true); });
    connect(quitButton_, &QPushButton::clicked, this, [this] { requestQuit(false); });

    // Stats feed the summary directly and never trigger a list redraw.
    connect(&monitor_, &monitor::ProcessMonitor::statsChanged, this, [this] { summary_->show(monitor_.stats()); });
    // These four signals fold into one queued redraw, however many arrive in the same event loop
    // pass.
    connect(&monitor_, &monitor::ProcessMonitor::groupsChanged, this, &ProcessesView::scheduleRedraw);
    connect(&monitor_, &monitor::ProcessMonitor::byPIDChanged, this, &ProcessesView::scheduleRedraw);
    connect(&monitor_, &monitor::ProcessMonitor::launchItemsChanged, this, &ProcessesView::scheduleRedraw);
    connect(&monitor_, &monitor::ProcessMonitor::sessionChanged, this, &ProcessesView::scheduleRedraw);

    // The first fill runs synchronously, so the view has content before any monitor signal
    // arrives.
    summary_->show(monitor_.stats());
    redrawNow();
}

ProcessesView::~ProcessesView() = default;

QCheckBox* ProcessesView::onlyMineSwitch() const
{
    return summary_->onlyMineSwitch();
}

bool ProcessesView::showsInspector() const
{
    return inspectorStack_->currentWidget() == inspector_;
}

void ProcessesView::setFocused(std::optional<QString> tag)
{
    // An unchanged tag returns early, which skips a selection sync and an inspector rebuild.
    if (focused_ == tag)
        return;
    focused_ = std::move(tag);
    // Only the selection and the inspector follow; the rows stay as they are.
    syncFocus();
    redrawInspector();
}

void ProcessesView::toggleExpanded(const std::string& groupID)
{
    const QString id = QString::fromStdString(groupID);
    // erase returns 0 when the id was absent, so the id is inserted instead; this makes the call a
    // toggle. If the group isn't listed, only expanded_ changes, and the rowsInserted handler
    // opens the group when it is listed again.
    if (!expanded_.erase(id))
        expanded_.insert(id);
    const QModelIndex index = model_->indexOf(groupTag(groupID));
    if (index.isValid())
        list_->setExpanded(index, expanded_.contains(id));
}

void ProcessesView::setMarked(std::set<monitor::ProcessKey> marked)
{
    // An equal set skips both the model notification and the quit bar redraw.
    if (marked == marked_)
        return;
    marked_ = std::move(marked);
    model_->marksChanged();
    redrawQuitBar();
}

void ProcessesView::setOnlyMine(bool on)
{
    // When the switch's own toggled signal calls this, isChecked already equals on, so nothing is
    // set again. A call from code sets the switch, and the re-entrant call that follows finds the
    // redraw already queued.
    onlyMine_ = on;
    if (onlyMineSwitch()->isChecked() != on)
        onlyMineSwitch()->setChecked(on);
    scheduleRedraw();
}

void ProcessesView::setSearchText(const QString& text)
{
    if (searchText_ == text)
        return;
    searchText_ = text;
    scheduleRedraw();
}

bool ProcessesView::markable(const ProcInfo& process) const
{
    return monitor_.mayQuit(process);
}

void ProcessesView::scheduleRedraw()
{
    // Rows are rebuilt after the event that asked for it, never inside a
    // row's own signal handler.
    if (redrawQueued_)
        return;
    // The queued call checks the flag because a direct redrawNow may have run in the meantime and
    // cleared it. In that case the queued call does nothing. Because `this` is the context object,
    // the call is dropped if the view is destroyed first.
    redrawQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (redrawQueued_)
            redrawNow();
    }, Qt::QueuedConnection);
}

void ProcessesView::redrawNow()
{
    // The flag is cleared first so that a scheduleRedraw raised during drawing queues a fresh
    // pass. The list goes first so that syncFocus sees the new rows.
    redrawQueued_ = false;
    redrawList();
    redrawQuitBar();
    redrawInspector();
}

void ProcessesView::redrawList()
{
    // The model reset clears the tree's selection. The flag stops that from reaching setFocused,
    // and syncFocus then restores the selection from focused_.
    updatingList_ = true;
    // Unfiltered, the monitor's groups are the listing as they are.
    if (searchText_.isEmpty() && !onlyMine_)
        model_->setGroups(monitor_.groups());
    else
        model_->setGroups(listedGroups(monitor_.groups(), searchText_, onlyMine_, monitor_.currentUid()));
    updatingList_ = false;
    syncFocus();
}

void ProcessesView::syncFocus()
{
    updatingList_ = true;
    // The focused row, where it is listed; none where it isn't.
    const QModelIndex focused = focused_ ? model_->indexOf(*focused_) : QModelIndex();
    if (focused.isValid() && focused.parent().isValid() && !list_->isExpanded(focused.parent()))
        list_->selectionModel()->clear();
    else if (focused.isValid() && list_->currentIndex() != focused)
        list_->selectionModel()->setCurrentIndex(focused, QItemSelectionModel::ClearAndSelect);
    else if (!focused.isValid() && list_->currentIndex().isValid())
        list_->selectionModel()->clear();
    updatingList_ = false;
}

std::vector<const ProcInfo*> ProcessesView::quitItems() const
{
    std::vector<const ProcInfo*> items;
    for (const monitor::ProcessKey& key : marked_)
        if (auto it = monitor_.byPID().find(key.pid);
            it != monitor_.byPID().end() && it->second.key() == key && markable(it->second))
            items.push_back(&it->second);
    return items;
}

void ProcessesView::redrawQuitBar()
{
    const auto items = quitItems();
    quitBar_->setVisible(!items.empty());
    uint64_t total = 0;
    for (const ProcInfo* p : items)
        total = p->memory > UINT64_MAX - total ? UINT64_MAX : total + p->memory;
    // The label is set only when the text actually differs.
    if (const QString line = quitBarLine(items.size(), total); quitText_->fullText() != line)
        quitText_->setFullText(line); // setting it again would lay the bar out again
    quitButton_->setText(withNumber(tr("Quit %lld"), "%lld", static_cast<long long>(items.size())));
}

void ProcessesView::redrawInspector()
{
    std::optional<ProcessInspector::Content> content;
    std::vector<monitor::ProcessKey> quitIDs;
    // For a group tag ("g:" plus the id), the inspector shows the group's main process with the
    // group. Its quit keys are the group's markable members only.
    if (focused_ && focused_->startsWith(QLatin1String("g:"))) {
        for (const ProcGroup& group : monitor_.groups()) {
            if (groupTag(group.id) != *focused_)
                continue;
            const ProcInfo& main = group.main();
            content = ProcessInspector::Content{main, group, monitor_.explain(main)};
            for (const ProcInfo& p : group.processes)
                if (markable(p))
                    quitIDs.push_back(p.key());
            break;
        }
    } else if (focused_ && focused_->startsWith(QLatin1String("p:"))) {
        bool ok = false;
        // For example, "p:1234" gives pid 1234, while "p:x" fails to parse and falls through to
        // the empty state. For a process tag the quit keys are that one process; quitItems still
        // leaves it out if it isn't markable.
        const int id = focused_->mid(2).toInt(&ok);
        if (ok) {
            if (auto it = monitor_.byPID().find(id); it != monitor_.byPID().end()) {
                content = ProcessInspector::Content{it->second, std::nullopt, monitor_.explain(it->second)};
                quitIDs.push_back(it->second.key());
            }
        }
    }
    // Covers no focus, an unknown group, and a pid the snapshot no longer holds. In these cases
    // inspectorQuitKeys_ keeps its previous value.
    if (!content) {
        inspectorStack_->setCurrentWidget(emptyInspector_);
        return;
    }
    inspectorQuitKeys_ = std::move(quitIDs);
    inspector_->setContent(*content, monitor_.currentUid());
    inspectorStack_->setCurrentWidget(inspector_);
}

void ProcessesView::requestQuit(bool force)
{
    // The quit bar is redrawn first so that it matches the current snapshot before the dialog asks
    // about it.
    redrawQuitBar();
    // The dialog belongs to the quit bar: with nothing marked still running
    // there is nothing to confirm.
    const auto items = quitItems();
    if (items.empty())
        return;
    // confirm_ holds the pending dialog's kind while it is open. The quit runs with whatever value
    // it holds once the dialog returns.
    confirm_ = force;
    const bool go = options_.confirm(confirmation(force, items.size()));
    const bool chosen = *confirm_; // read before the dismissal clears it
    confirm_.reset();
    if (go)
        runQuit(chosen);
}

void ProcessesView::runQuit(bool force)
{
    // Every marked key is passed to the monitor, not only the ones quitItems counted; result.ok
    // and result.failed report the outcome. Marks are cleared whatever that outcome is.
    const std::vector<monitor::ProcessKey> keys(marked_.begin(), marked_.end());
    const auto result = monitor_.quit(keys, force);
    const std::string message = quitMessage(result.ok, result.failed);
    state_.setToast(message);
    setMarked({});
    Q_EMIT quitFinished(QString::fromStdString(message));
}

// Each group is copied, so the monitor's groups stay untouched. With only-mine on, processes of
// other uids go first. A group whose name contains the search text, ignoring case, keeps all its
// remaining processes; otherwise a process stays only if its name contains the text or its pid
// equals it exactly. For example, searching "12" in group "Browser" keeps "helper" with pid 12 but
// drops "renderer" with pid 123. Groups left empty are not listed.
std::vector<ProcGroup> ProcessesView::listedGroups(const std::vector<ProcGroup>& groups, const QString& search,
                                                   bool onlyMine, uint32_t uid)
{
    std::vector<ProcGroup> listed;
    for (const ProcGroup& group : groups) {
        ProcGroup g = group;
        if (onlyMine)
            std::erase_if(g.processes, [uid](const ProcInfo& p) { return p.uid != uid; });
        if (!search.isEmpty() && !QString::fromStdString(g.name).contains(search, Qt::CaseInsensitive)) {
            std::erase_if(g.processes, [&search](const ProcInfo& p) {
                return !QString::fromStdString(p.name).contains(search, Qt::CaseInsensitive)
                    && QString::number(p.pid) != search;
            });
        }
        if (!g.processes.empty())
            listed.push_back(std::move(g));
    }
    return listed;
}

double ProcessesView::maxMemory(const std::vector<ProcGroup>& listed)
{
    // For example, a first group with processes of 300 and 200 bytes gives 500.0.
    return listed.empty() ? 1.0 : double(totalMemory(listed.front().processes));
}

std::string ProcessesView::quitMessage(int ok, int failed)
{
    // For example, (1, 0) gives "Quit 1 process." and (2, 1) gives "Quit 2 processes, 1 couldn't
    // be quit."
    std::string text = "Quit " + std::to_string(ok) + " process" + (ok == 1 ? "" : "es");
    if (failed >= 1)
        text += ", " + std::to_string(failed) + " couldn't be quit";
    return text + ".";
}

QString ProcessesView::quitBarLine(size_t count, uint64_t total)
{
    // A count of 1 drops the "es"; the total goes through Fmt::bytes after a "~".
    return QString::number(count) + QStringLiteral(" process") + (count == 1 ? QString() : QStringLiteral("es"))
        + QStringLiteral(" selected · ~") + QString::fromStdString(engine::Fmt::bytes(total));
}

ProcessesView::QuitConfirmation ProcessesView::confirmation(bool force, size_t count)
{
    // The force flag picks the texts and is carried in the result's force field.
    const auto n = static_cast<long long>(count);
    if (force)
        return {withNumber(tr("Force quit %lld processes?"), "%lld", n),
                tr("Force quitting kills immediately — unsaved work in these apps is lost."), tr("Force Quit"), true};
    return {withNumber(tr("Quit %lld processes?"), "%lld", n),
            tr("Apps are asked to quit normally and may prompt you to save. Background helpers receive a terminate signal."),
            tr("Quit"), false};
}

QString ProcessesView::percentText(double fraction)
{
    // The cast cuts toward zero: 0.129 gives 12.9, which prints as "12%", and 0.999 gives "99%".
    return QString::number(static_cast<long long>(fraction * 100)) + QLatin1Char('%');
}

QString ProcessesView::groupTag(const std::string& groupID)
{
    // These "g:" and "p:" prefixes are what redrawInspector tests focused_ against.
    return QStringLiteral("g:") + QString::fromStdString(groupID);
}

QString ProcessesView::processTag(int32_t pid)
{
    // For example, pid 42 gives "p:42", which redrawInspector parses back to 42.
    return QStringLiteral("p:") + QString::number(pid);
}

} // namespace tarnwick::views
