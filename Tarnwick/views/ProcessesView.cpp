#include "Tarnwick/views/ProcessesView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/ProcessesSummary.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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

// Fills a "%lld"/"%d" placeholder of a translated text.
QString withNumber(QString text, const char* placeholder, long long n)
{
    return text.replace(QLatin1String(placeholder), QString::number(n));
}

QString percentCpu(double cpu, bool withWord)
{
    const QString number = QString::number(cpu, 'f', 1) + QLatin1Char('%');
    return withWord ? tr("%.1f%% CPU").replace(QLatin1String("%.1f%%"), number) : number;
}

Segment segment(double fraction, const QColor& colour)
{
    Segment s;
    s.fraction = fraction;
    s.color = colour;
    return s;
}

QColor tertiaryColor()
{
    QColor c = secondaryColor();
    c.setAlphaF(c.alphaF() * 0.6);
    return c;
}

uint64_t totalMemory(const std::vector<ProcInfo>& processes)
{
    uint64_t sum = 0;
    for (const ProcInfo& p : processes)
        sum = p.memory > UINT64_MAX - sum ? UINT64_MAX : sum + p.memory;
    return sum;
}

double totalCpu(const std::vector<ProcInfo>& processes)
{
    double sum = 0;
    for (const ProcInfo& p : processes)
        sum += p.cpu;
    return sum;
}

// The start every list row shares: the row, its line and its mark checkbox.
struct RowStart {
    QWidget* row;
    QHBoxLayout* line;
    QCheckBox* check;
};
RowStart startRow(const char* name, int verticalMargin, bool checked, bool enabled)
{
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, verticalMargin, 6, verticalMargin);
    line->setSpacing(10);
    auto* check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("mark"));
    check->setChecked(checked);
    check->setEnabled(enabled);
    line->addWidget(check);
    return {row, line, check};
}

// A trailing-aligned figure of a fixed width.
QLabel* figure(const QString& text, const char* name, const QFont& font, int width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The shared confirmation dialog: the destructive action, then "Cancel";
// Return never confirms, Escape cancels.
bool defaultConfirm(const ProcessesView::QuitConfirmation& c, QWidget* parent)
{
    ConfirmRequest request;
    request.title = c.title;
    request.message = c.message;
    request.buttons = {{c.action, QMessageBox::DestructiveRole}, {tr("Cancel"), QMessageBox::RejectRole}};
    return confirmWithMessageBox(parent, request) == std::optional<size_t>(0);
}

// The desktop's file manager, reached on the first reveal and kept for the
// rest of the run (never destroyed: its bus connection must not outlive the
// application object at exit).
void revealInFileManager(const std::string& path)
{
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

    list_ = new QListWidget(main);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stack->addWidget(list_, 1);

    quitBar_ = new QFrame(main);
    static_cast<QFrame*>(quitBar_)->setFrameShape(QFrame::StyledPanel);
    quitBar_->setAutoFillBackground(true);
    auto* barRow = new QHBoxLayout(quitBar_);
    barRow->setContentsMargins(20, 12, 20, 12);
    quitText_ = new QLabel(quitBar_);
    quitText_->setFont(monospacedDigitsFont(TextStyle::headline, QFont::Bold));
    deselectButton_ = new QPushButton(tr("Deselect All"), quitBar_);
    forceQuitButton_ = new QPushButton(tr("Force Quit"), quitBar_);
    quitButton_ = new QPushButton(symbolIcon("xmark.circle"), QString(), quitBar_);
    quitButton_->setMinimumWidth(100);
    quitButton_->setMinimumHeight(32);
    quitButton_->setDefault(true);
    QPalette red = quitButton_->palette();
    red.setColor(QPalette::Button, color(Tint::red));
    red.setColor(QPalette::ButtonText, Qt::white);
    quitButton_->setPalette(red);
    barRow->addWidget(quitText_);
    barRow->addStretch(1);
    barRow->addWidget(deselectButton_);
    barRow->addWidget(forceQuitButton_);
    barRow->addWidget(quitButton_);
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
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    splitter_->setSizes({770, 330});

    connect(summary_->onlyMineSwitch(), &QCheckBox::toggled, this, &ProcessesView::setOnlyMine);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            setFocused(item->data(Qt::UserRole).toString());
    });
    connect(deselectButton_, &QPushButton::clicked, this, [this] { setMarked({}); });
    connect(forceQuitButton_, &QPushButton::clicked, this, [this] { requestQuit(true); });
    connect(quitButton_, &QPushButton::clicked, this, [this] { requestQuit(false); });

    connect(&monitor_, &monitor::ProcessMonitor::statsChanged, this, [this] { summary_->show(monitor_.stats()); });
    connect(&monitor_, &monitor::ProcessMonitor::groupsChanged, this, &ProcessesView::scheduleRedraw);
    connect(&monitor_, &monitor::ProcessMonitor::byPIDChanged, this, &ProcessesView::scheduleRedraw);
    connect(&monitor_, &monitor::ProcessMonitor::launchItemsChanged, this, &ProcessesView::scheduleRedraw);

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
    if (focused_ == tag)
        return;
    focused_ = std::move(tag);
    scheduleRedraw();
}

void ProcessesView::toggleExpanded(const std::string& groupID)
{
    const QString id = QString::fromStdString(groupID);
    if (!expanded_.erase(id))
        expanded_.insert(id);
    scheduleRedraw();
}

void ProcessesView::setMarked(std::set<monitor::ProcessKey> marked)
{
    marked_ = std::move(marked);
    scheduleRedraw();
}

void ProcessesView::setOnlyMine(bool on)
{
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
    redrawQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (redrawQueued_)
            redrawNow();
    }, Qt::QueuedConnection);
}

void ProcessesView::redrawNow()
{
    redrawQueued_ = false;
    redrawList();
    redrawQuitBar();
    redrawInspector();
}

void ProcessesView::redrawList()
{
    const int scroll = list_->verticalScrollBar()->value();
    const QSignalBlocker block(list_);
    list_->clear();
    const auto listed = listedGroups(monitor_.groups(), searchText_, onlyMine_, monitor_.currentUid());
    const double maxMem = maxMemory(listed);
    auto add = [this](const QString& tag, QWidget* row) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, tag);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        if (focused_ == tag)
            list_->setCurrentItem(item);
    };
    for (const ProcGroup& group : listed) {
        add(groupTag(group.id), groupRow(group, maxMem));
        if (expanded_.contains(QString::fromStdString(group.id)))
            for (const ProcInfo& p : group.processes)
                add(processTag(p.pid), processRow(p));
    }
    list_->verticalScrollBar()->setValue(scroll);
}

QWidget* ProcessesView::groupRow(const ProcGroup& group, double maxMem)
{
    std::vector<monitor::ProcessKey> markableIDs;
    for (const ProcInfo& p : group.processes)
        if (markable(p))
            markableIDs.push_back(p.key());
    const bool allMarked = !markableIDs.empty()
        && std::all_of(markableIDs.begin(), markableIDs.end(), [&](const monitor::ProcessKey& k) { return marked_.contains(k); });

    const auto [row, line, check] = startRow("groupRow", 3, allMarked, !markableIDs.empty());
    connect(check, &QCheckBox::toggled, this, [this, group](bool on) { markGroup(group, on); });

    auto* chevron = new QPushButton(row);
    chevron->setObjectName(QStringLiteral("expand"));
    chevron->setFlat(true);
    chevron->setFixedWidth(12);
    const bool open = expanded_.contains(QString::fromStdString(group.id));
    QPixmap arrow = symbolPixmap("chevron.right", 12, secondaryColor(), devicePixelRatioF());
    if (open) // a quarter turn while expanded
        arrow = arrow.transformed(QTransform().rotate(90));
    chevron->setIcon(QIcon(arrow));
    chevron->setProperty("expanded", open);
    if (group.processes.size() < 2) {
        // Transparent, its space kept.
        QSizePolicy keep = chevron->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        chevron->setSizePolicy(keep);
        chevron->setVisible(false);
    }
    connect(chevron, &QPushButton::clicked, this, [this, id = group.id] { toggleExpanded(id); });
    line->addWidget(chevron);

    const ProcInfo& main = group.main();
    line->addWidget(new FileIcon(group.iconPath, main.uid == 0 ? "gearshape.2" : "terminal", 26, row));

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(QString::fromStdString(group.name), row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(textFont(TextStyle::body, QFont::Medium));
    name->setTextFormat(Qt::PlainText);
    auto* subtitle = new QLabel(group.processes.size() == 1
                                    ? withNumber(tr("PID %d"), "%d", main.pid)
                                    : withNumber(tr("%lld processes"), "%lld", static_cast<long long>(group.processes.size())),
                                row);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(textFont(TextStyle::caption));
    setTextColor(subtitle, secondaryColor());
    names->addWidget(name);
    names->addWidget(subtitle);
    line->addLayout(names);
    line->addStretch(1);

    if (markableIDs.empty()) {
        auto* lock = new QLabel(row);
        lock->setObjectName(QStringLiteral("lock"));
        lock->setPixmap(symbolPixmap("lock.fill", QFontMetrics(textFont(TextStyle::caption)).height(), tertiaryColor(), devicePixelRatioF()));
        lock->setToolTip(tr("System process — can't be quit"));
        line->addWidget(lock);
    }

    auto* cpu = figure(percentCpu(totalCpu(group.processes), true), "cpu", monospacedDigitsFont(TextStyle::caption), 74, row);
    setTextColor(cpu, secondaryColor());
    line->addWidget(cpu);

    auto* memoryColumn = new QWidget(row);
    memoryColumn->setFixedWidth(90);
    auto* memoryStack = new QVBoxLayout(memoryColumn);
    memoryStack->setContentsMargins(0, 0, 0, 0);
    memoryStack->setSpacing(4);
    const uint64_t sum = totalMemory(group.processes);
    auto* memory = new QLabel(QString::fromStdString(engine::Fmt::bytes(sum)), memoryColumn);
    memory->setObjectName(QStringLiteral("memory"));
    memory->setFont(monospacedDigitsFont(TextStyle::callout, QFont::DemiBold));
    memory->setAlignment(Qt::AlignRight);
    auto* bar = new UsageBar({}, 4, memoryColumn);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setFixedWidth(80);
    // A first group with no memory leaves every bar empty.
    bar->setSegments({segment(maxMem > 0 ? double(sum) / maxMem : 0.0, color(Tint::blue))});
    memoryStack->addWidget(memory);
    memoryStack->addWidget(bar, 0, Qt::AlignRight);
    line->addWidget(memoryColumn);
    return row;
}

QWidget* ProcessesView::processRow(const ProcInfo& process)
{
    const auto [row, line, check] = startRow("processRow", 2, marked_.contains(process.key()), markable(process));
    connect(check, &QCheckBox::toggled, this, [this, key = process.key()](bool on) {
        std::set<monitor::ProcessKey> next = marked_;
        on ? (void)next.insert(key) : (void)next.erase(key);
        setMarked(std::move(next));
    });

    auto* name = new QLabel(QString::fromStdString(process.name), row);
    name->setObjectName(QStringLiteral("name"));
    name->setTextFormat(Qt::PlainText);
    name->setContentsMargins(34, 0, 0, 0);
    name->setFont(textFont(TextStyle::callout));
    line->addWidget(name);
    auto* pid = new QLabel(withNumber(tr("PID %d"), "%d", process.pid), row);
    pid->setObjectName(QStringLiteral("pid"));
    pid->setFont(monospacedDigitsFont(TextStyle::caption));
    setTextColor(pid, tertiaryColor());
    line->addWidget(pid);
    line->addStretch(1);

    auto* cpu = figure(percentCpu(process.cpu, false), "cpu", monospacedDigitsFont(TextStyle::caption), 74, row);
    setTextColor(cpu, secondaryColor());
    line->addWidget(cpu);
    line->addWidget(figure(QString::fromStdString(engine::Fmt::bytes(process.memory)), "memory",
                           monospacedDigitsFont(TextStyle::callout), 90, row));
    return row;
}

void ProcessesView::markGroup(const ProcGroup& listed, bool on)
{
    std::set<monitor::ProcessKey> next = marked_;
    for (const ProcInfo& p : listed.processes)
        if (markable(p))
            on ? (void)next.insert(p.key()) : (void)next.erase(p.key());
    setMarked(std::move(next));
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
    quitText_->setText(quitBarLine(items.size(), total));
    quitButton_->setText(withNumber(tr("Quit %lld"), "%lld", static_cast<long long>(items.size())));
}

void ProcessesView::redrawInspector()
{
    std::optional<ProcessInspector::Content> content;
    std::vector<monitor::ProcessKey> quitIDs;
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
        const int id = focused_->mid(2).toInt(&ok);
        if (ok) {
            if (auto it = monitor_.byPID().find(id); it != monitor_.byPID().end()) {
                content = ProcessInspector::Content{it->second, std::nullopt, monitor_.explain(it->second)};
                quitIDs.push_back(it->second.key());
            }
        }
    }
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
    redrawQuitBar();
    // The dialog belongs to the quit bar: with nothing marked still running
    // there is nothing to confirm.
    const auto items = quitItems();
    if (items.empty())
        return;
    confirm_ = force;
    const bool go = options_.confirm(confirmation(force, items.size()));
    const bool chosen = *confirm_; // read before the dismissal clears it
    confirm_.reset();
    if (go)
        runQuit(chosen);
}

void ProcessesView::runQuit(bool force)
{
    const std::vector<monitor::ProcessKey> keys(marked_.begin(), marked_.end());
    const auto result = monitor_.quit(keys, force);
    const std::string message = quitMessage(result.ok, result.failed);
    state_.setToast(message);
    setMarked({});
    Q_EMIT quitFinished(QString::fromStdString(message));
}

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
    return listed.empty() ? 1.0 : double(totalMemory(listed.front().processes));
}

std::string ProcessesView::quitMessage(int ok, int failed)
{
    std::string text = "Quit " + std::to_string(ok) + " process" + (ok == 1 ? "" : "es");
    if (failed >= 1)
        text += ", " + std::to_string(failed) + " couldn't be quit";
    return text + ".";
}

QString ProcessesView::quitBarLine(size_t count, uint64_t total)
{
    return QString::number(count) + QStringLiteral(" process") + (count == 1 ? QString() : QStringLiteral("es"))
        + QStringLiteral(" selected · ~") + QString::fromStdString(engine::Fmt::bytes(total));
}

ProcessesView::QuitConfirmation ProcessesView::confirmation(bool force, size_t count)
{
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
    return QString::number(static_cast<long long>(fraction * 100)) + QLatin1Char('%');
}

QString ProcessesView::groupTag(const std::string& groupID)
{
    return QStringLiteral("g:") + QString::fromStdString(groupID);
}

QString ProcessesView::processTag(int32_t pid)
{
    return QStringLiteral("p:") + QString::number(pid);
}

} // namespace tarnwick::views
