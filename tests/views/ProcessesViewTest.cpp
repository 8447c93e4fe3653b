/*
 * Exercises the processes screen against a fake monitor and app harness, from its static text and
 * filter helpers up to mouse clicks on rows. Most tests build a Screen, which starts the Harness,
 * makes the FakeProcessMachine and constructs a ProcessesView. The view's confirmation callback
 * records each QuitConfirmation and answers with Screen::answer. Tests change machine.processes
 * and call refresh() to publish a snapshot, then call redrawNow() or process events before reading
 * rows through the list model's roles. Outcomes are read from the recorded confirmations, the
 * machine's sent signals and scheduled delays, and the app's toast.
 */
#include "ProcessesViewFakes.h"

#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesSummary.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/UsageBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>
#include <QScrollBar>
#include <QSignalSpy>

#include <csignal>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using monitor::ProcGroup;
using monitor::ProcInfo;
using views::ProcessesView;

namespace {

// Builds a ProcGroup from an id, a display name and processes, leaving its third member empty.
// This lets the listedGroups tests feed groups in without a monitor.
ProcGroup group(const std::string& id, const std::string& name, std::vector<ProcInfo> processes)
{
    return ProcGroup{id, name, std::nullopt, std::move(processes)};
}

// Lists a group's pids in stored order, so expectations can compare group contents as plain
// vectors.
std::vector<int32_t> pids(const ProcGroup& g)
{
    std::vector<int32_t> out;
    for (const ProcInfo& p : g.processes)
        out.push_back(p.pid);
    return out;
}

// The screen over a fake model and monitor, with the confirmation answered by the test.
struct Screen {
    Harness model;
    FakeProcessMachine machine;
    // Every confirmation the view asked for, in order. Tests check its size to tell whether the
    // dialog was reached at all.
    std::vector<ProcessesView::QuitConfirmation> asked;
    // The confirmation callback returns this value: true lets the quit go ahead, false acts like
    // cancelling.
    bool answer = true;
    // Declared last, so it is destroyed before the harness and machine it holds references into.
    std::unique_ptr<ProcessesView> view;

    ProcessesView& make(bool demo)
    {
        // Starts the harness and makes the machine in demo or live mode before the view exists,
        // because the view's constructor takes the app and monitor.
        model.start(model.dependencies());
        machine.make(demo);
        ProcessesView::Options o;
        o.confirm = [this](const ProcessesView::QuitConfirmation& c) {
            asked.push_back(c);
            return answer;
        };
        o.reveal = [](const std::string&) {};
        view = std::make_unique<ProcessesView>(*model.app, *machine.monitor, o);
        // Sized and shown so rows get on-screen rectangles; Check::click and the chevron test
        // click at computed positions and assert those rectangles are not empty.
        view->resize(1100, 700);
        view->show();
        return *view;
    }

    // Marks the processes the monitor holds under these pids, by identity.
    void mark(std::initializer_list<int32_t> pids)
    {
        // byPID().at throws std::out_of_range for a pid the monitor does not hold, so only pids
        // present after the last refresh can be marked. The whole key is stored, not just the pid.
        std::set<monitor::ProcessKey> keys;
        for (int32_t pid : pids)
            keys.insert(machine.monitor->byPID().at(pid).key());
        view->setMarked(std::move(keys));
    }
    std::set<int32_t> markedPids() const
    {
        // Reduces marked keys to their pids, so keys sharing a pid collapse into one entry.
        std::set<int32_t> out;
        for (const monitor::ProcessKey& k : view->marked())
            out.insert(k.pid);
        return out;
    }

    // The rows shown, in list order: each group, then the processes of an expanded group.
    std::vector<QModelIndex> rows() const
    {
        std::vector<QModelIndex> out;
        const auto* m = view->listModel();
        // Walks only two levels: group rows, then the children of groups the tree has expanded. A
        // collapsed group contributes only its own row.
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex group = m->index(g, 0);
            out.push_back(group);
            if (view->list()->isExpanded(group))
                for (int p = 0; p < m->rowCount(group); ++p)
                    out.push_back(m->index(p, 0, group));
        }
        return out;
    }
    std::vector<QString> tags() const
    {
        // Tags of the shown rows, in the same order as rows().
        std::vector<QString> out;
        for (const QModelIndex& index : rows())
            out.push_back(index.data(views::ProcessListModel::TagRole).toString());
        return out;
    }
    QModelIndex row(const QString& tag) const
    {
        // Linear search by tag. It returns an invalid index when no shown row carries the tag, for
        // example a process inside a collapsed group.
        for (const QModelIndex& index : rows())
            if (index.data(views::ProcessListModel::TagRole).toString() == tag)
                return index;
        return {};
    }
    QString text(const QString& tag, const char* part) const
    {
        const QModelIndex index = row(tag);
        if (!index.isValid())
            return QStringLiteral("<none>");
        const std::string which = part;
        // The part name picks the role. "subtitle" and "pid" both read SubtitleRole, because a
        // process row's subtitle is its PID line. Any part not named here falls through to
        // MemoryTextRole.
        const int role = which == "name"                        ? int(Qt::DisplayRole)
            : which == "subtitle" || which == "pid"             ? int(views::ProcessListModel::SubtitleRole)
            : which == "cpu"                                    ? int(views::ProcessListModel::CpuTextRole)
                                                                : int(views::ProcessListModel::MemoryTextRole);
        return index.data(role).toString();
    }
    // A row's checkbox as the user meets it: drawn on or off, enabled or not, clicked with the mouse.
    struct Check {
        views::ProcessTree* tree;
        // Persistent, so the index follows its row if the model moves it between the lookup and
        // the click.
        QPersistentModelIndex index;
        bool isChecked() const { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
        bool isEnabled() const { return index.data(views::ProcessListModel::MarkableRole).toBool(); }
        void click() const
        {
            // Asks the tree where the checkbox is drawn for this row. An empty rectangle stops the
            // click with a fatal failure, which ends this void function early.
            const QRect box = tree->checkRect(index);
            ASSERT_FALSE(box.isEmpty());
            // Clicks the box's centre on the viewport, the way a user would, instead of setting
            // the check state through the model.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
        }
    };
    std::optional<Check> check(const QString& tag) const
    {
        // Returns nullopt when the tag is not shown. Callers use -> directly, so each call site
        // needs the row to be listed.
        const QModelIndex index = row(tag);
        if (!index.isValid())
            return std::nullopt;
        return Check{view->list(), index};
    }
};

} // namespace

TEST(ProcessesView, ListedGroupsFilterByOwnerAndSearch)
{
    // Browser mixes own processes with pid 13 of uid 0, zsh has two own processes, and daemon
    // holds only a uid 0 process, so onlyMine empties daemon.
    const std::vector<ProcGroup> groups = {
        group("app:/A/Browser.app", "Browser", {process(10, "Browser", 50), process(11, "Browser Helper", 40),
                                                process(13, "renderer", 30, 0)}),
        group("name:zsh", "zsh", {process(20, "zsh", 5), process(123, "zsh", 4)}),
        group("name:daemon", "daemon", {process(30, "daemon", 20, 0)}),
    };
    struct Case {
        const char* name;
        QString search;
        bool onlyMine;
        std::vector<std::pair<std::string, std::vector<int32_t>>> expected;
    };
    // Each case lists the expected group ids with their surviving pids. A search matching a group
    // name in any case keeps the whole group, still narrowed by onlyMine. Otherwise a process
    // stays if its name contains the search or its pid equals it exactly, so "12" keeps neither
    // 123 nor any name. "30" with onlyMine finds nothing because pid 30 belongs to uid 0.
    const Case cases[] = {
        {"nothing narrows", QString(), false,
         {{"app:/A/Browser.app", {10, 11, 13}}, {"name:zsh", {20, 123}}, {"name:daemon", {30}}}},
        {"only mine drops other users' processes and empty groups", QString(), true,
         {{"app:/A/Browser.app", {10, 11}}, {"name:zsh", {20, 123}}}},
        {"group name in any letter case keeps the whole group", QStringLiteral("bROWser"), false,
         {{"app:/A/Browser.app", {10, 11, 13}}}},
        {"group name match still honours only mine", QStringLiteral("browser"), true,
         {{"app:/A/Browser.app", {10, 11}}}},
        {"process name inside a group", QStringLiteral("RENDER"), false, {{"app:/A/Browser.app", {13}}}},
        {"exact pid keeps that process alone", QStringLiteral("123"), false, {{"name:zsh", {123}}}},
        {"part of a pid matches no pid", QStringLiteral("12"), false, {}},
        {"pid of another user's process with only mine", QStringLiteral("30"), true, {}},
        {"no match", QStringLiteral("nothing"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Static call with myUid as the viewer, so each case runs without a view.
        const auto listed = ProcessesView::listedGroups(groups, c.search, c.onlyMine, myUid);
        std::vector<std::pair<std::string, std::vector<int32_t>>> got;
        for (const ProcGroup& g : listed)
            got.emplace_back(g.id, pids(g));
        EXPECT_EQ(got, c.expected);
    }
    // Names and icons stay as the monitor made them.
    const auto listed = ProcessesView::listedGroups(groups, QStringLiteral("render"), false, myUid);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Browser");
}

TEST(ProcessesView, MarkableIsOwnNotProtectedNotThisProgram)
{
    ProcInfo unknownIdentity = process(100, "editor", 1);
    unknownIdentity.startTime = 0;
    // viewer defaults to myUid. One case sets it to 0 to show that a uid 0 process is refused even
    // when root is viewing.
    struct Case { ProcInfo p; bool markable; uint32_t viewer = myUid; };
    const Case cases[] = {
        {process(100, "editor", 1), true},
        {process(100, "editor", 1, 0), false},          // root's
        {process(100, "editor", 1, myUid + 1), false},  // another user's
        {process(100, "Dock", 1), false},               // protected name
        {process(100, "Tarnwick", 1), false},
        {process(100, "tarnwick", 1), false},           // the program's executable name
        {process(myPid, "tarnwick-test", 1), false},    // this program
        {process(100, "Finder", 1), true},              // known but not protected
        {unknownIdentity, false},                       // the monitor couldn't confirm who it is
        {process(100, "editor", 1, 0), false, 0},       // root's, seen by root: the monitor refuses it
        {process(1, "init", 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.name + " uid " + std::to_string(c.p.uid) + " pid " + std::to_string(c.p.pid));
        Screen s;
        // Processes are set before make, so the first refresh publishes them. make's second
        // argument sets the viewing uid, which Screen::make cannot pass.
        s.machine.processes = {c.p};
        s.model.start(s.model.dependencies());
        s.machine.make(false, c.viewer);
        s.machine.refresh();
        // Options built in place from a confirm callback that always agrees and an empty second
        // member.
        ProcessesView view(*s.model.app, *s.machine.monitor, ProcessesView::Options{[](auto&) { return true; }, {}});
        view.redrawNow();
        const ProcInfo& p = s.machine.monitor->byPID().at(c.p.pid);
        // The same answer is checked four ways: mayQuit, MarkableRole, LockedRole as its negation,
        // and explain().canQuit. The list, its lock and the inspector therefore cannot disagree
        // with the monitor.
        EXPECT_EQ(s.machine.monitor->mayQuit(p), c.markable);
        // The views offer a mark exactly where the monitor would quit, and the
        // inspector says so too.
        const QModelIndex row = view.listModel()->index(0, 0);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(views::ProcessListModel::MarkableRole).toBool(), c.markable);
        EXPECT_EQ(row.data(views::ProcessListModel::LockedRole).toBool(), !c.markable);
        EXPECT_EQ(s.machine.monitor->explain(p).canQuit, c.markable);
    }
}

TEST(ProcessesView, DemoProcessesAreMarkableAlsoAsRoot)
{
    Screen s;
    s.model.start(s.model.dependencies());
    // Demo mode with viewer uid 0. Unlike live processes of root, every demo group must come out
    // markable and unlocked.
    s.machine.make(true, 0);
    ProcessesView view(*s.model.app, *s.machine.monitor, ProcessesView::Options{[](auto&) { return true; }, {}});
    view.redrawNow();
    ASSERT_EQ(view.listModel()->rowCount(), 6);
    for (int i = 0; i < view.listModel()->rowCount(); ++i) {
        const QModelIndex row = view.listModel()->index(i, 0);
        EXPECT_TRUE(row.data(views::ProcessListModel::MarkableRole).toBool()) << i;
        EXPECT_FALSE(row.data(views::ProcessListModel::LockedRole).toBool()) << i;
    }
    // The inspector for a demo group offers the quit button and hides the protected label.
    view.setFocused(QStringLiteral("g:Xcode"));
    view.redrawNow();
    EXPECT_TRUE(view.inspector()->quitButton()->isVisibleTo(view.inspector()));
    EXPECT_FALSE(view.inspector()->protectedLabel()->isVisibleTo(view.inspector()));
}

TEST(ProcessesView, MarkOnAPidReusedByAnotherProcessIsNeverSignalled)
{
    // These cases are three ways the marked editor stops being itself: same pid with a new start
    // time, pid gone, or same pid owned by another uid.
    ProcInfo newcomer = process(100, "editor", 300);
    newcomer.startTime = 999'999; // the marked editor ended; a new process took its pid
    ProcInfo stranger = process(100, "editor", 300, myUid + 1);
    struct Case { const char* why; std::vector<ProcInfo> now; };
    const Case cases[] = {
        {"same pid, new start time", {newcomer}},
        {"pid gone", {process(101, "zsh", 10)}},
        {"pid of another user", {stranger}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Screen s;
        s.machine.processes = {process(100, "editor", 300)};
        ProcessesView& view = s.make(false);
        // Refresh comes before mark because mark looks the pid up in the published snapshot.
        s.machine.refresh();
        s.mark({100});
        view.redrawNow();
        // The quit bar appearing shows the mark took effect before the snapshot changes.
        EXPECT_TRUE(view.quitBar()->isVisibleTo(&view));
        s.machine.processes = c.now;
        s.machine.refresh();
        view.redrawNow();
        // The newcomer is not what was marked: no quit bar, no checked row.
        EXPECT_FALSE(view.quitBar()->isVisibleTo(&view));
        // check(tag) is always valid here, because tags come from the shown rows.
        for (const QString& tag : s.tags())
            EXPECT_FALSE(s.check(tag)->isChecked()) << tag.toStdString();
        // With nothing still matching a mark, the quit request must neither ask for confirmation
        // nor send a signal.
        view.requestQuit(false); // nothing marked still runs: nothing to confirm
        EXPECT_TRUE(s.asked.empty());
        EXPECT_TRUE(s.machine.signals.empty());
    }
}

TEST(ProcessesView, TextsBuiltFromCounts)
{
    struct Toast { int ok, failed; const char* text; };
    // Singular only for exactly one success. The failure clause appears only when failed is
    // non-zero, so 0 and 0 reads plainly.
    const Toast toasts[] = {
        {1, 0, "Quit 1 process."},
        {3, 0, "Quit 3 processes."},
        {0, 2, "Quit 0 processes, 2 couldn't be quit."},
        {2, 1, "Quit 2 processes, 1 couldn't be quit."},
        {0, 0, "Quit 0 processes."},
    };
    for (const Toast& t : toasts)
        EXPECT_EQ(ProcessesView::quitMessage(t.ok, t.failed), t.text);

    // Sizes use decimal units with trailing zeros dropped: 1,500,000 bytes reads 1.5 MB and
    // 2,000,000,000 reads 2 GB.
    EXPECT_EQ(ProcessesView::quitBarLine(1, 1'500'000), QStringLiteral("1 process selected · ~1.5 MB"));
    EXPECT_EQ(ProcessesView::quitBarLine(2, 2'000'000'000), QStringLiteral("2 processes selected · ~2 GB"));

    // The dialog title says "processes" also for one.
    const auto quit = ProcessesView::confirmation(false, 1);
    EXPECT_EQ(quit.title, QStringLiteral("Quit 1 processes?"));
    EXPECT_EQ(quit.action, QStringLiteral("Quit"));
    EXPECT_EQ(quit.message, QStringLiteral("Apps are asked to quit normally and may prompt you to save. Background "
                                           "helpers receive a terminate signal."));
    // The force variant changes the title, the button action and the warning text.
    const auto force = ProcessesView::confirmation(true, 3);
    EXPECT_EQ(force.title, QStringLiteral("Force quit 3 processes?"));
    EXPECT_EQ(force.action, QStringLiteral("Force Quit"));
    EXPECT_EQ(force.message, QStringLiteral("Force quitting kills immediately — unsaved work in these apps is lost."));

    // The percentage is cut, not rounded.
    EXPECT_EQ(ProcessesView::percentText(0.996), QStringLiteral("99%"));
    EXPECT_EQ(ProcessesView::percentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(ProcessesView::percentText(0.0), QStringLiteral("0%"));
    // An empty list yields a maximum of 1.0, not 0.
    EXPECT_EQ(ProcessesView::maxMemory({}), 1.0);
}

TEST(ProcessesView, DemoGroupsListedInOrderWithTheirFigures)
{
    Screen s;
    ProcessesView& view = s.make(true);
    // Demo groups come in this fixed order. Each tag is "g:" plus the group id, and a demo group's
    // id is its app name.
    EXPECT_EQ(s.tags(), (std::vector<QString>{
                            QStringLiteral("g:Xcode"), QStringLiteral("g:Google Chrome"), QStringLiteral("g:Slack"),
                            QStringLiteral("g:node"), QStringLiteral("g:Simulator"), QStringLiteral("g:Music")}));
    EXPECT_EQ(s.text(QStringLiteral("g:Xcode"), "name"), QStringLiteral("Xcode"));
    // A group with several processes counts them in its subtitle; a one-process group such as node
    // shows its PID instead.
    EXPECT_EQ(s.text(QStringLiteral("g:Xcode"), "subtitle"), QStringLiteral("2 processes"));
    // Group CPU carries a " CPU" suffix, while process rows below show the bare percentage.
    EXPECT_EQ(s.text(QStringLiteral("g:Xcode"), "cpu"), QStringLiteral("15.2% CPU"));
    EXPECT_EQ(s.text(QStringLiteral("g:Xcode"), "memory"), QStringLiteral("2.62 GB"));
    EXPECT_EQ(s.text(QStringLiteral("g:node"), "subtitle"), QStringLiteral("PID 901"));
    // One process: the chevron keeps its place but is not shown.
    EXPECT_FALSE(s.row(QStringLiteral("g:node")).data(views::ProcessListModel::ChevronVisibleRole).toBool());
    EXPECT_TRUE(s.row(QStringLiteral("g:Slack")).data(views::ProcessListModel::ChevronVisibleRole).toBool());
    EXPECT_FALSE(s.row(QStringLiteral("g:Xcode")).data(views::ProcessListModel::LockedRole).toBool());

    // Expanding lists the members under their group, in the group's order.
    view.toggleExpanded("Slack");
    view.redrawNow();
    // Slack is the third group, so its members follow it at positions three and four.
    EXPECT_EQ(s.tags()[2], QStringLiteral("g:Slack"));
    EXPECT_EQ(s.tags()[3], QStringLiteral("p:801"));
    EXPECT_EQ(s.tags()[4], QStringLiteral("p:802"));
    EXPECT_EQ(s.text(QStringLiteral("p:802"), "name"), QStringLiteral("Slack Helper (Renderer)"));
    EXPECT_EQ(s.text(QStringLiteral("p:802"), "pid"), QStringLiteral("PID 802"));
    EXPECT_EQ(s.text(QStringLiteral("p:802"), "cpu"), QStringLiteral("0.9%"));
    EXPECT_EQ(s.text(QStringLiteral("p:802"), "memory"), QStringLiteral("545.3 MB"));

    // The expansion survives filtering while the group is listed.
    view.setSearchText(QStringLiteral("helper"));
    view.redrawNow();
    EXPECT_EQ(s.tags(), (std::vector<QString>{QStringLiteral("g:Google Chrome"), QStringLiteral("g:Slack"),
                                              QStringLiteral("p:802")}));
    // Toggling again collapses Slack, which leaves just the two group rows.
    view.toggleExpanded("Slack");
    view.redrawNow();
    EXPECT_EQ(s.tags().size(), 2u);
}

TEST(ProcessesView, SummaryShowsTheMemoryFigures)
{
    Screen s;
    ProcessesView& view = s.make(true);
    views::ProcessesSummary* summary = view.summary();
    EXPECT_EQ(summary->percentLabel()->text(), QStringLiteral("68%")); // 11.7 GB of 16 GiB
    EXPECT_EQ(summary->pressureLabel()->text(), QStringLiteral("Elevated"));
    EXPECT_EQ(summary->usedLabel()->text(), QStringLiteral("11.7 GB used of 17.18 GB"));
    // The five legend entries are checked in order, each by its figure and its tooltip.
    const char* figures[] = {"7.1 GB", "2 GB", "2.6 GB", "3.9 GB", "1.3 GB"};
    const char* help[] = {"Memory apps are actively using", "Kernel memory that can never be paged out",
                          "Memory the system squeezed to avoid swapping",
                          "File cache — given back instantly when needed, not a problem",
                          "Memory written to disk — high swap = too little RAM for your workload"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(summary->legendFigure(i)->text(), QString::fromUtf8(figures[i]));
        EXPECT_EQ(summary->legendEntry(i)->toolTip(), QString::fromUtf8(help[i]));
    }
    // The bar holds four segments, one fewer than the legend entries.
    ASSERT_EQ(summary->bar()->segments().size(), 4u);
    // The first segment is app memory over the total: 7.1e9 / 17,179,869,184 bytes.
    EXPECT_NEAR(summary->bar()->segments()[0].fraction, 7.1e9 / 17179869184.0, 1e-12);

    // Memory in use above the total: a full ring reading 100, unclamped segments.
    monitor::MemStats over;
    // Used memory above the total: app 900 plus wired 300 against a total of 1000. The ring reads
    // 100%, while the first two segments, 0.9 and 0.3, sum to 1.2 unclamped.
    over.total = 1000;
    over.app = 900;
    over.wired = 300;
    summary->show(over);
    EXPECT_EQ(summary->percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_NEAR(summary->bar()->segments()[0].fraction + summary->bar()->segments()[1].fraction, 1.2, 1e-12);
    // A zero total reads 0%.
    over.total = 0;
    summary->show(over);
    EXPECT_EQ(summary->percentLabel()->text(), QStringLiteral("0%"));
}

TEST(ProcessesView, GroupCheckboxMarksItsMarkableProcessesAndQuitInDemoQuitsNothing)
{
    Screen s;
    ProcessesView& view = s.make(true);
    EXPECT_FALSE(view.quitBar()->isVisibleTo(&view));
    // Clicking the group's checkbox marks its markable processes, 801 and 802.
    s.check(QStringLiteral("g:Slack"))->click();
    view.redrawNow();
    EXPECT_EQ(s.markedPids(), (std::set<int32_t>{801, 802}));
    EXPECT_TRUE(view.quitBar()->isVisibleTo(&view));
    EXPECT_TRUE(s.check(QStringLiteral("g:Slack"))->isChecked());
    // The bar line counts the two marked processes and shows their combined memory; the button
    // shows the count.
    EXPECT_EQ(view.quitBarText()->fullText(), QStringLiteral("2 processes selected · ~943.7 MB"));
    EXPECT_EQ(view.quitButton()->text(), QStringLiteral("Quit 2"));

    // In demo mode the confirmation is still asked, but no signal goes out. Every process counts
    // as failed, the marks clear and no refresh is scheduled.
    view.quitButton()->click();
    ASSERT_EQ(s.asked.size(), 1u);
    EXPECT_EQ(s.asked[0].title, QStringLiteral("Quit 2 processes?"));
    EXPECT_FALSE(s.asked[0].force);
    EXPECT_EQ(s.model.app->toast(), std::optional<std::string>("Quit 0 processes, 2 couldn't be quit."));
    EXPECT_TRUE(view.marked().empty());
    EXPECT_TRUE(s.machine.signals.empty());
    EXPECT_TRUE(s.machine.scheduler->delays.empty()); // demo: no refresh either

    // Unchecking the group removes exactly its processes.
    s.mark({801, 802, 901});
    view.redrawNow();
    // Unchecking the group drops 801 and 802 and leaves 901, which belongs to another group.
    s.check(QStringLiteral("g:Slack"))->click();
    view.redrawNow();
    EXPECT_EQ(s.markedPids(), (std::set<int32_t>{901}));
    // Deselect all clears every mark and hides the quit bar.
    view.deselectAllButton()->click();
    view.redrawNow();
    EXPECT_TRUE(view.marked().empty());
    EXPECT_FALSE(view.quitBar()->isVisibleTo(&view));
}

TEST(ProcessesView, QuitSendsTheRightSignalsAndReportsVanishedProcesses)
{
    struct Case { bool force; int signal; };
    // A normal quit must send SIGTERM and a force quit SIGKILL.
    for (const Case& c : {Case{false, SIGTERM}, Case{true, SIGKILL}}) {
        SCOPED_TRACE(c.force ? "force" : "normal");
        Screen s;
        // Memory is in bytes, so marking 100, 101 and 102 totals 300 + 10 + 20 = 330 MB. launchd
        // is uid 0 and is left unmarked.
        s.machine.processes = {process(100, "editor", 300'000'000), process(101, "zsh", 10'000'000),
                               process(102, "tool", 20'000'000), process(103, "launchd", 5'000'000, 0)};
        ProcessesView& view = s.make(false);
        s.machine.refresh();
        view.redrawNow();
        s.mark({100, 101, 102});
        view.redrawNow();
        EXPECT_EQ(view.quitBarText()->fullText(), QStringLiteral("3 processes selected · ~330 MB"));

        // One marked process exits before the next refresh.
        s.machine.processes.erase(s.machine.processes.begin() + 2);
        s.machine.refresh();
        view.redrawNow();
        // The bar counts only marked processes still present: 2, and 300 + 10 = 310 MB.
        EXPECT_EQ(view.quitBarText()->fullText(), QStringLiteral("2 processes selected · ~310 MB"));
        EXPECT_EQ(view.marked().size(), 3u); // the mark stays

        (c.force ? view.forceQuitButton() : view.quitButton())->click();
        ASSERT_EQ(s.asked.size(), 1u);
        EXPECT_EQ(s.asked[0].title, c.force ? QStringLiteral("Force quit 2 processes?") : QStringLiteral("Quit 2 processes?"));
        // Signals go to 100 then 101 only. The vanished process gets none and is counted as failed
        // in the toast.
        EXPECT_EQ(s.machine.signals, (std::vector<std::pair<int32_t, int>>{{100, c.signal}, {101, c.signal}}));
        EXPECT_EQ(s.model.app->toast(), std::optional<std::string>("Quit 2 processes, 1 couldn't be quit."));
        EXPECT_TRUE(view.marked().empty());
        // A quit in live mode leaves exactly one scheduled delay behind.
        EXPECT_EQ(s.machine.scheduler->delays.size(), 1u); // the monitor's refresh after a quit
    }
}

TEST(ProcessesView, CancellingTheDialogQuitsNothing)
{
    Screen s;
    // The callback refuses, which stands in for the user pressing Cancel.
    s.answer = false;
    s.machine.processes = {process(100, "editor", 300)};
    ProcessesView& view = s.make(false);
    s.machine.refresh();
    s.mark({100});
    view.redrawNow();
    view.quitButton()->click();
    EXPECT_EQ(s.asked.size(), 1u);
    // The title says "processes" even for one.
    EXPECT_EQ(s.asked[0].title, QStringLiteral("Quit 1 processes?"));
    EXPECT_TRUE(s.machine.signals.empty());
    EXPECT_EQ(s.model.app->toast(), std::nullopt);
    // After a cancel no toast is shown and the mark is kept for another try.
    EXPECT_EQ(s.markedPids(), (std::set<int32_t>{100}));

    s.answer = true;
    // The second attempt is confirmed, and the toast uses the singular.
    view.quitButton()->click();
    EXPECT_EQ(s.model.app->toast(), std::optional<std::string>("Quit 1 process."));
}

TEST(ProcessesView, LockedGroupOfOtherUsersProcesses)
{
    Screen s;
    // The daemon group holds two uid 0 processes, and the editor process is the user's own.
    s.machine.processes = {process(300, "daemon", 300, 0), process(301, "daemon", 200, 0), process(400, "editor", 100)};
    ProcessesView& view = s.make(false);
    s.machine.refresh();
    view.redrawNow();
    // Live group tags are "g:" plus the monitor's id, which here is "name:" followed by the
    // process name.
    const QModelIndex row = s.row(QStringLiteral("g:name:daemon"));
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(row.data(views::ProcessListModel::LockedRole).toBool());
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("System process — can't be quit"));
    EXPECT_FALSE(s.row(QStringLiteral("g:name:editor")).data(views::ProcessListModel::LockedRole).toBool());
    // The help shows over the lock.
    const QRect lockRect = views::ProcessRowDelegate::layout(view.list()->visualRect(row), true, true).lock;
    // A ToolTip help event at the lock's centre, with its global position mapped from the
    // viewport. sendEvent delivers it synchronously, so QToolTip::text can be read right after.
    QHelpEvent onLock(QEvent::ToolTip, lockRect.center(), view.list()->viewport()->mapToGlobal(lockRect.center()));
    QCoreApplication::sendEvent(view.list()->viewport(), &onLock);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("System process — can't be quit"));
    EXPECT_FALSE(s.check(QStringLiteral("g:name:daemon"))->isEnabled());
    EXPECT_TRUE(s.check(QStringLiteral("g:name:editor"))->isEnabled());
    // The group is expanded so the member row's checkbox can be checked too.
    view.toggleExpanded("name:daemon");
    view.redrawNow();
    EXPECT_FALSE(s.check(QStringLiteral("p:300"))->isEnabled());

    // "Only my processes" hides the group.
    view.onlyMineSwitch()->click();
    view.redrawNow();
    EXPECT_EQ(s.tags(), std::vector<QString>{QStringLiteral("g:name:editor")});
}

TEST(ProcessesView, SelectionChoosesTheInspector)
{
    Screen s;
    ProcessesView& view = s.make(true);
    // Nothing is focused at the start, so the inspector is hidden.
    EXPECT_FALSE(view.showsInspector());

    view.setFocused(QStringLiteral("g:Google Chrome"));
    view.redrawNow();
    ASSERT_TRUE(view.showsInspector());
    EXPECT_EQ(view.inspector()->titleLabel()->fullText(), QStringLiteral("Google Chrome"));
    EXPECT_EQ(view.inspector()->subtitleLabel()->text(), QStringLiteral("15 processes"));
    ASSERT_TRUE(view.inspector()->content());
    // The inspector content's process is the group's representative, pid 501.
    EXPECT_EQ(view.inspector()->content()->process.pid, 501); // the group's representative

    // A filtered-away group still shows: it is looked up in the full list.
    view.setSearchText(QStringLiteral("xcode"));
    view.redrawNow();
    EXPECT_TRUE(view.showsInspector());
    EXPECT_EQ(view.inspector()->titleLabel()->fullText(), QStringLiteral("Google Chrome"));

    // A process tag shows its application's name as the title and its PID as the subtitle.
    view.setFocused(QStringLiteral("p:702"));
    view.redrawNow();
    ASSERT_TRUE(view.showsInspector());
    EXPECT_EQ(view.inspector()->titleLabel()->fullText(), QStringLiteral("Xcode")); // its application's name
    EXPECT_EQ(view.inspector()->subtitleLabel()->text(), QStringLiteral("PID 702"));

    // The tags used here are an unknown pid, a non-numeric pid, an empty pid, an unknown group and
    // an unknown prefix. Each one hides the inspector, but focused() keeps the tag as set.
    for (const char* tag : {"p:99999", "p:abc", "p:", "g:nothing", "x:1"}) {
        view.setFocused(QString::fromLatin1(tag));
        view.redrawNow();
        EXPECT_FALSE(view.showsInspector()) << tag;
        EXPECT_EQ(view.focused(), QString::fromLatin1(tag)); // kept though nothing shows
    }

    // Clicking a row selects its tag.
    view.setSearchText(QString());
    view.redrawNow();
    view.list()->setCurrentIndex(s.rows()[3]);
    EXPECT_EQ(view.focused(), QStringLiteral("g:node"));
}

TEST(ProcessesView, InspectorQuitMarksExactlyItsProcesses)
{
    Screen s;
    // The dialog is refused, so the marks that the inspector buttons set can still be read
    // afterwards.
    s.answer = false;
    ProcessesView& view = s.make(true);
    s.mark({901});
    view.setFocused(QStringLiteral("g:Xcode"));
    view.redrawNow();
    // Force quit in the inspector replaces the earlier mark on 901 with the group's 701 and 702,
    // and asks with force set.
    view.inspector()->forceQuitButton()->click();
    EXPECT_EQ(s.markedPids(), (std::set<int32_t>{701, 702})); // replaced
    ASSERT_EQ(s.asked.size(), 1u);
    EXPECT_TRUE(s.asked[0].force);
    EXPECT_EQ(s.asked[0].title, QStringLiteral("Force quit 2 processes?"));

    // A process tag's quit button marks just that pid.
    view.setFocused(QStringLiteral("p:981"));
    view.redrawNow();
    view.inspector()->quitButton()->click();
    EXPECT_EQ(s.markedPids(), (std::set<int32_t>{981}));
    ASSERT_EQ(s.asked.size(), 2u);
    EXPECT_FALSE(s.asked[1].force);
    EXPECT_EQ(s.asked[1].title, QStringLiteral("Quit 1 processes?"));
}

TEST(ProcessesView, EmptySnapshot)
{
    Screen s;
    ProcessesView& view = s.make(false);
    // The machine holds no processes, so this refresh publishes an empty snapshot.
    s.machine.refresh();
    view.redrawNow();
    EXPECT_EQ(view.listModel()->rowCount(), 0);
    EXPECT_FALSE(view.showsInspector());
    EXPECT_FALSE(view.quitBar()->isVisibleTo(&view));
    EXPECT_EQ(view.onlyMineSwitch()->text(), QStringLiteral("Only my processes"));
}

TEST(ProcessesView, RedrawsWhenTheMonitorPublishes)
{
    Screen s;
    s.machine.processes = {process(100, "editor", 300)};
    ProcessesView& view = s.make(false);
    // No redrawNow here: processing events lets the view react to the monitor's publication.
    s.machine.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.tags(), std::vector<QString>{QStringLiteral("g:name:editor")});
    // The rows come out largest memory first, so big at 900 comes before editor at 300.
    s.machine.processes.push_back(process(200, "big", 900));
    s.machine.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.tags(), (std::vector<QString>{QStringLiteral("g:name:big"), QStringLiteral("g:name:editor")}));
    (void)view;
}

TEST(ProcessesView, DefaultConfirmationIsAMessageBoxWithADestructiveButton)
{
    Harness model;
    model.start(model.dependencies());
    FakeProcessMachine machine;
    machine.processes = {process(100, "editor", 300'000'000)};
    machine.make(false);
    machine.refresh();
    // Without Options the view uses its default confirmation, a modal ConfirmDialog.
    ProcessesView view(*model.app, *machine.monitor);
    view.setMarked({machine.monitor->byPID().at(100).key()});
    view.redrawNow();

    struct Seen {
        QString text, informative;
        std::vector<std::pair<QString, QMessageBox::ButtonRole>> buttons;
    };
    // Schedules a zero-delay timer before the click. The click opens the modal dialog, and its
    // event loop runs the timer. The timer records the dialog's texts and buttons, then clicks the
    // button whose text equals press.
    auto answer = [](const QString& press, Seen* seen) {
        QTimer::singleShot(0, [press, seen] {
            auto* box = qobject_cast<views::ConfirmDialog*>(QApplication::activeModalWidget());
            // A failed assertion returns from the lambda before anything is clicked.
            ASSERT_NE(box, nullptr);
            seen->text = box->text();
            seen->informative = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                seen->buttons.emplace_back(b->text(), box->buttonRole(b));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == press)
                    b->click();
        });
    };
    Seen cancelled;
    answer(QStringLiteral("Cancel"), &cancelled);
    view.forceQuitButton()->click();
    EXPECT_EQ(cancelled.text, QStringLiteral("Force quit 1 processes?"));
    EXPECT_EQ(cancelled.informative, QStringLiteral("Force quitting kills immediately — unsaved work in these apps is lost."));
    // Sorted, so the check does not depend on the order the box lays its buttons out.
    std::sort(cancelled.buttons.begin(), cancelled.buttons.end());
    EXPECT_EQ(cancelled.buttons, (std::vector<std::pair<QString, QMessageBox::ButtonRole>>{
                                     {QStringLiteral("Cancel"), QMessageBox::RejectRole},
                                     {QStringLiteral("Force Quit"), QMessageBox::DestructiveRole}}));
    // Cancelling sends no signal and keeps the mark.
    EXPECT_TRUE(machine.signals.empty());
    EXPECT_EQ(view.marked().size(), 1u);

    Seen confirmed;
    // "Quit" is the action text of a normal confirmation.
    answer(QStringLiteral("Quit"), &confirmed);
    view.quitButton()->click();
    EXPECT_EQ(confirmed.text, QStringLiteral("Quit 1 processes?"));
    EXPECT_EQ(machine.signals, (std::vector<std::pair<int32_t, int>>{{100, SIGTERM}}));
    EXPECT_EQ(model.app->toast(), std::optional<std::string>("Quit 1 process."));
}

TEST(ProcessesView, SearchTextNarrowsTheList)
{
    Screen s;
    ProcessesView& view = s.make(true);
    // The main window's toolbar field hands its text over as it changes.
    view.setSearchText(QStringLiteral("MUSIC"));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.tags(), std::vector<QString>{QStringLiteral("g:Music")});
    EXPECT_EQ(view.searchText(), QStringLiteral("MUSIC"));
    view.setSearchText(QStringLiteral("node"));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.tags(), std::vector<QString>{QStringLiteral("g:node")});
    view.setSearchText(QString());
    view.redrawNow();
    EXPECT_EQ(s.tags().size(), 6u);
    // The screen has no search field of its own.
    EXPECT_TRUE(view.findChildren<QLineEdit*>().empty());
}

TEST(ProcessesView, ReturnInTheQuitDialogNeverQuitsAndEscapeCancels)
{
    Harness model;
    model.start(model.dependencies());
    FakeProcessMachine machine;
    machine.processes = {process(100, "editor", 300'000'000)};
    machine.make(false);
    machine.refresh();
    ProcessesView view(*model.app, *machine.monitor);
    view.show();
    for (const bool force : {false, true}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(force ? "force " : "") + std::to_string(key));
            // Re-marked each round, although a refused dialog should leave the mark in place
            // anyway.
            view.setMarked({machine.monitor->byPID().at(100).key()});
            view.redrawNow();
            bool seen = false;
            // Runs inside the dialog's modal loop and sends the key straight to the box.
            QTimer::singleShot(0, [&seen, key] {
                auto* box = qobject_cast<views::ConfirmDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                seen = true;
                QTest::keyClick(box, key);
                // Return and Escape close the dialog; if one didn't, don't hang the test.
                if (box->isVisible())
                    box->reject();
            });
            (force ? view.forceQuitButton() : view.quitButton())->click();
            // seen proves that the dialog opened, so the checks below reflect a real key press.
            EXPECT_TRUE(seen);
            // Neither Return nor Enter may confirm, and Escape cancels: no signal, no toast.
            EXPECT_TRUE(machine.signals.empty());
            EXPECT_EQ(model.app->toast(), std::nullopt);
            EXPECT_EQ(view.marked().size(), 1u); // nothing quit, the mark stays
        }
    }
}

TEST(ProcessesView, RefreshUpdatesRowsInPlaceKeepingScrollExpansionMarksAndFocus)
{
    Screen s;
    // 120 names with two processes each. Pid 1000 + 2i holds 1,000,000,000 − i·1,000,000 bytes and
    // pid 1001 + 2i holds 1,000. Groups therefore sort app0 to app119, and app60 holds pids 1120
    // and 1121.
    for (int i = 0; i < 120; ++i) {
        const std::string name = "app" + std::to_string(i);
        const uint64_t memory = 1'000'000'000 - uint64_t(i) * 1'000'000;
        s.machine.processes.push_back(process(1000 + i * 2, name, memory));
        s.machine.processes.push_back(process(1001 + i * 2, name, 1'000));
    }
    ProcessesView& view = s.make(false);
    s.machine.refresh();
    view.redrawNow();
    ASSERT_EQ(view.listModel()->rowCount(), 120);

    view.toggleExpanded("name:app60");
    // The smaller process of app60 is marked, and then made current inside the expanded group.
    s.mark({1121});
    view.list()->setCurrentIndex(s.row(QStringLiteral("p:1121")));
    EXPECT_EQ(view.focused(), QStringLiteral("p:1121"));
    view.list()->verticalScrollBar()->setValue(view.list()->verticalScrollBar()->maximum() / 2);
    const int scroll = view.list()->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    // The tag of the row at the top of the viewport, to check that scrolling did not jump.
    const QString topBefore = view.list()->indexAt(QPoint(10, 2)).data(views::ProcessListModel::TagRole).toString();

    // The spies tell an in-place update from a model reset.
    QSignalSpy resets(view.listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view.listModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(view.listModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(view.listModel(), &QAbstractItemModel::dataChanged);

    // The next snapshot: figures change everywhere, the last group ends, a new one starts.
    for (ProcInfo& p : s.machine.processes)
        p.cpu += 1.0;
    // The last two entries are app119's pids 1238 and 1239, so that group ends.
    s.machine.processes.pop_back();
    s.machine.processes.pop_back();
    // At 500 bytes the newcomer is the smallest and lands last, so the row count stays 120.
    s.machine.processes.push_back(process(5000, "newcomer", 500));
    s.machine.refresh();
    QCoreApplication::processEvents();

    // Expected: no reset, exactly one insert and one removal, and at least one data change for the
    // new figures.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view.listModel()->rowCount(), 120);
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view.list()->indexAt(QPoint(10, 2)).data(views::ProcessListModel::TagRole).toString(), topBefore);
    EXPECT_TRUE(view.list()->isExpanded(s.row(QStringLiteral("g:name:app60"))));
    EXPECT_EQ(view.list()->currentIndex().data(views::ProcessListModel::TagRole).toString(), QStringLiteral("p:1121"));
    EXPECT_EQ(view.focused(), QStringLiteral("p:1121"));
    EXPECT_TRUE(s.check(QStringLiteral("p:1121"))->isChecked());
    EXPECT_EQ(s.text(QStringLiteral("g:name:app0"), "cpu"), QStringLiteral("5.0% CPU"));

    // A new order moves rows without a reset, and what the user chose follows them.
    std::swap(s.machine.processes[0].memory, s.machine.processes[2].memory);
    s.machine.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(s.tags()[0], QStringLiteral("g:name:app1"));
    EXPECT_EQ(view.list()->currentIndex().data(views::ProcessListModel::TagRole).toString(), QStringLiteral("p:1121"));
    EXPECT_TRUE(view.list()->isExpanded(s.row(QStringLiteral("g:name:app60"))));
}

TEST(ProcessesView, CollapsingTheGroupOfTheSelectedProcessKeepsItInTheInspector)
{
    Screen s;
    ProcessesView& view = s.make(true);
    // Demo group ids are app names, so "Xcode" expands the first group.
    view.toggleExpanded("Xcode");
    view.list()->setCurrentIndex(s.row(QStringLiteral("p:702")));
    ASSERT_EQ(view.focused(), QStringLiteral("p:702"));
    // Collapsed with its chevron, as the user does.
    const QRect chevron = view.list()->chevronRect(s.row(QStringLiteral("g:Xcode")));
    ASSERT_FALSE(chevron.isEmpty());
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, chevron.center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.list()->isExpanded(s.row(QStringLiteral("g:Xcode"))));
    // Collapsing hides the selected process, but the focus stays on its tag.
    EXPECT_EQ(view.focused(), QStringLiteral("p:702"));
    view.redrawNow();
    ASSERT_TRUE(view.showsInspector());
    EXPECT_EQ(view.inspector()->subtitleLabel()->text(), QStringLiteral("PID 702"));
    // Opened again, the process is the selected row again.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, chevron.center());
    view.redrawNow();
    EXPECT_TRUE(view.list()->isExpanded(s.row(QStringLiteral("g:Xcode"))));
    EXPECT_EQ(view.list()->currentIndex().data(views::ProcessListModel::TagRole).toString(), QStringLiteral("p:702"));
}
