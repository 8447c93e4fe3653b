// What the running program's refreshes cost on this machine's real process
// list: the whole application (its own monitor, the main window on the
// processes screen, the status strip) runs as it does for a user, and
// 1. the main thread's CPU time per refresh — everything it did from one
//    refresh's result to the next, the apply, the views' update, layout and
//    painting, and the ring's animation — median and p90 over 20 refreshes
//    (target: median under 6 ms, p90 under 10 ms);
// 2. the program's own CPU over 60 s with the processes screen open, with its
//    ps runs (children) counted apart (target under 1% of one core).
// Both are taken twice in the same run, side by side: with the keeper
// program, then with the keeper of the ps runs forked from the program (as
// before there was a keeper program). The keeper program goes first: a fork
// leaves pages copy-on-write until each is written again, which would
// burden the refreshes that follow it for a while.
// A fixture adds 500 processes in 500 groups (copies of sleep under as many
// names) for the length of the run, and ends them after; the third argument
// changes the number (0: the machine's list alone).
// Times are CPU times: on a machine busy with other work they still count
// only this program's work, though a busy machine makes every step slower.
#include "Tarnwick/MainView.h"
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/engine/ShellKeeper.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/views/Route.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarnwick;

namespace {

// Overridable from the command line (refreshes and idle seconds of each way,
// extra processes) for profiling.
int refreshes = 20;
int idleSeconds = 60;
int extraProcesses = 500;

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

// Processes of as many names as there are of them, so each is a group of its
// own: hard links to one copy of sleep, started by a child of their own (so
// none is a child of the program) and ended with it.
class ExtraProcesses {
public:
    ExtraProcesses(int count, const QString& folder)
    {
        if (count <= 0)
            return;
        const std::string first = (folder + QStringLiteral("/extra-0")).toStdString();
        if (!QFile::copy(QStringLiteral("/bin/sleep"), QString::fromStdString(first)))
            return;
        std::vector<std::string> programs{first};
        for (int i = 1; i < count; ++i) {
            programs.push_back((folder + QStringLiteral("/extra-%1").arg(i)).toStdString());
            if (::link(first.c_str(), programs.back().c_str()) != 0)
                return;
        }
        leader_ = ::fork();
        if (leader_ == 0) {
            ::setpgid(0, 0);
            for (const std::string& program : programs)
                if (::fork() == 0) {
                    ::execl(program.c_str(), program.c_str(), "100000", static_cast<char*>(nullptr));
                    ::_exit(127);
                }
            for (;;)
                ::pause();
        }
        if (leader_ > 0)
            ::setpgid(leader_, leader_);
        ::usleep(500'000); // all of them running before the first refresh
    }
    ~ExtraProcesses()
    {
        if (leader_ <= 0)
            return;
        ::kill(-leader_, SIGKILL);
        ::waitpid(leader_, nullptr, 0);
    }

private:
    pid_t leader_ = -1;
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
    if (argc > 3)
        extraProcesses = std::max(0, std::atoi(argv[3]));
    QTemporaryDir programs;
    const ExtraProcesses extra(extraProcesses, programs.path());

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

    // The two ways of starting the keeper: the keeper program first.
    struct Way {
        const char* name;
        std::string keeper;
        std::vector<double> perRefresh, painting;
        double seconds = 0, self = 0, children = 0, mainThread = 0;
    };
    const std::string keeperProgram = engine::Shell::keeperProgram();
    if (keeperProgram.empty()) {
        std::fprintf(stderr, "no keeper program\n");
        return 1;
    }
    Way ways[2] = {{"keeper program (after)", keeperProgram}, {"keeper forked (before)", std::string()}};
    const double loadBefore = loadAverage();
    size_t processes = 0, groups = 0;
    for (Way& w : ways) {
        engine::Shell::setKeeperProgram(w.keeper);
        // 1. Main-thread time per refresh, measured from one refresh's result to the next;
        // the first, which may have read the other way, left out.
        // A local loop: quitting the application would close its windows.
        QEventLoop loop;
        double last = -1, lastPainting = 0;
        int done = 0;
        const auto counting = QObject::connect(&monitor, &monitor::ProcessMonitor::refreshingChanged, &app, [&] {
            if (monitor.isRefreshing())
                return;
            const double now = threadMilliseconds();
            if (last >= 0 && done > 1) {
                w.perRefresh.push_back(now - last);
                w.painting.push_back(app.paintingMilliseconds - lastPainting);
            }
            last = now;
            lastPainting = app.paintingMilliseconds;
            if (++done > refreshes + 1)
                loop.quit();
        });
        loop.exec();
        QObject::disconnect(counting);
        processes = monitor.byPID().size();
        groups = monitor.groups().size();

        // 2. The whole program's CPU with the screen open and nothing else to do.
        QElapsedTimer wall;
        const double selfStart = usageMilliseconds(RUSAGE_SELF);
        const double childrenStart = usageMilliseconds(RUSAGE_CHILDREN);
        const double mainStart = threadMilliseconds();
        wall.start();
        QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        w.seconds = double(wall.nsecsElapsed()) / 1e9;
        w.self = usageMilliseconds(RUSAGE_SELF) - selfStart;
        w.children = usageMilliseconds(RUSAGE_CHILDREN) - childrenStart;
        w.mainThread = threadMilliseconds() - mainStart;
    }
    engine::Shell::setKeeperProgram(keeperProgram);

    std::printf("running program, processes screen open: %zu processes in %zu groups (%d of them extra);"
                " load average %.1f before, %.1f after, on %ld cores\n",
                processes, groups, extraProcesses, loadBefore, loadAverage(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  main thread per refresh, CPU ms over %d refreshes each (target median < 6, p90 < 10);\n"
                "  idle over %d s each, %% of a core (target < 1%%), its ps runs apart:\n",
                refreshes, idleSeconds);
    for (const Way& w : ways) {
        const double percentOf = w.seconds * 10;
        std::printf("    %-24s median %6.2f  p90 %6.2f  max %6.2f  painting median %5.2f p90 %5.2f |"
                    " idle %.2f%% (main thread %.2f%%, others %.2f%%), ps runs %.2f%%\n",
                    w.name, percentile(w.perRefresh, 0.5), percentile(w.perRefresh, 0.9),
                    percentile(w.perRefresh, 1.0), percentile(w.painting, 0.5), percentile(w.painting, 0.9),
                    w.self / percentOf, w.mainThread / percentOf, (w.self - w.mainThread) / percentOf,
                    w.children / percentOf);
    }
    return 0;
}
