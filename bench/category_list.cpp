// Prints what the category list costs with 10,000 items: building the screen
// and showing its first picture (target: under 100 ms), and a publication
// that changes one item, up to the repainted list (target: under 16 ms, one
// frame). Runs on the offscreen platform unless another one is asked for.
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"

#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 15;
constexpr int itemCount = 10'000;

class NoFileManager : public platform::FileManager {
public:
    void reveal(const std::string&) override {}
};

class NoNotifier : public platform::Notifier {
public:
    void requestPermission() override {}
    void post(const std::string&, const std::string&, const std::string&) override {}
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Large files as a real home has them: paths of a few folders deep, sizes falling.
std::vector<engine::CleanItem> largeFiles(const std::string& home)
{
    std::vector<engine::CleanItem> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        engine::CleanItem item;
        const std::string path = home + "/Projects/p" + std::to_string(i % 97) + "/media/recording-" + std::to_string(i) + ".mov";
        item.id = path;
        item.name = path.substr(path.rfind('/') + 1);
        item.url = path;
        item.category = engine::DiskCategory::large;
        item.size = 900'000'000'000 - static_cast<int64_t>(i) * 1'000'000;
        item.kind = "Video";
        item.whatItIs = "A video file.";
        item.safety = i % 3 == 0 ? engine::Safety::caution : engine::Safety::safe;
        item.action = engine::CleanAction::trash(path);
        item.icon = "film";
        items.push_back(std::move(item));
    }
    return items;
}

// Lets the window system deliver what is pending and paints the list now.
void settle(views::CategoryView& view)
{
    QCoreApplication::processEvents();
    view.list()->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    const QString settingsPath = settingsFolder.filePath(QStringLiteral("settings.ini"));

    state::AppStateDependencies deps;
    deps.home = "/home/bench";
    deps.trashFolder = "/home/bench/.local/share/Trash";
    deps.launchArguments = std::vector<std::string> {"tarnwick"};
    deps.demo = true; // every category counts as scanned; nothing is scanned or cleaned
    deps.installedBundle = false;
    deps.readDisk = [] { return engine::DiskStatus {}; };
    deps.notifier = std::make_unique<NoNotifier>();
    deps.settings = [settingsPath] { return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat); };
    deps.startMonitor = [] {};
    deps.memory = [] { return state::MemoryReading {}; };
    state::AppState model(std::move(deps));
    const std::vector<engine::CleanItem> items = largeFiles("/home/bench");
    model.setItems({{engine::DiskCategory::large, items}});
    NoFileManager fileManager;

    std::vector<double> builds;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        views::CategoryView view(model, fileManager, engine::DiskCategory::large);
        view.setHome("/home/bench");
        view.resize(1240, 800);
        view.show();
        settle(view);
        builds.push_back(millisecondsSince(start));
    }

    views::CategoryView view(model, fileManager, engine::DiskCategory::large);
    view.setHome("/home/bench");
    view.resize(1240, 800);
    view.show();
    settle(view);
    view.list()->scrollTo(view.model()->index(itemCount / 2), QAbstractItemView::PositionAtCenter);
    view.list()->setCurrentIndex(view.model()->index(itemCount / 2));
    settle(view);
    const int scroll = view.list()->verticalScrollBar()->value();
    std::vector<double> publications;
    std::vector<engine::CleanItem> next = items;
    for (int i = 0; i < rounds; ++i) {
        next[itemCount / 2 + 1].size -= 1; // one item changes
        state::Items published {{engine::DiskCategory::large, next}}; // the scan's list, made before it is handed over
        const auto start = Clock::now();
        model.setItems(std::move(published));
        settle(view);
        publications.push_back(millisecondsSince(start));
    }
    const bool kept = view.list()->verticalScrollBar()->value() == scroll;

    // The model's own share: the same publication with no screen listening.
    view.hide();
    std::vector<double> modelOnly;
    {
        QObject::disconnect(&model, nullptr, &view, nullptr);
        for (QObject* child : view.findChildren<QObject*>())
            QObject::disconnect(&model, nullptr, child, nullptr);
        for (int i = 0; i < rounds; ++i) {
            next[itemCount / 2 + 1].size -= 1;
            state::Items published {{engine::DiskCategory::large, next}};
            const auto start = Clock::now();
            model.setItems(std::move(published));
            QCoreApplication::processEvents();
            modelOnly.push_back(millisecondsSince(start));
        }
    }

    std::printf("category list, %d items (median of %d)\n", itemCount, rounds);
    std::printf("  build and show:                 %7.2f ms  (target < 100 ms)\n", median(builds));
    std::printf("  publication changing one item:  %7.2f ms  (target < 16 ms)\n", median(publications));
    std::printf("    of which the model's own share: %6.2f ms  (the list replaced and compared, the old one freed)\n",
                median(modelOnly));
    std::printf("  scroll position kept:           %s\n", kept ? "yes" : "NO");
    return 0;
}
