// Prints what the category list costs with 10,000 items: building the screen
// and showing its first picture (target: under 100 ms), and a publication
// that changes one item, up to the repainted list (target: under 16 ms, one
// frame). Then, with the desktop's icon theme and 3,000 real files of many
// types, what each list action costs the main thread (target: under 50 ms
// each), with the rows' pictures found when the rows are set ("now") beside
// the same list with the type's picture looked up in the theme at every
// paint ("per paint", as the rows once did); and the longest the main thread
// is held while a scan hands over 3,000 projects and 6,000 files (target:
// under 50 ms). Runs on the offscreen platform unless another one is asked for.
#include "BenchFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/Style.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <time.h>

using namespace tarnwick;
using namespace tarnwick::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 15;
constexpr int itemCount = 10'000;

class NoFileManager : public platform::FileManager {
public:
    void reveal(const std::string&) override {}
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


// ---- list actions with the icon theme, and the scan's hand-over ----

constexpr int fileCount = 3'000;
constexpr int projectCount = 3'000;
constexpr int cleanCount = 300;

// Times every event the main thread handles (outermost only): the longest
// tells how long the window was held at once.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double start = threadMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longest = std::max(longest, threadMilliseconds() - start);
        return handled;
    }
    double longest = 0;

private:
    int depth_ = 0;
};

// Types a home holds, those the theme lacks a picture of among them
// ("video-quicktime", "application-zip", "image-x-dcraw").
const std::vector<std::string> extensions {".mov", ".zip", ".nef", ".mp4", ".mkv", ".iso", ".pdf", ".tar.gz",
                                           ".deb", ".psd", ".wav", ".dmg", ".7z", ".jpg", ".blend", ".dat"};

engine::CleanItem fileItemAt(const std::string& path, engine::DiskCategory category, int64_t size)
{
    engine::CleanItem item;
    item.id = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.url = path;
    item.category = category;
    item.size = size;
    item.kind = "File";
    item.whatItIs = "A file.";
    item.safety = engine::Safety::caution;
    item.action = engine::CleanAction::trash(path);
    item.icon = "doc";
    return item;
}

// Creates `count` empty files of many types under `home`/`folder` and their items.
std::vector<engine::CleanItem> makeFiles(const std::string& home, const std::string& folder, int count,
                                         engine::DiskCategory category)
{
    std::vector<engine::CleanItem> items;
    for (int i = 0; i < count; ++i) {
        const std::string dir = home + "/" + folder + "/f" + std::to_string(i % 50);
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/recording of the " + std::to_string(i) + "th take" +
            extensions[static_cast<size_t>(i) % extensions.size()];
        std::ofstream(path).put('x');
        items.push_back(fileItemAt(path, category, 90'000'000'000 - int64_t(i) * 1'000'000));
    }
    return items;
}

std::vector<engine::CleanItem> makeProjects(const std::string& home, int count)
{
    std::vector<engine::CleanItem> items;
    for (int i = 0; i < count; ++i) {
        const std::string path = home + "/Code/project-" + std::to_string(i) + "/node_modules";
        std::filesystem::create_directories(path);
        engine::CleanItem item = fileItemAt(path, engine::DiskCategory::rebuildable, 5'000'000'000 - int64_t(i) * 1'000);
        item.name = "node_modules";
        item.kind = "Dependencies";
        item.safety = engine::Safety::safe;
        item.icon = "shippingbox";
        items.push_back(std::move(item));
    }
    return items;
}

// The rows as they were drawn before: every paint looked in the file system
// and the theme for the row's picture.
class PerPaintDelegate : public views::CategoryRowDelegate {
public:
    using CategoryRowDelegate::CategoryRowDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = qobject_cast<const views::CategoryListModel*>(index.model());
        if (model && !model->entry(index.row()).section) {
            const std::optional<std::string>& path = model->entry(index.row()).item.url;
            struct stat st {};
            if (path && ::lstat(path->c_str(), &st) == 0) {
                static const QMimeDatabase types;
                const QMimeType type = S_ISDIR(st.st_mode)
                    ? types.mimeTypeForName(QStringLiteral("inode/directory"))
                    : types.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(*path)), QMimeDatabase::MatchExtension);
                for (const QString& name : {type.iconName(), type.genericIconName()})
                    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                        break;
            }
        }
        CategoryRowDelegate::paint(painter, option, index);
    }
};

// The main thread's time for `action` up to the repainted window.
double timed(QWidget& window, const std::function<void()>& action)
{
    const double start = threadMilliseconds();
    action();
    QCoreApplication::processEvents();
    window.repaint();
    QCoreApplication::processEvents();
    return threadMilliseconds() - start;
}

struct ActionTimes {
    double open = 0, filter = 0, selectAll = 0, deselect = 0, clean = 0;
    double openRest = 0, openRestLongest = 0; // what the open leaves to the idle event loop
};

ActionTimes listActionTimes(TimedApplication& app, state::AppState& model, const std::string& home, bool perPaint)
{
    using engine::DiskCategory;
    ActionTimes times;
    std::unique_ptr<views::CategoryView> view;
    const double start = threadMilliseconds();
    view = std::make_unique<views::CategoryView>(model, DiskCategory::large);
    if (perPaint)
        view->list()->setItemDelegate(new PerPaintDelegate(view.get()));
    view->setHome(home);
    view->resize(1240, 800);
    view->show();
    view->repaint();
    times.open = threadMilliseconds() - start;
    app.longest = 0;
    const double rest = threadMilliseconds();
    for (int turn = 0; turn < 30; ++turn) // every turn the list's files take
        QCoreApplication::processEvents();
    times.openRest = threadMilliseconds() - rest;
    times.openRestLongest = app.longest;
    for (const QString& text : {QStringLiteral("t"), QStringLiteral("ta"), QStringLiteral("tak"), QString()})
        times.filter = std::max(times.filter, timed(*view, [&] { view->setSearchText(text); }));
    std::vector<std::string> ids;
    for (const engine::CleanItem& item : state::itemsOf(model.items(), DiskCategory::large))
        ids.push_back(item.id);
    times.selectAll = timed(*view, [&] { model.select(ids); });
    times.deselect = timed(*view, [&] { model.deselect(DiskCategory::large); });
    // What a clean of 300 hands back: the lists without them, their marks gone.
    state::Items before = model.items();
    model.select(std::vector<std::string>(ids.begin(), ids.begin() + cleanCount));
    QCoreApplication::processEvents();
    state::Items after = before;
    auto& large = after[DiskCategory::large];
    large.erase(large.begin(), large.begin() + cleanCount);
    times.clean = timed(*view, [&] {
        model.setItems(std::move(after));
        model.setSelection({});
    });
    model.setItems(std::move(before));
    view.reset();
    QCoreApplication::processEvents();
    return times;
}

void listActions(TimedApplication& app)
{
    using engine::DiskCategory;
    views::useApplicationIconTheme();
    QTemporaryDir folder;
    const std::string home = folder.path().toStdString();
    state::Items found;
    found[DiskCategory::rebuildable] = makeProjects(home, projectCount);
    found[DiskCategory::large] = makeFiles(home, "Movies", fileCount, DiskCategory::large);
    found[DiskCategory::installers] = makeFiles(home, "Downloads", fileCount / 2, DiskCategory::installers);
    found[DiskCategory::duplicates] = makeFiles(home, "Photos", fileCount / 2, DiskCategory::duplicates);
    for (size_t i = 0; i < found[DiskCategory::duplicates].size(); ++i)
        found[DiskCategory::duplicates][i].groupID = "set-" + std::to_string(i / 2);

    state::AppStateDependencies deps = quietDependencies(home, folder.filePath(QStringLiteral("settings.ini")));
    // The scan hands its lists over as the scanner does, one category at a time.
    deps.scan = [found](const std::string&, const engine::DiskScanner::Options&, engine::DiskScanner::Progress progress,
                        engine::DiskScanner::Publish publish, engine::DiskScanner::IsCancelled) {
        for (DiskCategory category : {DiskCategory::rebuildable, DiskCategory::duplicates, DiskCategory::installers,
                                      DiskCategory::large}) {
            progress("Looking through the home folder…");
            publish(category, found.at(category), {});
        }
    };
    state::AppState model(std::move(deps));

    monitor::ProcessMonitor::Options options;
    options.demo = false;
    options.home = home;
    options.read = [] { return monitor::ProcessMonitor::Reading {}; };
    options.loadLaunchItems = [] { return monitor::LaunchItems {}; };
    options.runningApplications = [] { return std::vector<platform::RunningApplication> {}; };
    options.scheduler = std::make_shared<IdleRefresh>();
    monitor::ProcessMonitor processes(options);

    // The scan's hand-over, twice: the window on the overview, then on the projects' list.
    std::vector<double> handOvers;
    for (const char* argument : {"", "--rebuildable"}) {
        MainView::Options windowOptions;
        windowOptions.launchArguments = *argument ? std::vector<std::string> {"tarnwick", argument} : std::vector<std::string> {"tarnwick"};
        MainView window(model, processes, std::move(windowOptions));
        window.resize(1240, 800);
        window.show();
        QCoreApplication::processEvents();
        app.longest = 0;
        model.scan();
        while (model.scanning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        handOvers.push_back(app.longest);
    }

    listActionTimes(app, model, home, false); // what a first screen pays once (fonts, styles, symbols)
    const ActionTimes perPaint = listActionTimes(app, model, home, true);
    const ActionTimes now = listActionTimes(app, model, home, false);
    std::printf("\nlist of %d files of %zu types, icon theme \"%s\" (main-thread CPU, ms; target < 50)\n", fileCount,
                extensions.size(), qPrintable(QIcon::themeName()));
    std::printf("  %-40s %10s %10s\n", "", "per paint", "now");
    const auto row = [](const char* what, double before, double after) {
        std::printf("  %-40s %10.2f %10.2f\n", what, before, after);
    };
    row("open the list, to its first picture", perPaint.open, now.open);
    row("  then the idle event loop, in all", perPaint.openRest, now.openRest);
    row("  then the idle event loop, longest turn", perPaint.openRestLongest, now.openRestLongest);
    row("filter keystroke (longest of 4)", perPaint.filter, now.filter);
    row("select everything", perPaint.selectAll, now.selectAll);
    row("deselect all", perPaint.deselect, now.deselect);
    row("clean of 300 handed back", perPaint.clean, now.clean);
    std::printf("scan handing over %d projects and %d files: longest main-thread event %.2f ms on the overview, "
                "%.2f ms on the projects' list (target < 50)\n",
                projectCount, 2 * fileCount, handOvers[0], handOvers[1]);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TimedApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    const QString settingsPath = settingsFolder.filePath(QStringLiteral("settings.ini"));

    state::AppStateDependencies deps;
    deps.home = "/home/bench";
    deps.trashFolder = "/home/bench/.local/share/Trash";
    deps.launchArguments = std::vector<std::string> {"tarnwick"};
    deps.demo = true; // every category counts as scanned; nothing is scanned or cleaned
    deps.installedBundle = false;
    deps.readDisk = [] { return engine::DiskStatus {}; };
    deps.notifier = std::make_unique<QuietNotifier>();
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

    listActions(app);
    return 0;
}
