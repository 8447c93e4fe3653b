/*
 * Tests the menu-bar panel: its static label and pressure-line formatters, the disk section at
 * each fullness level, the memory figures and the five heaviest applications, the reclaimable line
 * once items arrive, its buttons and Return key, in-place updates of the heaviest list with the
 * panel's height following it, and the frame drawn only as a popup. The Panel fixture sets the
 * disk totals on the harness, starts the model, builds a fake process machine and shows a
 * MenuBarView whose open and quit callbacks only count calls. Machine data reaches the view only
 * through refresh(), so tests refresh before checking process rows.
 */
#include "ProcessesViewFakes.h"

#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/UsageBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QPushButton>

#include <QImage>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Each Panel builds its view once through make(); opened and quits count the callbacks the view
// invokes.
struct Panel {
    Harness model;
    FakeProcessMachine machine;
    int opened = 0;
    int quits = 0;
    std::unique_ptr<MenuBarView> view;

    // demo is passed to the fake machine; the default true gives its fixed sample figures, false
    // gives only what the test sets.
    MenuBarView& make(int64_t total, int64_t available, bool demo = true)
    {
        model.disk.total = total;
        model.disk.available = available;
        auto deps = model.dependencies();
        model.start(std::move(deps));
        machine.make(demo);
        view = std::make_unique<MenuBarView>(*model.app, *machine.monitor,
                                             MenuBarView::Options{[this] { ++opened; }, [this] { ++quits; }});
        view->show();
        return *view;
    }

    // Reads each heaviest row's display name and formatted memory from column 0 of the view's list
    // model.
    std::vector<std::pair<QString, QString>> heaviest() const
    {
        std::vector<std::pair<QString, QString>> rows;
        const auto* model = view->heaviest()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            rows.emplace_back(model->index(i, 0).data(Qt::DisplayRole).toString(),
                              model->index(i, 0).data(views::ProcessListModel::MemoryTextRole).toString());
        return rows;
    }
};

} // namespace

TEST(MenuBarView, LabelByAlertLevel)
{
    // DiskStatus takes three figures; the cases cover an unreadable all-zero volume, half free, 20
    // GB free of 200 GB, and 5 GB free of 1 TB.
    struct Case { const char* name; engine::DiskStatus disk; const char* symbol; const char* text; const char* colour; };
    const Case cases[] = {
        {"unreadable volume", {0, 0, 0}, "internaldrive", "Zero KB", "#34c759"},
        {"plenty", {1'000'000'000'000, 500'000'000'000, 500'000'000'000}, "internaldrive", "500 GB", "#34c759"},
        {"warning", {200'000'000'000, 20'000'000'000, 20'000'000'000}, "exclamationmark.triangle.fill", "20 GB",
         "#ff9500"},
        {"critical", {1'000'000'000'000, 5'000'000'000, 5'000'000'000}, "exclamationmark.triangle.fill", "5 GB",
         "#ff3b30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuBarView::Label label = MenuBarView::label(c.disk);
        EXPECT_EQ(label.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(label.text, QString::fromUtf8(c.text));
        // Colours are compared by hex name: green for the unreadable and plenty cases, orange for
        // warning, red for critical.
        EXPECT_EQ(label.color.name(), QString::fromLatin1(c.colour));
    }
}

TEST(MenuBarView, DiskSectionByLevel)
{
    struct Case { const char* name; int64_t total, available; const char* message; double fraction; };
    // fraction is the used share: 200 GB with 20 GB free gives 0.9, 1 TB with 5 GB free gives
    // 0.995, and a zero total gives 0 rather than a division.
    const Case cases[] = {
        {"normal", 1'000'000'000'000, 500'000'000'000, nullptr, 0.5},
        {"warning", 200'000'000'000, 20'000'000'000, "Getting low.", 0.9},
        {"critical", 1'000'000'000'000, 5'000'000'000, "Almost full — free space now.", 0.995},
        {"unreadable", 0, 0, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        MenuBarView& view = p.make(c.total, c.available, false);
        EXPECT_EQ(view.diskTitle()->text(), QStringLiteral("Disk"));
        EXPECT_EQ(view.levelLabel()->isVisible(), c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(view.levelLabel()->text(), QString::fromUtf8(c.message));
        }
        ASSERT_EQ(view.diskBar()->segments().size(), 1u);
        EXPECT_NEAR(view.diskBar()->segments()[0].fraction, c.fraction, 1e-9);
        // Before any scan no items are known, so the reclaimable line stays hidden.
        EXPECT_FALSE(view.reclaimableLabel()->isVisible()); // nothing found yet
    }
}

TEST(MenuBarView, MemorySectionAndHeaviestApplications)
{
    Panel p;
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000);
    EXPECT_EQ(view.diskFigure()->text(), QStringLiteral("500 GB free"));
    EXPECT_EQ(view.memoryTitle()->text(), QStringLiteral("Memory"));
    // These figures come from the demo machine's sample stats and processes.
    EXPECT_EQ(view.memoryFigure()->text(), QStringLiteral("11.7 GB / 17.18 GB"));
    EXPECT_EQ(view.pressureLabel()->text(), QStringLiteral("Pressure: Elevated · Swap 1.3 GB"));
    // Sorted by memory, largest first, and cut to five rows.
    EXPECT_EQ(p.heaviest(), (std::vector<std::pair<QString, QString>>{
                                {QStringLiteral("Xcode"), QStringLiteral("2.62 GB")},
                                {QStringLiteral("Google Chrome"), QStringLiteral("2.21 GB")},
                                {QStringLiteral("Slack"), QStringLiteral("943.7 MB")},
                                {QStringLiteral("node"), QStringLiteral("671.1 MB")},
                                {QStringLiteral("Simulator"), QStringLiteral("325.1 MB")}}));

    // The swap part is left out when swap is 0; level 3 reads Normal, level 2 Elevated and level 4
    // Critical.
    EXPECT_EQ(MenuBarView::pressureLine(4, 0), QStringLiteral("Pressure: Critical"));
    EXPECT_EQ(MenuBarView::pressureLine(3, 0), QStringLiteral("Pressure: Normal"));
    EXPECT_EQ(MenuBarView::pressureLine(2, 1'000'000), QStringLiteral("Pressure: Elevated · Swap 1 MB"));
}

TEST(MenuBarView, FewerGroupsAndTheirRedraw)
{
    Panel p;
    p.machine.processes = {process(10, "editor", 2'000'000)};
    p.machine.stats.total = 0; // an empty memory bar, no division
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000, false);
    // The list is empty until refresh() hands the machine's processes to the view.
    EXPECT_TRUE(p.heaviest().empty());
    p.machine.refresh();
    EXPECT_EQ(p.heaviest(), (std::vector<std::pair<QString, QString>>{{QStringLiteral("editor"), QStringLiteral("2 MB")}}));
    // With total memory 0 the memory bar's segment stays at fraction 0.
    EXPECT_EQ(view.memoryBar()->segments()[0].fraction, 0.0);
}

TEST(MenuBarView, ReclaimableLineAfterAScan)
{
    Panel p;
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000);
    // A single 3 GB item marked caution counts as reclaimable but not as safe, hence "Zero KB
    // safe".
    p.model.app->setItems({{engine::DiskCategory::large,
                            {fileItem("/h/a", engine::DiskCategory::large, 3'000'000'000, engine::Safety::caution)}}});
    EXPECT_TRUE(view.reclaimableLabel()->isVisible());
    EXPECT_EQ(view.reclaimableLabel()->text(), QStringLiteral("3 GB reclaimable · Zero KB safe"));
}

TEST(MenuBarView, ButtonsOpenScanAndQuit)
{
    Panel p;
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000, false);
    EXPECT_EQ(view.openButton()->text(), QStringLiteral("Open Tarnwick"));
    EXPECT_EQ(view.scanButton()->text(), QStringLiteral("Scan Disk"));
    EXPECT_EQ(view.quitButton()->toolTip(), QStringLiteral("Quit Tarnwick"));
    EXPECT_FALSE(view.progress()->isVisible());
    // The open and quit buttons only invoke the callbacks given in Options.
    view.openButton()->click();
    EXPECT_EQ(p.opened, 1);
    view.quitButton()->click();
    EXPECT_EQ(p.quits, 1);

    // A scan's end comes back through the event loop, so right after the
    // click it still runs.
    view.scanButton()->click();
    ASSERT_TRUE(p.model.app->scanning());
    EXPECT_EQ(view.scanButton()->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(view.scanButton()->isEnabled());
    EXPECT_TRUE(view.openButton()->isEnabled());
    EXPECT_TRUE(view.progress()->isVisible());
    // Waits up to 20 seconds for the real scan to end before checking that the button is restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.model.app->scanning(); }, 20000));
    EXPECT_EQ(view.scanButton()->text(), QStringLiteral("Scan Disk"));
    EXPECT_TRUE(view.scanButton()->isEnabled());
}

TEST(MenuBarView, ReturnOpensTheMainWindow)
{
    // Return and Enter behave alike, so each key gets a fresh panel and counters.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        Panel p;
        MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000, false);
        EXPECT_TRUE(view.openButton()->isDefault());
        QTest::keyClick(&view, key);
        EXPECT_EQ(p.opened, 1);
        // Also with the focus on another button: Return is the default button's.
        view.scanButton()->setFocus();
        // Even with another button focused, Return goes to the default open button, so neither a
        // scan nor a quit starts.
        QTest::keyClick(view.scanButton(), key);
        EXPECT_EQ(p.opened, 2);
        EXPECT_FALSE(p.model.app->scanning());
        EXPECT_EQ(p.quits, 0);
    }
}

TEST(MenuBarView, HeaviestListUpdatesInPlaceAndThePanelFollowsItsHeight)
{
    Panel p;
    // Seven processes with falling memory, of which only the five largest are listed.
    for (int i = 0; i < 7; ++i)
        p.machine.processes.push_back(process(10 + i, "app" + std::to_string(i), 100'000'000 - uint64_t(i) * 1'000'000));
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000, false);
    view.setWindowFlags(Qt::Popup);
    view.show();
    p.machine.refresh();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.heaviestModel()->rowCount(), 5);
    const int tall = view.height();
    // After laying out as a popup the panel's height equals its size hint.
    EXPECT_EQ(tall, view.sizeHint().height());

    QSignalSpy resets(view.heaviestModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(view.heaviestModel(), &QAbstractItemModel::dataChanged);
    // Growing every process's memory keeps the order, so the model should signal changed rows
    // without a reset.
    for (auto& proc : p.machine.processes)
        proc.memory += 1'000'000;
    p.machine.refresh();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changed.count(), 1);

    // Two applications left: the panel gets shorter, not just emptier.
    p.machine.processes.resize(2);
    p.machine.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.heaviestModel()->rowCount(), 2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_LT(view.height(), tall);
    EXPECT_EQ(view.width(), 320);
}

// As the tray's popup the panel has an edge of its own that sets it off from
// whatever window lies beneath; embedded, it draws none.
TEST(MenuBarView, AsAPopupThePanelHasAFrame)
{
    Panel p;
    MenuBarView& view = p.make(1'000'000'000'000, 500'000'000'000);
    view.setWindowFlags(Qt::Popup);
    view.show();
    QCoreApplication::processEvents();
    const QImage picture = view.grab().toImage();
    // Samples a point 8 pixels in at mid-height as the panel's inside colour; each edge pixel must
    // differ from it by a summed channel distance of at least 60.
    const QColor inside = picture.pixelColor(8, picture.height() / 2);
    auto differs = [&](QColor c) {
        return std::abs(c.red() - inside.red()) + std::abs(c.green() - inside.green()) + std::abs(c.blue() - inside.blue()) >= 60;
    };
    for (QPoint edge : {QPoint(0, picture.height() / 2), QPoint(picture.width() - 1, picture.height() / 2),
                        QPoint(picture.width() / 2, 0), QPoint(picture.width() / 2, picture.height() - 1)})
        EXPECT_TRUE(differs(picture.pixelColor(edge))) << edge.x() << "," << edge.y();
    view.close();

    QWidget holder;
    Panel q;
    MenuBarView& embedded = q.make(1'000'000'000'000, 500'000'000'000);
    embedded.setParent(&holder);
    holder.resize(embedded.sizeHint());
    holder.show();
    QCoreApplication::processEvents();
    const QImage plain = embedded.grab().toImage();
    // Embedded in a plain widget, the left edge pixel matches the inside sample, so no frame is
    // drawn.
    EXPECT_EQ(plain.pixelColor(0, plain.height() / 2), plain.pixelColor(8, plain.height() / 2));
}
