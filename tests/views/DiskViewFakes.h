#pragma once
// A model wired to fakes for the disk views: clean runs that only record what
// they were asked, a file manager that records reveals, a confirmation that
// answers as the test says, and a process monitor fed by hand.
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/ViewParts.h"
#include "state/StateFakes.h"

#include <QAbstractButton>
#include <gtest/gtest.h>
#include <QLabel>

#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarnwick::test {

using engine::Safety;

// What Fmt::bytes shows for `n`.
inline QString bytes(int64_t n)
{
    return views::bytesText(n);
}

class FakeFileManager : public platform::FileManager {
public:
    void reveal(const std::string& path) override { revealed.push_back(path); }
    std::vector<std::string> revealed;
};

// Answers every confirmation with `answer` (a button index, or nothing for a
// dismissal) and keeps what was asked.
struct FakeConfirm {
    std::optional<size_t> answer;
    std::vector<views::ConfirmRequest> asked;

    views::Confirm make()
    {
        return [this](QWidget*, const views::ConfirmRequest& request) {
            asked.push_back(request);
            return answer;
        };
    }
    // The index of the button titled `text`, so tests answer by name.
    std::optional<size_t> indexOf(const views::ConfirmRequest& request, const QString& text) const
    {
        for (size_t i = 0; i < request.buttons.size(); ++i)
            if (request.buttons[i].text == text)
                return i;
        return std::nullopt;
    }
};

class NullRefreshScheduler : public monitor::RefreshScheduler {
public:
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds, std::function<void()>) override {}
};

// A process monitor with the demo's memory figures and groups, started.
inline std::unique_ptr<monitor::ProcessMonitor> demoProcessMonitor()
{
    monitor::ProcessMonitor::Options options;
    options.demo = true;
    options.scheduler = std::make_shared<NullRefreshScheduler>();
    auto monitor = std::make_unique<monitor::ProcessMonitor>(options);
    monitor->start();
    return monitor;
}

// The model with clean runs that only record: "trash <path>" for a move to
// the Trash, "remove <path>" for a removal at once, "empty" for emptying the
// Trash, "run <program> <args…>" for a command.
struct DiskViewHarness : Harness {
    std::mutex cleanMutex;
    std::vector<std::string> cleaned;
    std::unique_ptr<monitor::ProcessMonitor> processes;
    FakeFileManager fileManager;
    FakeConfirm confirm;

    explicit DiskViewHarness(std::vector<std::string> arguments = {"tarnwick"})
    {
        auto deps = dependencies(std::move(arguments));
        state::CleanOperations ops;
        ops.moveToTrash = [this](const std::string& path) {
            record("trash " + path);
            return platform::TrashMove {true, "/trash/" + path, {}};
        };
        ops.removeNow = [this](const std::string& path) {
            record("remove " + path);
            return std::string();
        };
        ops.run = [this](const std::string& program, const std::vector<std::string>& args, double) {
            std::string line = "run " + program;
            for (const std::string& a : args)
                line += " " + a;
            record(line);
            return engine::Shell::Result {};
        };
        ops.emptyTrash = [this] {
            record("empty");
            return platform::TrashEmptying {};
        };
        ops.readDisk = [this] { return disk.read(); };
        deps.cleanOperations = ops;
        deps.scan = [this](const std::string&, const engine::DiskScanner::Options&, engine::DiskScanner::Progress progress,
                           engine::DiskScanner::Publish publishList, engine::DiskScanner::IsCancelled) {
            state::Items lists;
            std::string status;
            {
                std::lock_guard lock(cleanMutex);
                lists = scanLists;
                status = scanStatus;
            }
            if (!status.empty())
                progress(status);
            for (auto& [category, list] : lists)
                publishList(category, list);
            while (holdScan.load())
                std::this_thread::yield();
        };
        deps.exists = [](const std::string&) { return true; };
        deps.measure = [](const std::string&) { return int64_t {0}; };
        start(std::move(deps));

        monitor::ProcessMonitor::Options options;
        options.currentUid = 1000;
        options.demo = false;
        options.home = home();
        options.read = [] { return monitor::ProcessMonitor::Reading {}; };
        options.loadLaunchItems = [] { return monitor::LaunchItems {}; };
        options.runningApplications = [] { return std::vector<platform::RunningApplication> {}; };
        options.terminateApplication = [](int32_t, bool) { return false; };
        options.sendSignal = [](const monitor::ProcInfo&, int) { return platform::SignalOutcome::refused; };
        options.scheduler = std::make_shared<NullRefreshScheduler>();
        processes = std::make_unique<monitor::ProcessMonitor>(options);
    }

    ~DiskViewHarness()
    {
        holdScan = false;
        holdClean = false;
        processes.reset();
        app.reset(); // waits for a clean run still going
    }

    state::AppState& state() { return *app; }

    void record(const std::string& line)
    {
        while (holdClean.load())
            std::this_thread::yield();
        std::lock_guard lock(cleanMutex);
        cleaned.push_back(line);
    }

    // Waits for the clean run asked for to finish and returns what it did.
    std::vector<std::string> cleanedAfterRun()
    {
        EXPECT_TRUE(waitFor([this] { return !app->cleaning(); }));
        std::lock_guard lock(cleanMutex);
        return cleaned;
    }

    // Runs a scan that publishes `items` (each category present is marked
    // scanned) and waits for it to finish. The scan empties the selection.
    void publish(const state::Items& items)
    {
        startScan(items);
        EXPECT_TRUE(waitFor([this] { return !app->scanning(); }));
    }

    // Starts a scan that posts `status`, publishes `items` and then waits
    // until `finishScan`; returns once the lists are on the model.
    void startScan(const state::Items& items, const std::string& status = {}, bool hold = false)
    {
        {
            std::lock_guard lock(cleanMutex);
            scanLists = items;
            scanStatus = status;
        }
        holdScan = hold;
        app->scan();
        EXPECT_TRUE(waitFor([&] {
            return app->scannedCategories().size() == items.size() && app->scanStatus() == status;
        }));
    }
    void finishScan()
    {
        holdScan = false;
        EXPECT_TRUE(waitFor([this] { return !app->scanning(); }));
    }

    state::Items scanLists;
    std::string scanStatus;
    std::atomic<bool> holdScan {false};
    std::atomic<bool> holdClean {false}; // a clean run waits at its first item while set
};

inline CleanItem simulatorRuntime(const std::string& name, int64_t size)
{
    CleanItem item;
    item.id = "runtime:" + name;
    item.name = name;
    item.category = DiskCategory::rebuildable;
    item.size = size;
    item.kind = "Simulator Runtime";
    item.whatItIs = "A simulator runtime.";
    item.lossIfDeleted = "Download it again to use it.";
    item.action = CleanAction::simctlDeleteRuntime(name);
    item.icon = "iphone";
    return item;
}

inline CleanItem trashItem(int64_t size)
{
    CleanItem item;
    item.id = "trash";
    item.name = "Trash";
    item.url = "/home/someone/.local/share/Trash";
    item.category = DiskCategory::rebuildable;
    item.size = size;
    item.kind = "Trash";
    item.lossIfDeleted = "Everything in the Trash is gone for good.";
    item.action = CleanAction::emptyTrash();
    item.icon = "trash";
    return item;
}

template <typename T = QWidget>
T* child(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace tarnwick::test
