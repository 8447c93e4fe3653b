// The memory screen and the tray panel fit the space they are given: at the
// window's smallest size and at its default size, with the demo's data and
// with long names, paths and figures.
#include "ProcessesViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesSummary.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/WrappingText.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using monitor::ProcInfo;
using views::ProcessesView;

namespace {

// One string serves both as the helpers' names and as their bundle folder, so it stretches the
// title, the list row and the executable path together.
const std::string longName = "An Application With An Extraordinarily Long Name That Keeps Going For Testing";

// Long names, a long unbroken path, large figures and a root-owned group.
std::vector<ProcInfo> longProcesses()
{
    // This builds a path with no spaces to break at: "/opt" plus twelve components of about thirty
    // characters each, well over 350 characters in total.
    std::string deep = "/opt";
    for (int i = 0; i < 12; ++i)
        deep += "/averyveryverylongfoldername" + std::to_string(i);
    const std::string bundle = deep + "/" + longName + ".app";
    std::vector<ProcInfo> out;
    // There are three helpers with pids 100 to 102 under one bundle. Their memory is
    // 999'990'000'000 minus 0, 1 and 2, so the figures are near the largest yet distinct. The CPU
    // share is 1234.5 and the elapsed time is 3·86400+3600 = 262800, which also formats long.
    for (int i = 0; i < 3; ++i) {
        ProcInfo p = process(100 + i, longName + " Helper (Renderer)", 999'990'000'000 - uint64_t(i), myUid, bundle);
        p.cpu = 1234.5;
        p.elapsed = 3 * 86400 + 3600;
        out.push_back(p);
    }
    ProcInfo tool = process(200, "x_tool_with_a_really_long_name_and_no_spaces_at_all_anywhere_in_it", 5'000'000);
    // The path is rebuilt under `deep`, because `process()` alone would place the tool under
    // /usr/bin.
    tool.path = deep + "/" + tool.name;
    out.push_back(tool);
    // A uid of 0 makes this process owned by someone other than `myUid`.
    out.push_back(process(300, "rootdaemon", 4'000'000, 0));
    return out;
}

// Members are destroyed in reverse order, so `view` goes before `machine` and `model`, whose app
// and monitor it was built on.
struct Window {
    Harness model;
    FakeProcessMachine machine;
    std::unique_ptr<MainView> view;
    // This stays null when the main view has no ProcessesView child, and every test asserts on it
    // before use.
    ProcessesView* screen = nullptr;

    Window(bool demo, QSize size)
    {
        model.start(model.dependencies());
        // The long-names data must be in `processes` before `make`, since the monitor reads it
        // through the callback. The demo case leaves the list empty and relies on `make(true)`
        // starting the monitor.
        if (!demo)
            machine.processes = longProcesses();
        // These stats apply to both cases, because the read callback returns the machine's current
        // `stats` at each reading.
        machine.stats.total = 17'179'869'184;
        machine.stats.app = 7'100'000'000;
        machine.stats.wired = 2'000'000'000;
        machine.stats.compressed = 2'600'000'000;
        machine.stats.cached = 3'900'000'000;
        machine.stats.swapUsed = 1'300'000'000;
        machine.make(demo);
        // Only the non-demo monitor needs an explicit, awaited reading, because the recording
        // scheduler never fires.
        if (!demo)
            machine.refresh();
        MainView::Options options;
        options.launchArguments = {"tarnwick", "--memory"};
        view = std::make_unique<MainView>(*model.app, *machine.monitor, std::move(options));
        // The minimum is set before `resize`, and the test later asserts that the final size
        // equals the requested one.
        view->setMinimumSize(TarnwickApp::minimumWidth, TarnwickApp::minimumHeight);
        view->resize(size);
        view->show();
        // `findChild` searches all descendants. If none is found, the constructor stops here and
        // leaves `screen` null.
        screen = view->findChild<ProcessesView*>();
        if (!screen)
            return;
        // A group in the inspector, something marked (the quit bar shows).
        screen->setFocused(ProcessesView::groupTag(machine.monitor->groups().front().id));
        std::set<monitor::ProcessKey> marked;
        // Every process the monitor allows to quit is marked, so the quit bar shows with a count.
        for (const auto& [pid, p] : machine.monitor->byPID())
            if (machine.monitor->mayQuit(p))
                marked.insert(p.key());
        screen->setMarked(marked);
        // The screen is redrawn before events are settled, so the layout reflects the focus and
        // the marks.
        screen->redrawNow();
        settle();
    }
    static void settle()
    {
        // A fixed five rounds lets layout passes that post further events run, without waiting on
        // a condition.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

QRect rectIn(const QWidget* w, const QWidget* frame)
{
    // `mapTo` needs `frame` to be an ancestor of `w`. The result is `w`'s own rectangle in the
    // frame's coordinates.
    return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
}

// Fully inside `frame` (the window).
void expectInside(const QWidget* w, const QWidget* frame, const char* what)
{
    // A failed ASSERT leaves this helper only, and the test goes on.
    ASSERT_NE(w, nullptr) << what;
    // Visibility is checked relative to the frame, so the result does not depend on the window
    // being exposed on screen.
    EXPECT_TRUE(w->isVisibleTo(frame)) << what;
    const QRect r = rectIn(w, frame);
    // `contains` is true only when the whole rectangle lies inside, so overflow by even one pixel
    // fails.
    EXPECT_TRUE(frame->rect().contains(r)) << what << ": " << r.x() << "," << r.y() << " " << r.width() << "×"
                                           << r.height() << " in " << frame->width() << "×" << frame->height();
}

// Within the width of the inspector's visible column (it scrolls vertically only).
void expectInColumn(const QWidget* w, const views::ProcessInspector* inspector, const char* what)
{
    ASSERT_NE(w, nullptr) << what;
    EXPECT_TRUE(w->isVisibleTo(inspector)) << what;
    // The column is the scroll area's viewport, which excludes any scroll bar. Only the horizontal
    // edges are checked, because content may run past the bottom.
    const QWidget* column = inspector->viewport();
    const QRect r = rectIn(w, column);
    EXPECT_GE(r.left(), 0) << what;
    // `right()` is left + width − 1, hence the comparison with width − 1.
    EXPECT_LE(r.right(), column->width() - 1) << what << ": right edge " << r.right() << ", column " << column->width();
}

} // namespace

TEST(ProcessesLayout, EverythingFitsAtTheSmallestAndTheDefaultWindowSize)
{
    // The loops cover four cases: demo and long names, each at both sizes.
    const QSize sizes[] = {{TarnwickApp::minimumWidth, TarnwickApp::minimumHeight}, {1240, 800}};
    for (const bool demo : {true, false}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(std::string(demo ? "demo " : "long names ") + std::to_string(size.width()) + "×"
                         + std::to_string(size.height()));
            Window w(demo, size);
            ASSERT_NE(w.screen, nullptr);
            // This confirms the requested size was applied, so the checks below measure the
            // intended layout.
            ASSERT_EQ(w.view->size(), size);
            ProcessesView& screen = *w.screen;
            const QWidget* window = w.view.get();

            // The inspector: figures, badge and buttons inside its visible column.
            ASSERT_TRUE(screen.showsInspector());
            const views::ProcessInspector* inspector = screen.inspector();
            expectInside(inspector, window, "inspector");
            // If the content widget were wider than the viewport, parts would need horizontal
            // scrolling.
            EXPECT_LE(inspector->widget()->width(), inspector->viewport()->width());
            expectInColumn(inspector->memoryLabel(), inspector, "memory figure");
            expectInColumn(inspector->cpuLabel(), inspector, "processor share");
            expectInColumn(inspector->badge(), inspector, "safety badge");
            expectInColumn(inspector->titleLabel(), inspector, "title");
            expectInColumn(inspector->factValue(0), inspector, "executable");
            for (int k = 0; k < 3; ++k) {
                const views::WrappingText* body = inspector->section(k)->body();
                expectInColumn(body, inspector, "section text");
                // Wrapped whole: as tall as its text needs at its width.
                EXPECT_GE(body->height(), body->heightForWidth(body->width())) << k;
            }
            // Either the two quit buttons or the protected label is expected, depending on the
            // focused group.
            if (inspector->quitButton()->isVisibleTo(inspector)) {
                expectInColumn(inspector->quitButton(), inspector, "Quit");
                expectInColumn(inspector->forceQuitButton(), inspector, "Force Quit");
            } else {
                expectInColumn(inspector->protectedLabel(), inspector, "protected label");
            }

            // The summary's legend and switch, the list and the quit bar inside the window.
            const views::ProcessesSummary* summary = screen.summary();
            // Each of the five entries is compared with every earlier one, so all ten pairs are
            // checked once.
            for (int k = 0; k < 5; ++k) {
                expectInside(summary->legendEntry(k), window, "legend entry");
                for (int j = 0; j < k; ++j)
                    EXPECT_FALSE(rectIn(summary->legendEntry(k), window).intersects(rectIn(summary->legendEntry(j), window)))
                        << j << " and " << k << " overlap";
                EXPECT_FALSE(rectIn(summary->legendEntry(k), window).intersects(rectIn(summary->onlyMineSwitch(), window)));
                EXPECT_FALSE(rectIn(summary->legendEntry(k), window).intersects(rectIn(summary->usedLabel(), window)));
            }
            expectInside(summary->onlyMineSwitch(), window, "only my processes");
            expectInside(summary->usedLabel(), window, "used figure");
            expectInside(screen.list(), window, "list");
            // Usable: room for a few rows.
            EXPECT_GE(screen.list()->viewport()->height(), 3 * views::ProcessRowDelegate::groupHeight());
            expectInside(screen.quitBar(), window, "quit bar");
            expectInside(screen.quitButton(), window, "quit bar's Quit");
            expectInside(screen.forceQuitButton(), window, "quit bar's Force Quit");
            expectInside(screen.deselectAllButton(), window, "Deselect All");
            // The count and total show, cut at their end at most.
            const views::ElidedLabel* line = screen.quitBarText();
            expectInside(line, window, "quit bar's text");
            // The text need not fit whole, but it must have at least the width of a sample line.
            EXPECT_GE(line->width(), QFontMetrics(line->font()).horizontalAdvance(QStringLiteral("22 processes selected")));
            // The list's rows are as wide as the list: the figures show whole.
            const QModelIndex first = screen.listModel()->index(0, 0);
            // The row layout is computed from the first row's rectangle. The name keeps at least
            // 40 pixels, and the memory column ends inside the viewport.
            const auto layout = views::ProcessRowDelegate::layout(screen.list()->visualRect(first), true, false);
            EXPECT_GE(layout.name.width(), 40);
            EXPECT_LE(layout.memory.right(), screen.list()->viewport()->width() - 1);
        }
    }
}

TEST(ProcessesLayout, PanelFiguresStayOnOneLine)
{
    Harness model;
    model.start(model.dependencies());
    FakeProcessMachine machine;
    machine.processes = longProcesses();
    // The huge totals make the memory figure as long as the panel will format.
    machine.stats.total = 999'990'000'000;
    machine.stats.app = 999'000'000'000;
    machine.make(false);
    machine.refresh();
    MenuBarView panel(*model.app, *machine.monitor, {});
    panel.setWindowFlags(Qt::Popup);
    panel.show();
    Window::settle();
    // The panel is expected to keep its width of 320, so long figures must fit without widening
    // it.
    EXPECT_EQ(panel.width(), 320);
    for (const QLabel* figure : {panel.memoryFigure(), panel.diskFigure()}) {
        expectInside(figure, &panel, "figure");
        const QFontMetrics metrics(figure->font());
        // A height of at most one and a half line heights means a single line, and a text advance
        // within the contents rectangle means the text is not cut.
        EXPECT_LE(figure->height(), metrics.height() * 3 / 2) << figure->text().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(figure->text()), figure->contentsRect().width()) << figure->text().toStdString();
    }
    expectInside(panel.heaviest(), &panel, "heaviest applications");
    EXPECT_EQ(panel.heaviestModel()->rowCount(), 3);
}

TEST(ProcessInspector, RefreshKeepsTheSectionsAndTheSelectedText)
{
    std::vector<bool> quits;
    // The quit callback records each force flag, but this test never triggers it.
    views::ProcessInspector inspector([&](bool force) { quits.push_back(force); }, [](const std::string&) {});
    inspector.resize(330, 700);
    inspector.show();
    ProcInfo p = process(10, "tool", 1'000'000);
    const monitor::ProcessExplanation e{"A program that does things.", "You started it.", "It stops.",
                                        engine::Safety::safe, true};
    inspector.setContent({p, std::nullopt, e}, myUid);
    views::ProcessInspector::Section* section = inspector.section(0);
    views::WrappingText* body = section->body();
    QTextCursor cursor = body->textCursor();
    // Positions 2 to 9 of "A program that does things." select exactly "program".
    cursor.setPosition(2);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    body->setTextCursor(cursor);
    ASSERT_EQ(body->textCursor().selectedText(), QStringLiteral("program"));

    // The next refresh: new figures, the same texts.
    p.memory = 2'000'000;
    p.cpu = 7.5;
    p.elapsed += 3;
    inspector.setContent({p, std::nullopt, e}, myUid);
    // The same section and body objects must survive a refresh, because rebuilding them would drop
    // the selection checked below.
    EXPECT_EQ(inspector.section(0), section);
    EXPECT_EQ(section->body(), body);
    EXPECT_EQ(body->textCursor().selectedText(), QStringLiteral("program"));
    // Here 2'000'000 bytes reads "2 MB" and 7.5 reads "7.5% CPU", which shows the new figures were
    // applied in place.
    EXPECT_EQ(inspector.memoryLabel()->text(), QStringLiteral("2 MB"));
    EXPECT_EQ(inspector.cpuLabel()->text(), QStringLiteral("7.5% CPU"));
}

// Pictures of the long-names case, for a person to look at (see ProcessesViewScreenshotTest).
// The quit boxes are round: the corners of a box's square show the row behind
// it, while its rim (and a marked box's fill) are drawn; marked, unmarked and
// disabled alike.
TEST(ProcessesLayout, QuitBoxesAreRound)
{
    Window w(false, QSize(1240, 800));
    ASSERT_NE(w.screen, nullptr);
    views::ProcessTree* tree = w.screen->list();
    const QImage picture = tree->viewport()->grab().toImage();
    // The grab is in device pixels, so each logical point is scaled by the ratio before reading.
    const qreal ratio = picture.devicePixelRatio();
    auto at = [&](QPoint p) { return picture.pixel(int(p.x() * ratio), int(p.y() * ratio)); };
    int checked = 0, unchecked = 0;
    // Only top-level rows are checked.
    for (int r = 0; r < tree->model()->rowCount(); ++r) {
        const QModelIndex index = tree->model()->index(r, 0);
        const QRect box = tree->checkRect(index);
        // A row is skipped when it has no box, or when the box or the pixel three to its left lies
        // outside the viewport.
        if (box.isEmpty() || !tree->viewport()->rect().contains(box.adjusted(-3, 0, 0, 0)))
            continue;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        SCOPED_TRACE(index.data(Qt::DisplayRole).toString().toStdString() + (on ? " marked" : " unmarked"));
        // The row background is sampled three pixels left of the box on its centre line.
        const QRgb behind = at(QPoint(box.left() - 3, box.center().y()));
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            EXPECT_EQ(at(corner), behind) << "corner " << corner.x() - box.left() << "," << corner.y() - box.top();
        // A differing top-centre pixel shows the rim was drawn.
        EXPECT_NE(at(QPoint(box.center().x(), box.top())), behind) << "no rim";
        if (on) {
            // For a marked box, a pixel a quarter of the way down from the top edge must show the
            // fill.
            EXPECT_NE(at(QPoint(box.center().x(), box.top() + box.height() / 4)), behind) << "a marked box unfilled";
        }
        ++(on ? checked : unchecked);
    }
    // Requiring both counts ensures marked and unmarked boxes were each seen at least once.
    EXPECT_GE(checked, 1);
    EXPECT_GE(unchecked, 1);
}

// This test is disabled; it only writes pictures for a person to look at.
TEST(ProcessesLayout, DISABLED_LongNamesPictures)
{
    const QSize sizes[] = {{TarnwickApp::minimumWidth, TarnwickApp::minimumHeight}, {1240, 800}};
    for (const QSize size : sizes) {
        Window w(false, size);
        ASSERT_NE(w.screen, nullptr);
        // Each file name carries its size, so the two long-names pictures do not overwrite each
        // other.
        const QString name = QStringLiteral("/tmp/tarnwick-processes-long-%1x%2.png").arg(size.width()).arg(size.height());
        EXPECT_TRUE(w.view->grab().save(name));
    }
    Window demo(true, {TarnwickApp::minimumWidth, TarnwickApp::minimumHeight});
    EXPECT_TRUE(demo.view->grab().save(QStringLiteral("/tmp/tarnwick-processes-demo-1000x640.png")));
}
