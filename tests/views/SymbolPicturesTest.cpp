// Every symbol the program can show has a picture in the icon themes this
// machine has installed, looked up as the application looks it up.
#include "DiskViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/platform/Symbols.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The symbols every screen draws, built with the demo data and walked through.
std::set<std::string> symbolsTheScreensDraw()
{
    // Builds the main window and the menu bar panel on the demo data, then walks every screen so
    // each one paints its symbols.
    DiskViewHarness h;
    const std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
    monitor::ProcessMonitor& demoProcesses = *demo;

    h.disk.total = 100'000'000'000;
    h.disk.available = 1'000'000'000; // critical: the strip's banner
    // A toast is set so its symbol is drawn too.
    h.state().setToast(std::string("A message"));
    MainView::Options windowOptions;
    windowOptions.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), demoProcesses, std::move(windowOptions));
    window.resize(1240, 800);
    window.show();
    // Routes to each disk category, selects each row so the details of every row are shown, and
    // grabs the viewport so every row is painted. When the screen is not a CategoryView, the cast
    // gives null and the category is skipped.
    const auto visitCategories = [&] {
        for (DiskCategory category : engine::allDiskCategories) {
            window.setRoute(views::Route::disk(category));
            auto* view = qobject_cast<views::CategoryView*>(window.screen());
            for (int row = 0; view && row < view->model()->rowCount(); ++row) {
                view->list()->setCurrentIndex(view->model()->index(row));
                QCoreApplication::processEvents();
            }
            if (view)
                view->list()->viewport()->grab(); // every row painted
        }
    };
    // The walk runs twice: once before any scan and once after the demo items are published.
    visitCategories(); // not scanned yet
    h.publish(engine::Demo::items());
    visitCategories();
    window.setRoute(views::Route::overview());
    window.setRoute(views::Route::memory());
    // Each process group, then each of its processes, is focused so its details are drawn.
    if (auto* processes = qobject_cast<views::ProcessesView*>(window.screen()))
        for (const monitor::ProcGroup& group : demoProcesses.groups()) {
            processes->setFocused(views::ProcessesView::groupTag(group.id));
            for (const monitor::ProcInfo& process : group.processes)
                processes->setFocused(views::ProcessesView::processTag(process.pid));
            QCoreApplication::processEvents();
        }
    window.grab();

    MenuBarView panel(h.state(), demoProcesses, MenuBarView::Options {[] {}, [] {}});
    panel.show();
    panel.grab();

    std::set<std::string> drawn;
    // After the painting, the symbols that views::drawnSymbols() reports are collected.
    for (const std::string& symbol : views::drawnSymbols())
        drawn.insert(symbol);
    // Two disk levels, 90 GB and 1 MB free of 100 GB, so the tray label's symbol is taken both for
    // a roomy disk and for a nearly full one.
    for (int64_t available : {int64_t {90'000'000'000}, int64_t {1'000'000}}) {
        engine::DiskStatus disk;
        disk.total = 100'000'000'000;
        disk.available = available;
        drawn.insert(MenuBarView::label(disk).symbol.toStdString()); // the tray's picture
    }
    return drawn;
}

// Where the installed themes keep an icon called `name`: the file's path, or empty.
bool themeHas(const std::string& name)
{
    // Returns only whether the current icon theme, or a theme it falls back to, has an icon with
    // this name.
    return QIcon::hasThemeIcon(QString::fromStdString(name));
}

} // namespace

TEST(SymbolPictures, EverySymbolUsedAnywhereHasAPictureOfTheInstalledThemes)
{
    // The theme is set the way the application sets it and must have a name.
    views::useApplicationIconTheme();
    ASSERT_FALSE(QIcon::themeName().isEmpty());

    // emplace keeps the first place a symbol was found, so the trace names its first source.
    std::map<std::string, std::string> symbols; // symbol → where it is used
    const auto add = [&](std::string_view symbol, const char* where) { symbols.emplace(symbol, where); };
    for (std::string_view s : platform::Symbols::all())
        add(s, "the symbol table");
    for (std::string_view s : engine::DiskKnowledge::symbols())
        add(s, "the disk knowledge");
    for (const auto& [category, list] : engine::Demo::items())
        for (const CleanItem& item : list)
            add(item.icon, "the demo items");
    for (DiskCategory category : engine::allDiskCategories)
        add(views::icon(category), "the category table");
    for (Safety safety : {Safety::safe, Safety::caution, Safety::risky})
        add(views::icon(safety), "the safety table");
    const std::set<std::string> drawn = symbolsTheScreensDraw();
    // More than 20 drawn symbols guards against a walk that painted nothing.
    ASSERT_GT(drawn.size(), 20u);
    for (const std::string& s : drawn)
        add(s, "a screen");

    for (const auto& [symbol, where] : symbols) {
        SCOPED_TRACE(symbol + " (" + where + ")");
        EXPECT_TRUE(platform::Symbols::known(symbol)) << "no row of its own";
        bool found = false;
        // A symbol passes if any one of its icon names is found; after the first match, || skips
        // the remaining lookups.
        for (const std::string& name : platform::Symbols::iconNames(symbol))
            found = found || themeHas(name);
        EXPECT_TRUE(found) << "none of its icon names is in the installed themes";
        EXPECT_FALSE(views::symbolIcon(symbol).isNull());
    }
}
