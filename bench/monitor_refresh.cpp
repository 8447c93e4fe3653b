// Prints what one process refresh costs (snapshot + apply): on this machine's
// real process table, and on 5,000 synthetic processes read from a generated
// proc tree. apply should stay under 10 ms at 5,000 processes.
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/monitor/ProcessSnapshot.h"
#include "Tarnwick/platform/Processes.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarnwick::monitor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 20;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of `rounds` timings of `work`.
template <typename Work>
double median(Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A proc tree of `count` processes spread over 60 applications, 40 command
// names and a few services, and the ps output that lists them.
std::string makeSyntheticTable(const std::filesystem::path& root, int count)
{
    std::string ps;
    for (int i = 0; i < count; ++i) {
        const int pid = 1000 + i;
        const auto folder = root / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::string exe;
        if (i % 3 == 0)
            exe = "/Applications/App" + std::to_string(i % 60) + ".app/Contents/MacOS/App" + std::to_string(i % 60);
        else if (i % 7 == 0)
            exe = "/usr/libexec/Svc" + std::to_string(i % 5) + ".xpc/Contents/MacOS/svc";
        else
            exe = "/usr/bin/tool" + std::to_string(i % 40);
        std::filesystem::create_symlink(exe, folder / "exe");
        std::ofstream(folder / "stat") << pid << " (x) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " << 100 + i
                                       << " 0 0\n";
        std::ofstream(folder / "status") << "Name:\tx\nRssAnon:\t" << (i * 37 % 90000) << " kB\nVmSwap:\t0 kB\n";
        ps += std::to_string(pid) + " 1 501 " + std::to_string(i * 13 % 500000) + " 0.5 01:02:03 x\n";
    }
    return ps;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProcessMonitor::Options options;
    options.demo = false;
    options.loadLaunchItems = [] { return LaunchItems{}; };

    // This machine.
    {
        ProcessMonitor monitor(options);
        const uint32_t uid = monitor.currentUid();
        std::vector<ProcInfo> snapshot;
        const double memory = median([] { (void)MemStats::current(); });
        const double take = median([&] { snapshot = ProcessSnapshot::take(uid); });
        const double apply = median([&] { monitor.apply(snapshot); });
        std::printf("machine: %zu processes: memory figures %.3f ms, snapshot %.2f ms, apply %.3f ms, refresh %.2f ms\n",
                    snapshot.size(), memory, take, apply, memory + take + apply);
    }

    // 5,000 synthetic processes.
    constexpr int synthetic = 5000;
    char pattern[] = "/tmp/tarnwick-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root(made);
    const std::string ps = makeSyntheticTable(root, synthetic);
    const tarnwick::platform::Processes table(root.string());
    ProcessMonitor monitor(options);
    std::vector<ProcInfo> snapshot;
    const double parse = median([&] { snapshot = ProcessSnapshot::fromPsOutput(ps, table, 501); });
    // Each round applies a table in which every figure moved, as on a busy machine.
    int round = 0;
    const double apply = median([&] {
        auto changed = snapshot;
        for (auto& p : changed)
            p.cpu = ++round;
        monitor.apply(std::move(changed));
    });
    std::printf("synthetic: %zu processes in %zu groups: parse and read %.2f ms, apply %.3f ms (target < 10 ms)\n",
                snapshot.size(), monitor.groups().size(), parse, apply);
    std::filesystem::remove_all(root);
    return apply < 10.0 ? 0 : 2;
}
