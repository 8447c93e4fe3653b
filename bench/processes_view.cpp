// Prints what one process refresh costs on the main thread once the snapshot
// is in: the monitor's apply (naming, grouping) and the processes screen's
// and the tray panel's update, with their delayed layouts and painting, for
// 1,000 groups of 5,000 processes (figures changing everywhere, a few
// processes replaced, a group gone and one new, some groups reordered).
// Target: under 16 ms per refresh. Also prints what the list models reported:
// rows inserted, removed, moved (layout changes) and changed, never a reset.
#include "BenchFakes.h"

#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/state/Scheduler.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <time.h>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::bench;
using monitor::ProcInfo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int groupCount = 1000;
constexpr int perGroup = 5;
constexpr int rounds = 40;
constexpr uint32_t uid = 1000;

// One synthetic process table: group g holds processes g*5 … g*5+4, named
// "tool-g"; half the groups are applications with a bundle.
std::vector<ProcInfo> table(int round, std::mt19937& random)
{
    std::vector<ProcInfo> out;
    out.reserve(groupCount * perGroup);
    std::uniform_int_distribution<int> jitter(-50'000, 50'000);
    for (int g = 0; g < groupCount; ++g) {
        // Each round one group ends and a new one begins.
        const int id = g == round % groupCount ? groupCount + round : g;
        for (int k = 0; k < perGroup; ++k) {
            ProcInfo p;
            p.pid = 1000 + id * perGroup + k;
            p.ppid = k == 0 ? 1 : 1000 + id * perGroup;
            p.uid = k == 4 ? 0 : uid;
            // Applications' helpers have names of their own; programs share theirs.
            p.name = "tool-" + std::to_string(id) + (k && id % 2 == 0 ? " Helper" : "");
            if (id % 2 == 0) {
                p.bundlePath = "/opt/apps/Tool " + std::to_string(id) + ".app";
                p.path = *p.bundlePath + "/Contents/MacOS/" + p.name;
            } else {
                p.path = "/usr/bin/" + p.name;
            }
            // Sizes keep the groups mostly in order; neighbours swap now and then.
            p.memory = uint64_t(2'000'000'000) - uint64_t(id % groupCount) * 1'500'000 + uint64_t(k) * 10'000
                + uint64_t(jitter(random) + 50'000) * 20;
            p.cpu = double(random() % 1000) / 10.0;
            p.elapsed = 1000 + round * 3;
            p.responsiblePID = p.pid;
            // A few processes end and their pids come back as new ones.
            p.startTime = 10'000 + uint64_t(p.pid) + ((p.pid + round) % 97 == 0 ? uint64_t(round) * 100 : 0);
            out.push_back(std::move(p));
        }
    }
    return out;
}

struct Counts {
    int resets = 0, inserted = 0, removed = 0, layouts = 0, changed = 0;
    void watch(const QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { ++inserted; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++changed; });
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    state::AppState::Dependencies deps = quietDependencies(dir.path().toStdString(), dir.filePath(QStringLiteral("settings.ini")));
    state::AppState model(std::move(deps));

    monitor::ProcessMonitor::Options options;
    options.currentUid = uid;
    options.demo = false;
    options.home = deps.home;
    options.read = [] { return monitor::ProcessMonitor::Reading{}; };
    options.loadLaunchItems = [] { return monitor::LaunchItems{}; };
    options.runningApplications = [] { return std::vector<platform::RunningApplication>{}; };
    options.scheduler = std::make_shared<IdleRefresh>();
    monitor::ProcessMonitor processes(options);

    std::mt19937 random(7);
    processes.apply(table(0, random));

    views::ProcessesView screen(model, processes);
    screen.resize(1240, 800);
    screen.show();
    MenuBarView panel(model, processes, {});
    panel.setWindowFlags(Qt::Popup);
    panel.show();
    settle();
    // As a user would leave it: a few groups open, one selected, some marks.
    for (int g = 0; g < 10; ++g)
        screen.toggleExpanded(processes.groups()[static_cast<size_t>(g * 7)].id);
    screen.setFocused(views::ProcessesView::groupTag(processes.groups()[3].id));
    std::set<monitor::ProcessKey> marked;
    for (int g = 0; g < 20; ++g)
        marked.insert(processes.groups()[static_cast<size_t>(g)].processes.front().key());
    screen.setMarked(marked);
    screen.redrawNow();
    settle();

    Counts list, heaviest;
    list.watch(screen.listModel());
    heaviest.watch(panel.heaviestModel());

    std::vector<double> applyTimes, viewTimes, totalTimes, cpuTimes;
    for (int round = 1; round <= rounds; ++round) {
        std::vector<ProcInfo> snapshot = table(round, random); // the background thread's part
        const double cpuStart = threadMilliseconds();
        const auto start = Clock::now();
        processes.apply(std::move(snapshot));
        const auto applied = Clock::now();
        settle(); // the screen's queued redraw, delayed layouts, painting
        const auto end = Clock::now();
        cpuTimes.push_back(threadMilliseconds() - cpuStart);
        applyTimes.push_back(std::chrono::duration<double, std::milli>(applied - start).count());
        viewTimes.push_back(std::chrono::duration<double, std::milli>(end - applied).count());
        totalTimes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }

    std::printf("processes view + panel, %d groups / %d processes, %d refreshes (main thread, ms)\n", groupCount,
                groupCount * perGroup, rounds);
    auto line = [](const char* what, const std::vector<double>& times) {
        std::printf("  %-26s min %6.2f   median %6.2f   p90 %6.2f   max %6.2f\n", what, percentile(times, 0.0),
                    percentile(times, 0.5), percentile(times, 0.9), percentile(times, 1.0));
    };
    line("monitor apply (grouping)", applyTimes);
    line("views update and paint", viewTimes);
    line("whole refresh (< 16)", totalTimes);
    line("whole refresh, CPU time", cpuTimes);
    std::printf("  list model per refresh:  resets %.1f, inserts %.1f, removals %.1f, layout changes %.1f, dataChanged %.1f\n",
                double(list.resets) / rounds, double(list.inserted) / rounds, double(list.removed) / rounds,
                double(list.layouts) / rounds, double(list.changed) / rounds);
    std::printf("  panel model per refresh: resets %.1f, inserts %.1f, removals %.1f, layout changes %.1f, dataChanged %.1f\n",
                double(heaviest.resets) / rounds, double(heaviest.inserted) / rounds, double(heaviest.removed) / rounds,
                double(heaviest.layouts) / rounds, double(heaviest.changed) / rounds);
    std::printf("  rows listed: %d groups; marks kept: %zu; focused: %s\n", screen.listModel()->rowCount(),
                screen.marked().size(), screen.focused() ? qPrintable(*screen.focused()) : "none");
    const bool ok = list.resets == 0 && heaviest.resets == 0
        && std::min(percentile(totalTimes, 0.5), percentile(cpuTimes, 0.5)) < 16.0;
    std::printf("%s\n", ok ? "OK" : "SLOW OR RESET");
    return ok ? 0 : 1;
}
