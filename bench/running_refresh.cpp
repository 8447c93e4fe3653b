// What the running program's refreshes cost on this machine's real process
// list: the whole application (its own monitor, the main window on the
// processes screen, the status strip) runs as it does for a user, and
// 1. the main thread's CPU time per refresh — everything it did from one
//    refresh's result to the next, the apply, the views' update, layout and
//    painting, and the ring's animation — median and p90 over 30 refreshes
//    (target under 8 ms);
// 2. the program's own CPU over 60 s with the processes screen open, with its
//    ps runs (children) counted apart (target under 1% of one core).
// Times are CPU times: on a machine busy with other work they still count
// only this program's work, though a busy machine makes every step slower.
#include "Tarnwick/MainView.h"
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/views/Route.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <vector>

using namespace tarnwick;

namespace {

// Overridable from the command line (refreshes, idle seconds) for profiling.
int refreshes = 30;
int idleSeconds = 60;

double threadMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double usageMilliseconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The application, timing the main thread's painting (the windows' update
// requests: paint events, then the flush to the screen).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    double paintingMilliseconds = 0;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        const double start = threadMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        paintingMilliseconds += threadMilliseconds() - start;
        --depth_;
        return handled;
    }

private:
    int depth_ = 0;
};

double loadAverage()
{
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's own settings stay untouched.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TimedApplication app(argc, argv);
    if (argc > 1)
        refreshes = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        idleSeconds = std::max(1, std::atoi(argv[2]));

    TarnwickApp::Options options;
    options.launchArguments = std::vector<std::string>{"tarnwick"};
    options.trayAvailable = false;
    const QString settingsFile = config.filePath(QStringLiteral("settings.ini"));
    options.settings = [settingsFile] { return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat); };
    TarnwickApp tarnwick(options);
    MainView* window = tarnwick.mainWindow();
    if (!window) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    window->resize(1240, 800);
    window->setRoute(views::Route::memory());
    monitor::ProcessMonitor& monitor = tarnwick.processes();

    // 1. Main-thread time per refresh, measured from one refresh's result to the next.
    // A local loop: quitting the application would close its windows.
    QEventLoop loop;
    std::vector<double> perRefresh, painting;
    double last = -1, lastPainting = 0;
    int done = 0;
    const auto counting = QObject::connect(&monitor, &monitor::ProcessMonitor::refreshingChanged, &app, [&] {
        if (monitor.isRefreshing())
            return;
        const double now = threadMilliseconds();
        if (last >= 0) {
            perRefresh.push_back(now - last);
            painting.push_back(app.paintingMilliseconds - lastPainting);
        }
        last = now;
        lastPainting = app.paintingMilliseconds;
        if (++done > refreshes)
            loop.quit();
    });
    const double load = loadAverage();
    loop.exec();
    QObject::disconnect(counting);
    const size_t processes = monitor.byPID().size();
    const size_t groups = monitor.groups().size();

    // 2. The whole program's CPU with the screen open and nothing else to do.
    QElapsedTimer wall;
    const double selfStart = usageMilliseconds(RUSAGE_SELF);
    const double childrenStart = usageMilliseconds(RUSAGE_CHILDREN);
    const double mainStart = threadMilliseconds();
    wall.start();
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double self = usageMilliseconds(RUSAGE_SELF) - selfStart;
    const double children = usageMilliseconds(RUSAGE_CHILDREN) - childrenStart;
    const double mainThread = threadMilliseconds() - mainStart;

    std::printf("running program, processes screen open: %zu processes in %zu groups; load average %.1f on %ld cores\n",
                processes, groups, load, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  main thread per refresh (CPU ms, %d refreshes): median %.2f  p90 %.2f  max %.2f  (target < 8)\n",
                refreshes, percentile(perRefresh, 0.5), percentile(perRefresh, 0.9), percentile(perRefresh, 1.0));
    std::printf("    of which painting: median %.2f  p90 %.2f\n", percentile(painting, 0.5), percentile(painting, 0.9));
    std::printf("  idle over %.0f s: program %.2f%% of a core (main thread %.2f%%, refresh thread and others %.2f%%)"
                "  (target < 1%%); its ps runs %.2f%%\n",
                seconds, self / seconds / 10, mainThread / seconds / 10, (self - mainThread) / seconds / 10,
                children / seconds / 10);
    return 0;
}
