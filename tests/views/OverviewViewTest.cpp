/*
 * Tests the overview screen through its named child widgets: the first-run intro and scan button,
 * the disk headline and ring, the safe-selection and Trash actions, the category and memory cards,
 * focus drawing and scrolling. Each test builds a Fixture whose harness owns the state and the
 * fakes. The view is created against them and records every route it emits, so card clicks can be
 * compared with the expected routes in order. Changes go in through the harness (publish,
 * startScan, finishScan, tick, processes->apply) and the widgets are read right after, with
 * processEvents where layout or painting must settle. One test drives a whole MainView to check
 * routing and the list filter.
 */
#include "DiskViewFakes.h"
#include "ScrollBars.h"

#include "Tarnwick/MainView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/OverviewView.h"
#include "Tarnwick/views/Ring.h"
#include "Tarnwick/views/UsageBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::OverviewView;
using views::Route;
using tarnwick::MainView;

namespace {

// Members are destroyed in reverse order, so the view goes before the harness whose state it was
// built on.
struct Fixture {
    DiskViewHarness h;
    std::unique_ptr<OverviewView> view;
    std::vector<Route> routes;

    // The view gets the harness's confirm fake, so a dialog's answer comes from h.confirm.answer
    // and each request can be read back from h.confirm.asked.
    Fixture()
    {
        view = std::make_unique<OverviewView>(h.state(), *h.processes);
        view->setConfirm(h.confirm.make());
        QObject::connect(view.get(), &OverviewView::routeChosen, [this](Route r) { routes.push_back(r); });
    }
    // Finds a view child by object name, typed as QLabel unless the caller names another type.
    template <typename T = QLabel>
    T* part(const char* name) { return child<T>(view.get(), name); }
    // isVisibleTo the view rather than isVisible, so the answer holds whether or not the view
    // itself is shown; most tests never show it.
    bool shows(const char* name) { return part<QWidget>(name)->isVisibleTo(view.get()); }
    QWidget* card(DiskCategory c) { return view->categoryCard(c); }
    // The same check scoped to one card, so a part hidden inside a card reads as hidden even while
    // the card shows.
    bool cardShows(DiskCategory c, const char* name) { return child<QWidget>(card(c), name)->isVisibleTo(card(c)); }
    // Sets the fake disk's total and available bytes, then ticks the state so the view has the new
    // figures before the caller reads them.
    void setDisk(int64_t total, int64_t available)
    {
        h.disk.total = total;
        h.disk.available = available;
        h.state().tick();
    }
};

// Builds a process with itself as responsible pid, parent 1 and a start time derived from the pid,
// so each pid gives a distinct process; for example, pid 103 starts at 1103 with the path
// /usr/bin/ plus its name.
monitor::ProcInfo process(int32_t pid, const std::string& name, uint64_t memory)
{
    monitor::ProcInfo p;
    p.pid = pid;
    p.ppid = 1;
    p.uid = 1000;
    p.name = name;
    p.path = "/usr/bin/" + name;
    p.memory = memory;
    p.responsiblePID = pid;
    p.startTime = 1000 + static_cast<uint64_t>(pid);
    return p;
}

} // namespace

// Before anything is published, the view shows the first-run intro and not the figures.
TEST(OverviewView, FirstRunIntroducesAndStartsAScan)
{
    Fixture f;
    EXPECT_TRUE(f.shows("firstRun"));
    EXPECT_FALSE(f.shows("figures"));
    QPushButton* scan = f.part<QPushButton>("scan");
    EXPECT_EQ(scan->text(), "Scan My Computer");
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_EQ(f.part("intro")->text(), "Tarnwick looks for rebuildable developer data, duplicate files, leftover "
                                       "installers and the largest files — and explains each one before you delete "
                                       "anything.");

    // holdScan keeps the clicked scan running, so the busy text and the disabled button can be
    // seen; finishScan then ends it.
    f.h.holdScan = true;
    scan->click();
    EXPECT_TRUE(f.h.state().scanning());
    EXPECT_EQ(scan->text(), "Scanning…");
    EXPECT_FALSE(scan->isEnabled());
    f.h.finishScan();
}

// Only rebuildable is published while the scan runs, and the figures must already show from it.
TEST(OverviewView, FiguresAppearWithTheFirstCategoryBeforeTheScanEnds)
{
    Fixture f;
    const CleanItem safe = fileItem("/data/cache", DiskCategory::rebuildable, 3'000'000);
    const CleanItem risky = fileItem("/data/vm.vdi", DiskCategory::rebuildable, 1'000'000, Safety::risky);
    f.h.startScan({{DiskCategory::rebuildable, {safe, risky}}}, {}, true);
    EXPECT_FALSE(f.shows("firstRun"));
    EXPECT_TRUE(f.shows("figures"));
    EXPECT_FALSE(f.shows("scanned")); // no scan has finished yet
    // found counts both items, 3,000,000 + 1,000,000 = 4,000,000. safe counts only the item made
    // without the risky flag.
    EXPECT_EQ(f.part("found")->text(), bytes(4'000'000));
    EXPECT_EQ(f.part("safe")->text(), bytes(3'000'000));
    // Categories still to come show the progress indicator and no fourth line.
    EXPECT_TRUE(f.cardShows(DiskCategory::large, "busy"));
    EXPECT_FALSE(f.cardShows(DiskCategory::large, "total"));
    EXPECT_FALSE(f.cardShows(DiskCategory::large, "biggest"));
    EXPECT_FALSE(f.cardShows(DiskCategory::rebuildable, "busy"));
    f.h.finishScan();
    // The "scanned" line appears only once a scan has finished, not while the first one runs.
    EXPECT_TRUE(f.shows("scanned"));
    EXPECT_TRUE(f.part("scanned")->text().startsWith("Scanned "));
    // No scan running: neither indicator nor figures for a category never published.
    EXPECT_FALSE(f.cardShows(DiskCategory::large, "busy"));
    EXPECT_FALSE(f.cardShows(DiskCategory::large, "total"));
}

TEST(OverviewView, HeadlineRingAndUsedFollowTheDisk)
{
    Fixture f;
    const int64_t GB = 1'000'000'000;
    // Used is total minus available: 1000 GB - 80 GB = 920 GB, a ring fraction of 0.92. The last
    // two rows show that a zero total and available above total both land on 0, with no negative
    // or undefined value.
    const struct {
        const char* name;
        int64_t total, available;
        engine::AlertLevel level;
        QString headline;
        double fraction;
        int64_t used;
    } cases[] = {
        {"plenty", 1000 * GB, 500 * GB, engine::AlertLevel::normal, "Your disk is in good shape", 0.5, 500 * GB},
        {"low", 1000 * GB, 80 * GB, engine::AlertLevel::warning, "Disk space is getting low", 0.92, 920 * GB},
        {"full", 1000 * GB, 5 * GB, engine::AlertLevel::critical, "Your disk is almost full", 0.995, 995 * GB},
        {"unreadable", 0, 0, engine::AlertLevel::normal, "Your disk is in good shape", 0, 0},
        {"more available than total", 100 * GB, 200 * GB, engine::AlertLevel::normal, "Your disk is in good shape", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is asserted first, so a change in the alert thresholds fails here rather than
        // as a wrong headline.
        ASSERT_EQ((engine::DiskStatus {c.total, c.available, c.available}.level()), c.level);
        f.setDisk(c.total, c.available);
        EXPECT_EQ(f.part("headline")->text(), c.headline);
        auto* ring = f.part<views::Ring>("ring");
        EXPECT_DOUBLE_EQ(ring->fraction(), c.fraction);
        EXPECT_EQ(f.part("available")->text(), bytes(c.available));
        EXPECT_EQ(OverviewView::usedBytes({c.total, c.available, c.available}), c.used);
    }
    // The "used" label lives in the figures body, which shows only once some category is
    // published.
    f.h.publish({{DiskCategory::large, {}}}); // the figures body shows "Used"
    // Available above total gives 0 used, not -100 GB; 100 GB - 40 GB gives 60 GB.
    f.setDisk(100 * GB, 200 * GB);
    EXPECT_EQ(f.part("used")->text(), bytes(0));
    f.setDisk(100 * GB, 40 * GB);
    EXPECT_EQ(f.part("used")->text(), bytes(60 * GB));
}

// Only safe items are counted and selected. The caution movie is left out, so the button reads 3
// MB + 2 MB = 5 MB, and the selection holds the cache and the installer.
TEST(OverviewView, SelectAllSafeSelectsEveryCategorysSafeItems)
{
    Fixture f;
    const CleanItem cache = fileItem("/data/cache", DiskCategory::rebuildable, 3'000'000);
    const CleanItem dmg = fileItem("/data/a.dmg", DiskCategory::installers, 2'000'000);
    const CleanItem movie = fileItem("/data/m.mov", DiskCategory::large, 9'000'000, Safety::caution);
    f.h.publish({{DiskCategory::rebuildable, {cache}}, {DiskCategory::installers, {dmg}}, {DiskCategory::large, {movie}}});
    QPushButton* selectSafe = f.part<QPushButton>("selectSafe");
    EXPECT_EQ(selectSafe->text(), "Select all safe items (" + bytes(5'000'000) + ")");
    EXPECT_TRUE(selectSafe->isEnabled());
    selectSafe->click();
    EXPECT_EQ(f.h.state().selection(), (state::Selection {cache.id, dmg.id}));
    EXPECT_FALSE(f.view->cleanBar()->isHidden());

    // Republishing those two categories empty drops their ids from the selection. The button falls
    // to 0 and is disabled, and the clean bar hides.
    f.h.publish({{DiskCategory::rebuildable, {}}, {DiskCategory::installers, {}}, {DiskCategory::large, {movie}}});
    EXPECT_EQ(selectSafe->text(), "Select all safe items (" + bytes(0) + ")");
    EXPECT_FALSE(selectSafe->isEnabled());
    EXPECT_TRUE(f.view->cleanBar()->isHidden()); // the scan emptied the selection
}

// The same prompt with three answers. Index 0 (Empty Trash) cleans "empty", while index 1 (Cancel)
// and a dismissed dialog with no answer clean nothing.
TEST(OverviewView, EmptyTrashAsksThenEmptiesAtOnce)
{
    const struct {
        const char* name;
        std::optional<size_t> answer;
        std::vector<std::string> cleaned;
    } cases[] = {
        {"Empty Trash", 0, {"empty"}},
        {"Cancel", 1, {}},
        {"dismissed", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Fixture for each case, so confirm requests and cleaned lists don't carry over
        // between cases.
        Fixture f;
        const CleanItem cache = fileItem("/data/cache", DiskCategory::rebuildable, 3'000'000);
        f.h.publish({{DiskCategory::rebuildable, {cache}}});
        // The trash row appears only once a trash item is published.
        EXPECT_FALSE(f.shows("trashRow"));
        const CleanItem trash = trashItem(750'000'000);
        f.h.publish({{DiskCategory::rebuildable, {cache, trash}}});
        ASSERT_TRUE(f.shows("trashRow"));
        EXPECT_EQ(f.part("trashText")->text(), bytes(trash.size) + " is waiting in the Trash and still uses disk space.");
        QPushButton* empty = f.part<QPushButton>("emptyTrash");
        EXPECT_EQ(empty->text(), "Empty Trash…");
        // The answer is an index into the buttons checked below, so 0 is Empty Trash and 1 is
        // Cancel.
        f.h.confirm.answer = c.answer;
        empty->click();
        ASSERT_EQ(f.h.confirm.asked.size(), 1u);
        const views::ConfirmRequest& asked = f.h.confirm.asked.front();
        EXPECT_EQ(asked.title, "Empty the Trash (" + bytes(trash.size) + ")?");
        EXPECT_EQ(asked.message, "Everything in the Trash is deleted permanently and can't be put back.");
        const std::vector<views::ConfirmButton> buttons {{"Empty Trash", QMessageBox::DestructiveRole},
                                                         {"Cancel", QMessageBox::RejectRole}};
        EXPECT_EQ(asked.buttons, buttons);
        // On refusal no clean starts at all. Otherwise the finished run must have cleaned exactly
        // "empty".
        if (c.cleaned.empty()) {
            EXPECT_FALSE(f.h.state().cleaning());
            EXPECT_TRUE(f.h.cleaned.empty());
        } else {
            EXPECT_EQ(f.h.cleanedAfterRun(), c.cleaned);
        }
    }
}

// Empty Trash is disabled while any clean runs and comes back once it ends. holdClean keeps the
// cache's clean running long enough to see this.
TEST(OverviewView, EmptyTrashWaitsWhileACleanRuns)
{
    Fixture f;
    const CleanItem cache = fileItem("/data/cache", DiskCategory::rebuildable, 3'000'000);
    f.h.publish({{DiskCategory::rebuildable, {cache, trashItem(10)}}});
    QPushButton* empty = f.part<QPushButton>("emptyTrash");
    EXPECT_TRUE(empty->isEnabled());
    f.h.holdClean = true;
    f.h.state().clean({cache}, false);
    EXPECT_FALSE(empty->isEnabled());
    f.h.holdClean = false;
    f.h.cleanedAfterRun();
    EXPECT_TRUE(empty->isEnabled());
}

// total sums a category's sizes (9,000 + 1,000 = 10,000), and biggest names the largest item with
// its size. An empty category shows 0 and a fixed message, and an unpublished one hides its
// biggest line.
TEST(OverviewView, CategoryCardsShowTotalsAndBiggestAndSwitchTheRoute)
{
    Fixture f;
    CleanItem big = fileItem("/data/a-very-long-name-of-a-disk-image-that-goes-on.dmg", DiskCategory::installers, 9'000);
    CleanItem small = fileItem("/data/b.zip", DiskCategory::installers, 1'000);
    f.h.publish({{DiskCategory::installers, {big, small}}, {DiskCategory::duplicates, {}}});
    auto biggest = [&](DiskCategory c) { return child<views::ElidedLabel>(f.card(c), "biggest")->fullText(); };
    EXPECT_EQ(child<QLabel>(f.card(DiskCategory::installers), "total")->text(), bytes(10'000));
    EXPECT_EQ(biggest(DiskCategory::installers), "Biggest: " + QString::fromStdString(big.name) + " · " + bytes(9'000));
    EXPECT_EQ(child<QLabel>(f.card(DiskCategory::duplicates), "total")->text(), bytes(0));
    EXPECT_EQ(biggest(DiskCategory::duplicates), "Nothing heavy found 🎉");
    EXPECT_EQ(child<QLabel>(f.card(DiskCategory::duplicates), "title")->text(), views::title(DiskCategory::duplicates));
    auto* summary = child<views::ElidedLabel>(f.card(DiskCategory::duplicates), "summary");
    EXPECT_EQ(summary->fullText(), views::summary(DiskCategory::duplicates));
    // Cut to at most two lines, ending in "…" when it doesn't fit.
    EXPECT_LE(summary->text().count('\n'), 1);
    // Line breaks and spaces are stripped before comparing, so a wrap alone doesn't count as a
    // cut. Any remaining difference means the summary was shortened and must end in an ellipsis.
    if (QString(summary->text()).remove(QChar(0x0a)).remove(QChar(0x20)) != QString(summary->fullText()).remove(QChar(0x20))) {
        EXPECT_TRUE(summary->text().endsWith(QStringLiteral("…"))) << summary->text().toStdString();
    }
    EXPECT_FALSE(f.cardShows(DiskCategory::large, "biggest"));

    // Clicking each card in allDiskCategories order and then the memory card must emit those
    // routes in that order. The expected list fixes that order as rebuildable, duplicates,
    // installers, large.
    for (DiskCategory c : engine::allDiskCategories)
        f.view->categoryCard(c)->click();
    f.view->memoryCard()->click();
    const std::vector<Route> expected {Route::disk(DiskCategory::rebuildable), Route::disk(DiskCategory::duplicates),
                                       Route::disk(DiskCategory::installers), Route::disk(DiskCategory::large),
                                       Route::memory()};
    EXPECT_EQ(f.routes, expected);
}

// Eight processes from 800 MB down to 100 MB in steps of 100; only the six heaviest get rows. Each
// bar is its memory over the heaviest, so charlie is 600 / 800 = 0.75.
TEST(OverviewView, MemoryCardShowsTheSixHeaviestGroups)
{
    Fixture f;
    // Before any snapshot the card has no rows, yet a click still emits the memory route.
    EXPECT_TRUE(f.view->memoryCard()->findChildren<QWidget*>("memoryRow").isEmpty());
    f.view->memoryCard()->click(); // an empty card still opens the processes view
    EXPECT_EQ(f.routes, std::vector<Route> {Route::memory()});

    std::vector<monitor::ProcInfo> snapshot;
    const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    for (int i = 0; i < 8; ++i)
        snapshot.push_back(process(100 + i, names[i], static_cast<uint64_t>(800 - 100 * i) * 1'000'000));
    f.h.processes->apply(snapshot);
    const QList<QWidget*> rows = f.view->memoryCard()->findChildren<QWidget*>("memoryRow");
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(child<views::ElidedLabel>(rows[i], "name")->fullText(), names[i]);
        EXPECT_EQ(child<QLabel>(rows[i], "memory")->text(), bytes(static_cast<int64_t>(800 - 100 * i) * 1'000'000));
        EXPECT_DOUBLE_EQ(child<views::UsageBar>(rows[i], "bar")->segments().front().fraction, (800.0 - 100 * i) / 800.0);
    }
}

// Every refresh redraws the memory card: its rows are updated in place, not
// made anew, and follow the listing as it grows, shrinks and changes.
TEST(OverviewView, MemoryCardRowsAreUpdatedInPlace)
{
    Fixture f;
    // Builds a snapshot in the given order with pids from 100 upward, megabytes scaled to bytes.
    auto listing = [](std::vector<std::pair<const char*, uint64_t>> groups) {
        std::vector<monitor::ProcInfo> snapshot;
        int pid = 100;
        for (const auto& [name, megabytes] : groups)
            snapshot.push_back(process(pid++, name, megabytes * 1'000'000));
        return snapshot;
    };
    struct Step {
        std::vector<std::pair<const char*, uint64_t>> groups;
    };
    // The steps go past six rows, shrink, reorder with a new name, drop to one and grow again.
    // Expected rows follow each step's order, and bars divide by the first entry, so each step
    // lists its heaviest group first.
    const Step steps[] = {
        {{{"alpha", 800}, {"bravo", 700}, {"charlie", 600}, {"delta", 500}, {"echo", 400}, {"foxtrot", 300}, {"golf", 200}}},
        {{{"alpha", 810}, {"bravo", 700}, {"charlie", 600}, {"delta", 500}, {"echo", 400}, {"foxtrot", 300}}},
        {{{"bravo", 900}, {"alpha", 810}, {"hotel", 100}}},
        {{{"india", 50}}},
        {{{"alpha", 800}, {"bravo", 700}, {"charlie", 600}, {"delta", 500}, {"echo", 400}, {"foxtrot", 300}, {"golf", 200}}},
    };
    QList<QWidget*> previous;
    for (const Step& step : steps) {
        f.h.processes->apply(listing(step.groups));
        const QList<QWidget*> rows = f.view->memoryCard()->findChildren<QWidget*>("memoryRow");
        // At most six rows, fewer when the listing is shorter; the "india" step has one.
        const size_t shown = std::min<size_t>(step.groups.size(), 6);
        ASSERT_EQ(static_cast<size_t>(rows.size()), shown);
        for (size_t i = 0; i < shown; ++i) {
            const auto& [name, megabytes] = step.groups[i];
            SCOPED_TRACE(name);
            // Where a position existed in the previous step, the widget must be the same pointer,
            // which shows the row was reused and not rebuilt. Positions beyond the earlier count
            // may be new.
            if (i < static_cast<size_t>(previous.size())) {
                EXPECT_EQ(rows[static_cast<qsizetype>(i)], previous[static_cast<qsizetype>(i)]);
            }
            QWidget* row = rows[static_cast<qsizetype>(i)];
            EXPECT_EQ(child<views::ElidedLabel>(row, "name")->fullText(), name);
            EXPECT_EQ(child<QLabel>(row, "memory")->text(), bytes(static_cast<int64_t>(megabytes) * 1'000'000));
            EXPECT_DOUBLE_EQ(child<views::UsageBar>(row, "bar")->segments().front().fraction,
                             double(megabytes) / double(step.groups.front().second));
        }
        previous = rows;
    }
}

// A real MainView in place of the Fixture, so card clicks change the window's route and screen.
// Switching to another category must keep the filter typed into the window's field.
TEST(OverviewView, CardsSwitchTheMainWindowAndTheListKeepsItsFilter)
{
    DiskViewHarness h;
    MainView::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), *h.processes, std::move(options));
    auto* overview = qobject_cast<OverviewView*>(window.screen());
    ASSERT_NE(overview, nullptr);
    overview->categoryCard(DiskCategory::large)->click();
    EXPECT_EQ(window.route(), Route::disk(DiskCategory::large));
    auto* list = qobject_cast<views::CategoryView*>(window.screen());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->category(), DiskCategory::large);

    window.filterField()->setText("mov");
    window.setRoute(Route::disk(DiskCategory::installers));
    // The same widget pointer shows the list screen is reused for the next category, which is how
    // the search text survives.
    EXPECT_EQ(window.screen(), list);
    EXPECT_EQ(list->category(), DiskCategory::installers);
    EXPECT_EQ(list->searchText(), "mov");

    window.setRoute(Route::overview());
    overview = qobject_cast<OverviewView*>(window.screen());
    ASSERT_NE(overview, nullptr);
    overview->memoryCard()->click();
    EXPECT_EQ(window.route(), Route::memory());
}

// Cards are Tab stops: each says what it opens, and the one with the focus
// shows it with a ring in the highlight colour.
TEST(OverviewView, CardsNameWhatTheyOpenAndDrawTheirFocus)
{
    // The view must be shown and active, since focus and painting are checked; without an active
    // window the focus checks could not pass.
    Fixture f;
    f.view->resize(1000, 900);
    f.view->show();
    f.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    std::vector<QAbstractButton*> cards;
    for (DiskCategory c : engine::allDiskCategories) {
        cards.push_back(f.view->categoryCard(c));
        EXPECT_EQ(f.card(c)->accessibleName(), views::title(c));
        EXPECT_EQ(f.card(c)->accessibleDescription(), views::summary(c));
    }
    cards.push_back(f.view->memoryCard());
    EXPECT_EQ(f.view->memoryCard()->accessibleName(), QStringLiteral("Processes"));

    const QColor highlight = f.view->palette().color(QPalette::Highlight);
    // Grabs the card and samples the middle of its left edge and of its top edge. Both must lie
    // within 40 of the highlight colour in every channel to count as a ring.
    auto ringShown = [&](QAbstractButton* card) {
        QCoreApplication::processEvents();
        const QImage picture = card->grab().toImage();
        // The middle of the left edge and of the top edge, inside the border.
        for (QPoint at : {QPoint(1, picture.height() / 2), QPoint(picture.width() / 2, 1)}) {
            const QColor seen = picture.pixelColor(at);
            if (std::abs(seen.red() - highlight.red()) > 40 || std::abs(seen.green() - highlight.green()) > 40
                || std::abs(seen.blue() - highlight.blue()) > 40)
                return false;
        }
        return true;
    };
    for (QAbstractButton* card : cards) {
        SCOPED_TRACE(card->objectName().toStdString());
        EXPECT_EQ(card->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // No ring before the focus arrives, so a ring painted all the time fails here.
        EXPECT_FALSE(ringShown(card));
        card->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(card->hasFocus());
        EXPECT_TRUE(ringShown(card));
        // Moving the focus to the scan button must take the ring away again.
        f.part<QPushButton>("scan")->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(ringShown(card));
    }
}

// Every Tab stop of the overview shows that it has the focus: what it draws
// with the focus differs from what it draws without. (A bare scroll area
// took the first stop and showed nothing.)
TEST(OverviewView, EveryTabStopDrawsItsFocus)
{
    Fixture f;
    f.view->resize(1000, 640);
    f.view->show();
    f.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    std::vector<std::pair<QWidget*, QImage>> stops;
    // Tabs up to 40 times, recording each focused widget with a picture taken while it has the
    // focus. The loop stops when the first stop comes round again, after one full round.
    for (int n = 0; n < 40; ++n) {
        // The first Tab goes to the view itself while nothing has the focus yet.
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : f.view.get();
        QTest::keyClick(from, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        if (!stops.empty() && at == stops.front().first)
            break; // round once
        stops.emplace_back(at, at->grab().toImage());
    }
    ASSERT_GE(stops.size(), 5u); // the four category cards and the memory card at least
    for (const auto& [stop, focused] : stops) {
        SCOPED_TRACE(stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString());
        EXPECT_EQ(stop->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // A scroll area marks nothing of its own (what it shows is its cards).
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr);
        // The focus moves to some other stop (the last one when checking the first), and the
        // stop's new picture must differ from its focused one.
        QWidget* other = stop == stops.front().first ? stops.back().first : stops.front().first;
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_NE(stop->grab().toImage(), focused) << "no mark of the focus";
    }
}

// During a scan a card still waiting for its list sits exactly where the
// finished cards beside it do: same top, same height, its title on the same line.
TEST(OverviewView, WaitingCardsSitWhereFinishedOnesDo)
{
    Fixture f;
    // The four cards on one row, equally wide: the 916 pixels left between
    // the page's margins and the grid's spacings part evenly in four.
    f.view->resize(998, 900);
    f.view->show();
    // Rebuildable gets an item and installers an empty list, while duplicates and large stay
    // waiting. The scan is left running until the end of the test.
    f.h.startScan({{DiskCategory::rebuildable, {fileItem("/data/cache", DiskCategory::rebuildable, 9'000)}},
                   {DiskCategory::installers, {}}},
                  "", true);
    QCoreApplication::processEvents();
    const QWidget* finished = f.card(DiskCategory::rebuildable);
    // Where a part lies in its card: the title's text is centred in its
    // label, so a taller label shows it lower.
    auto place = [&](const QWidget* card, const char* name) {
        const QWidget* part = child<QWidget>(card, name);
        // Maps the part's origin into its card's coordinates, so parts compare by where they lie
        // inside the card.
        return QRect(part->mapTo(card, QPoint(0, 0)), part->size());
    };
    for (DiskCategory c : engine::allDiskCategories) {
        SCOPED_TRACE(std::string(engine::categoryValue(c)));
        EXPECT_EQ(f.card(c)->y(), finished->y());
        EXPECT_EQ(f.card(c)->height(), finished->height());
        EXPECT_EQ(place(f.card(c), "title"), place(finished, "title"));
        EXPECT_EQ(place(f.card(c), "summary"), place(finished, "summary"));
    }
    // Duplicates still shows its busy indicator, so a waiting card was among those compared above.
    EXPECT_TRUE(f.cardShows(DiskCategory::duplicates, "busy"));
    // Releases the held scan and waits for it to end before the fixture is torn down.
    f.h.holdScan = false;
    ASSERT_TRUE(waitFor([&] { return !f.h.state().scanning(); }));
}

TEST(OverviewView, AVerticalBarOnlyWhenItScrolls)
{
    Fixture f;
    // Runs the shared scroll-bar check on the page's scroll area.
    auto* scroll = f.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    expectAVerticalBarOnlyWhenItScrolls(*f.view, *scroll, 900);
}
