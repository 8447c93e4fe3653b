#pragma once
// Fakes for driving the application model without waiting and without
// touching the real home folder, settings or desktop.
#include "Tarnwick/platform/Clock.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/state/AppState.h"
#include "support/Fixture.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <mutex>

namespace tarnwick::test {

using engine::CleanAction;
using engine::CleanItem;
using engine::DiskCategory;
using engine::DiskStatus;

// Time set by hand; the boot clock and the wall clock move together.
class FakeClock : public platform::Clock {
public:
    std::chrono::nanoseconds sinceBoot() const override { return boot; }
    std::chrono::system_clock::time_point now() const override
    {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(boot);
    }
    std::chrono::nanoseconds boot {std::chrono::seconds(1000)};
};

// Runs timers when the test moves time forward; moves the clock along.
class FakeScheduler : public state::Scheduler {
public:
    explicit FakeScheduler(FakeClock* clock = nullptr) : clock_(clock) {}

    void every(double seconds, std::function<void()> fn) override
    {
        repeating.push_back(seconds);
        add(seconds, seconds, std::move(fn));
    }
    void after(double seconds, std::function<void()> fn) override
    {
        delays.push_back(seconds);
        add(seconds, 0, std::move(fn));
    }

    // Moves time forward by `seconds`, running every timer due on the way in
    // the order they fall due.
    void advance(double seconds)
    {
        const double target = now + seconds;
        for (;;) {
            auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == entries_.end() || next->due > target + 1e-9)
                break;
            Entry entry = *next;
            entries_.erase(next);
            setNow(entry.due);
            if (entry.period > 0)
                add(entry.period, entry.period, entry.fn, entry.due);
            entry.fn();
        }
        setNow(target);
    }

    double now = 0;
    std::vector<double> repeating; // intervals asked for
    std::vector<double> delays;    // one-shot waits asked for

private:
    struct Entry {
        double due;
        double period;
        std::function<void()> fn;
        uint64_t order;
    };
    void add(double seconds, double period, std::function<void()> fn, std::optional<double> from = {})
    {
        entries_.push_back({from.value_or(now) + seconds, period, std::move(fn), order_++});
    }
    void setNow(double t)
    {
        if (clock_)
            clock_->boot += std::chrono::nanoseconds(std::llround((t - now) * 1e9));
        now = t;
    }

    FakeClock* clock_;
    std::vector<Entry> entries_;
    uint64_t order_ = 0;
};

// Records what would have been posted.
struct Posted {
    std::string key, title, body;
    bool operator==(const Posted&) const = default;
};
class FakeNotifier : public platform::Notifier {
public:
    explicit FakeNotifier(std::vector<std::string>* log) : log_(log) {}
    void requestPermission() override { log_->push_back("permission"); }
    void post(const std::string& key, const std::string& title, const std::string& body) override
    {
        log_->push_back("post " + key);
        posted.push_back({key, title, body});
    }
    // The user clicks the notification `key`, as the desktop reports it.
    void click(const std::string& key, const std::string& activationToken = {}) { activated(key, activationToken); }
    std::vector<Posted> posted;

private:
    std::vector<std::string>* log_;
};

// A disk whose figures the test sets; counts its reads. Any thread.
struct FakeDisk {
    std::atomic<int64_t> total {1'000'000'000'000};
    std::atomic<int64_t> available {500'000'000'000};
    std::atomic<int> reads {0};
    DiskStatus read()
    {
        ++reads;
        return DiskStatus {total.load(), available.load(), available.load()};
    }
};

// A model wired to fakes, with settings in a private file.
struct Harness {
    TempDir tmp;
    FakeClock clock;
    FakeScheduler* scheduler = nullptr; // owned by the model
    FakeNotifier* notifier = nullptr;   // owned by the model
    FakeDisk disk;
    std::vector<std::string> log;
    std::mutex logMutex;
    std::string settingsPath = tmp / "settings.ini";
    state::MemoryReading memory;
    std::unique_ptr<state::AppState> app;

    std::string home() const { return tmp / "home"; }
    std::string trash() const { return tmp / "home/.local/share/Trash"; }

    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(QString::fromStdString(settingsPath), QSettings::IniFormat);
    }

    // Dependencies that touch nothing real; tests adjust them before start().
    state::AppStateDependencies dependencies(std::vector<std::string> arguments = {"tarnwick"})
    {
        state::AppStateDependencies deps;
        deps.home = home();
        deps.trashFolder = trash();
        deps.launchArguments = std::move(arguments);
        deps.installedBundle = true;
        deps.readDisk = [this] { // also called on a clean's thread
            std::lock_guard lock(logMutex);
            log.push_back("disk");
            return disk.read();
        };
        deps.clock = &clock;
        auto sched = std::make_unique<FakeScheduler>(&clock);
        scheduler = sched.get();
        deps.scheduler = std::move(sched);
        auto note = std::make_unique<FakeNotifier>(&log);
        notifier = note.get();
        deps.notifier = std::move(note);
        deps.settings = [path = settingsPath] {
            return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
        };
        deps.scan = [this](auto&&...) {
            std::lock_guard lock(logMutex);
            log.push_back("scan");
        };
        deps.demoItems = [this] {
            log.push_back("demo items");
            return state::Items {{DiskCategory::large, {}}};
        };
        deps.startMonitor = [this] { log.push_back("monitor"); };
        deps.memory = [this] { return memory; };
        return deps;
    }

    state::AppState& start(state::AppStateDependencies deps)
    {
        app = std::make_unique<state::AppState>(std::move(deps));
        return *app;
    }
};

inline CleanItem fileItem(const std::string& path, DiskCategory category, int64_t size,
                          engine::Safety safety = engine::Safety::safe)
{
    CleanItem item;
    item.id = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.url = path;
    item.category = category;
    item.size = size;
    item.kind = "File";
    item.safety = safety;
    item.action = CleanAction::trash(path);
    item.icon = "doc";
    return item;
}

// A copy of a duplicate set whose kept copy is `keeper`.
inline CleanItem copyItem(const std::string& path, const std::string& group, const std::string& keeper,
                          int64_t size = 30'000'000)
{
    CleanItem item = fileItem(path, DiskCategory::duplicates, size);
    item.groupID = group;
    item.keeperPath = keeper;
    item.whatItIs = "Byte-for-byte identical to " + keeper + ".";
    return item;
}

// A file of `bytes` allocated bytes with a unique first block; quick to make.
inline void writeAllocatedFile(const std::string& path, int64_t bytes)
{
    writeUniqueFile(path, 65536);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0);
    ::close(fd);
}

// What a scan would record at the paths of `items` and of their kept copies,
// as they are now.
inline platform::FileIdentities recordedNow(const std::vector<CleanItem>& items)
{
    platform::FileIdentities identities;
    for (const CleanItem& item : items)
        for (const auto& path : {item.url, item.keeperPath})
            if (path)
                if (const auto st = platform::statPath(*path))
                    identities[*path] = platform::identityOf(*st);
    return identities;
}
inline platform::FileIdentities recordedNow(const state::Items& items)
{
    platform::FileIdentities identities;
    for (const auto& [category, list] : items)
        identities.merge(recordedNow(list));
    return identities;
}

// What a scan would record now, by the list (category) of each item.
inline state::ListIdentities recordedByList(const std::vector<CleanItem>& items)
{
    state::ListIdentities lists;
    for (const CleanItem& item : items)
        lists[item.category].merge(recordedNow(std::vector<CleanItem> {item}));
    return lists;
}

inline std::vector<std::string> idsOf(const std::vector<CleanItem>& items)
{
    std::vector<std::string> ids;
    for (const CleanItem& item : items)
        ids.push_back(item.id);
    return ids;
}

// Runs the event loop until `done` holds (background threads hand back through it).
template <typename Fn>
bool waitFor(Fn done, int timeoutMs = 20000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace tarnwick::test
