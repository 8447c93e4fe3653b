#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/DiskStatus.h"
#include "Tarnwick/platform/Clock.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/state/BackgroundTasks.h"
#include "Tarnwick/state/CleanRun.h"
#include "Tarnwick/state/DiskScannerRun.h"
#include "Tarnwick/state/LastCopies.h"
#include "Tarnwick/state/Scheduler.h"
#include "Tarnwick/state/Selection.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace tarnwick::state {

// What the tick needs of the memory monitor.
struct MemoryReading {
    int32_t pressure = 1; // 1 normal, 2 elevated, 4 critical
    uint64_t swapUsed = 0;
};

// Everything the application model reads from outside. Every member left
// empty takes the platform's own; tests set what they need.
struct AppStateDependencies {
    std::string home;                                      // platform::homeDirectory()
    std::string trashFolder;                               // platform::trashFolder()
    // This user's Trash folders on other file systems, asked afresh at each
    // scan and clean: platform::otherTrashFolders(); none when `trashFolder`
    // is injected and this isn't.
    std::function<std::vector<std::string>()> otherTrashFolders;
    std::optional<std::vector<std::string>> launchArguments; // platform::launchArguments(), program name first
    std::optional<bool> demo;                              // Demo::enabled(launchArguments)
    std::optional<bool> installedBundle;                   // platform::runningFromInstalledBundle()
    std::function<engine::DiskStatus()> readDisk;          // DiskStatus::current; any thread
    const platform::Clock* clock = nullptr;                // platform::systemClock(); must outlive the model
    std::unique_ptr<Scheduler> scheduler;                  // makeEventLoopScheduler()
    std::unique_ptr<platform::Notifier> notifier;          // platform::makeDesktopNotifier()
    std::function<std::unique_ptr<QSettings>()> settings;  // a default-constructed QSettings
    ScanFn scan;                                           // a DiskScanner run on `home` and `trashFolder`
    std::optional<CleanOperations> cleanOperations;        // CleanOperations::system(trashFolder), readDisk
    std::function<int64_t(const std::string&)> measure;    // FileInfo::allocatedSize; any thread
    ExistsFn exists;                                       // existsOnDisk
    std::function<Items()> demoItems;                      // Demo::items
    BackgroundTasks::Spawn spawnThread;                    // std::thread; throws when none can be had
    std::function<void()> startMonitor;                    // starts the process monitor
    std::function<MemoryReading()> memory;                 // the monitor's latest memory figures
};

// The one application model. Created once on the main thread; lives until the
// application quits. Every property is read and written on the main thread
// only; scans, clean runs and the Trash measurement run on background threads
// that hand their results back to the main thread in the order produced.
//
// Announcing: each observed property has a …Changed signal, emitted after the
// new value is stored. Assigning a whole value equal to the old one is silent,
// except `disk`, which announces every write. Changes in place (one category's
// list replaced, one category marked scanned, ids added to or removed from the
// selection) always announce; a batch of selection changes announces once.
//
// Going away while a scan or clean runs cancels the scan and lets the clean
// finish the item it is on; the destructor waits for both, so no thread
// outlives the model, and results they hand back afterwards are dropped.
class AppState : public QObject {
    Q_OBJECT
public:
    // The per-scan stop request: set on the main thread, read by the scan's thread.
    struct CancelFlag {
        std::atomic<bool> cancelled {false};
    };

    using MemoryReading = state::MemoryReading;
    using ScanFn = state::ScanFn;
    using Dependencies = AppStateDependencies;

    // Runs the start-up sequence: disk read, monitor started, demo data,
    // the ten-second tick scheduled, permission asked, one tick, "--scan".
    explicit AppState(QObject* parent = nullptr);
    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // Observed properties.
    const Items& items() const { return items_; }
    const Selection& selection() const { return selection_; }
    bool scanning() const { return scanning_; }
    const std::string& scanStatus() const { return scanStatus_; }
    const std::set<engine::DiskCategory>& scannedCategories() const { return scannedCategories_; }
    const std::optional<engine::TimePoint>& lastScan() const { return lastScan_; }
    const engine::DiskStatus& disk() const { return disk_; }
    bool cleaning() const { return cleaning_; }
    const std::optional<std::string>& toast() const { return toast_; }

    // What the scan that made the list of `category` saw at the paths of its
    // items (and of the kept copies of duplicate sets): a clean acts on an
    // item's path only while it names that file, unchanged. Each list keeps
    // its own: a list published later never changes what an earlier one's
    // items are checked against.
    const platform::FileIdentities& identities(engine::DiskCategory category) const;

    // The current scan's stop request; the Stop control sets `cancelled`.
    const std::shared_ptr<CancelFlag>& cancelFlag() const { return cancelFlag_; }

    // Whole-value writes, announced when the value differs.
    void setItems(Items items);
    // The lists as a scan found them, with what it recorded at their paths:
    // each list given keeps what was recorded at the paths of its items.
    void setItems(Items items, const platform::FileIdentities& identities);
    void setSelection(Selection selection);
    void setToast(std::optional<std::string> toast);
    // Adds ids to the selection (selecting a whole category); announces once
    // when `ids` is not empty.
    void select(const std::vector<std::string>& ids);

    // Scanning: starts one scan unless one runs. Before it walks, it finishes
    // the removals that a clean deleting at once left unfinished when its run
    // ended (the program killed); the next clean's summary says so.
    void scan();
    // Cleaning: removes `items` (moving them to the Trash, or at once when
    // `permanently`), sparing the last copy of every duplicate set. Takes the
    // items over: a caller done with its list moves it in.
    void clean(std::vector<engine::CleanItem> items, bool permanently);

    // Selection and totals.
    void toggle(const std::string& id);
    void selectSafe(std::optional<engine::DiskCategory> category = std::nullopt);
    void deselect(engine::DiskCategory category);
    std::map<std::string, engine::CleanItem> allItems() const;
    int64_t total(engine::DiskCategory category) const;
    int64_t reclaimableTotal() const;
    int64_t safeTotal() const;
    std::vector<engine::CleanItem> selectedItems() const;

    // The ten-second refresh of the disk figures and the alerts.
    void tick();

    // The two settings, read anew at each call.
    int64_t largeFileMinMB() const;
    bool alertsEnabled() const;

Q_SIGNALS:
    void itemsChanged();
    void selectionChanged();
    void scanningChanged();
    void scanStatusChanged();
    void scannedCategoriesChanged();
    void lastScanChanged();
    void diskChanged();
    void cleaningChanged();
    void toastChanged();
    // The user clicked a notification the tick posted: its key ("disk-warning",
    // "disk-critical" or "mem-critical") and the activation token the desktop
    // passed with the click (empty where it passed none).
    void notificationClicked(const QString& key, const QString& activationToken);

private:
    void setScanning(bool scanning);
    void setScanStatus(std::string status);
    void setScannedCategories(std::set<engine::DiskCategory> categories);
    void setLastScan(std::optional<engine::TimePoint> when);
    void setDisk(engine::DiskStatus disk);
    void setCleaning(bool cleaning);
    void replaceCategory(engine::DiskCategory category, std::vector<engine::CleanItem> list);

    void notify(const std::string& key, double everySeconds, const std::string& title, const std::string& body);
    void applyPublication(uint64_t generation, engine::DiskCategory category, std::vector<engine::CleanItem> list,
                          platform::FileIdentities identities);
    void completeScan(uint64_t generation);
    void completeClean(const CleanOutcome& outcome);
    void reconcile(const std::vector<std::string>& removedIDs, const std::vector<std::string>& removedPaths);
    void refreshDiskSoon(size_t step = 0);
    void refreshTrashItem();
    engine::DiskStatus readDisk() const;

    Dependencies deps_;
    bool demo_ = false;
    bool installedBundle_ = false;

    Items items_;
    ListIdentities identities_; // by list: what the scan that made it recorded
    Selection selection_;
    bool scanning_ = false;
    std::string scanStatus_;
    std::set<engine::DiskCategory> scannedCategories_;
    std::optional<engine::TimePoint> lastScan_;
    engine::DiskStatus disk_;
    bool cleaning_ = false;
    std::optional<std::string> toast_;
    std::map<std::string, std::chrono::nanoseconds> lastNotified_; // on the boot clock
    std::shared_ptr<CancelFlag> cancelFlag_ = std::make_shared<CancelFlag>();

    // Results of the running scan are dropped once another generation started.
    uint64_t scanGeneration_ = 0;
    // What clean runs removed while the running scan was under way: its later
    // lists must not bring it back.
    RemovedIDs removedDuringScanIDs_;
    std::vector<std::string> removedDuringScanPaths_;
    // What the last scans finished of removals an earlier clean left
    // unfinished, for the next clean's summary.
    int64_t finishedCount_ = 0;
    int64_t finishedBytes_ = 0;
    std::vector<std::string> finishedFailures_;

    std::atomic<bool> quitting_ {false}; // tells a clean run to stop after its current item
    BackgroundTasks tasks_;              // declared last: joined first when the model goes
};

} // namespace tarnwick::state
