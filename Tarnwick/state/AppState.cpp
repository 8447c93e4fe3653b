#include "Tarnwick/state/AppState.h"

#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/platform/Clock.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/platform/Trash.h"
#include "Tarnwick/state/DiskScannerRun.h"
#include "Tarnwick/state/Leftovers.h"
#include "Tarnwick/platform/UserSettings.h"
#include "Tarnwick/state/Settings.h"

#include <QMetaObject>
#include <QSettings>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <string_view>
#include <unordered_set>
#include <cerrno>
#include <cstring>

namespace tarnwick::state {

using engine::CleanItem;
using engine::DiskCategory;
using engine::DiskStatus;

namespace {

bool hasArgument(const std::vector<std::string>& arguments, const std::string& wanted)
{
    // The program name is not an argument.
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), wanted) != arguments.end();
}

} // namespace

AppState::AppState(QObject* parent)
    : AppState(Dependencies {}, parent)
{
}

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
    , tasks_(deps_.spawnThread)
{
    // Fill in the platform's own for everything not injected.
    if (deps_.home.empty())
        deps_.home = platform::homeDirectory();
    deps_.home = platform::withoutTrailingSlash(deps_.home);
    if (deps_.trashFolder.empty()) {
        deps_.trashFolder = platform::trashFolder();
        if (!deps_.otherTrashFolders)
            deps_.otherTrashFolders = [home = deps_.trashFolder] { return platform::otherTrashFolders(home); };
    }
    if (!deps_.otherTrashFolders)
        deps_.otherTrashFolders = [] { return std::vector<std::string> {}; };
    if (!deps_.launchArguments)
        deps_.launchArguments = platform::launchArguments();
    demo_ = deps_.demo.value_or(engine::Demo::enabled(*deps_.launchArguments));
    installedBundle_ = deps_.installedBundle ? *deps_.installedBundle : platform::runningFromInstalledBundle();
    if (!deps_.readDisk)
        deps_.readDisk = [] { return DiskStatus::current(); };
    if (!deps_.clock)
        deps_.clock = &platform::systemClock();
    if (!deps_.scheduler)
        deps_.scheduler = makeEventLoopScheduler();
    if (!deps_.notifier)
        deps_.notifier = platform::makeDesktopNotifier();
    deps_.notifier->onActivated([this](const std::string& key, const std::string& token) {
        Q_EMIT notificationClicked(QString::fromStdString(key), QString::fromStdString(token));
    });
    if (!deps_.settings)
        deps_.settings = [] { return platform::openUserSettings(); };
    if (!deps_.scan)
        deps_.scan = diskScannerRun(deps_.trashFolder, deps_.otherTrashFolders);
    if (!deps_.measure)
        deps_.measure = [](const std::string& path) { return engine::FileInfo::allocatedSize(path); };
    if (!deps_.cleanOperations) {
        deps_.cleanOperations = CleanOperations::system(deps_.trashFolder, deps_.otherTrashFolders);
        deps_.cleanOperations->readDisk = deps_.readDisk;
    }
    if (!deps_.cleanOperations->measure)
        deps_.cleanOperations->measure = deps_.measure;
    if (!deps_.exists)
        deps_.exists = existsOnDisk;
    if (!deps_.demoItems)
        deps_.demoItems = [clock = deps_.clock] { return engine::Demo::items([clock] { return clock->now(); }); };
    if (!deps_.memory)
        deps_.memory = [] { return MemoryReading {}; };

    // 1. Initial values: the disk figures are read once.
    disk_ = readDisk();
    // 2. The process monitor runs from now on.
    if (deps_.startMonitor)
        deps_.startMonitor();
    // 3. Demo mode starts with the sample lists, all scanned.
    if (demo_) {
        items_ = deps_.demoItems();
        scannedCategories_ = {engine::allDiskCategories.begin(), engine::allDiskCategories.end()};
        lastScan_ = deps_.clock->now();
    }
    // 4. The tick; the scheduler goes with the model, so does the timer.
    deps_.scheduler->every(10.0, [this] { tick(); });
    // 5. Notifications are only ever posted from an installed program.
    if (installedBundle_)
        deps_.notifier->requestPermission();
    // 6. One tick at once.
    tick();
    // 7. A scan when asked for at launch.
    if (hasArgument(*deps_.launchArguments, "--scan"))
        scan();
}

AppState::~AppState()
{
    // The clean's stop comes first: whoever sees the scan cancelled also sees it.
    quitting_.store(true);
    cancelFlag_->cancelled.store(true);
    tasks_.joinAll();
}

DiskStatus AppState::readDisk() const
{
    return deps_.readDisk();
}

// ---- writes and their announcements ----

void AppState::setItems(Items items)
{
    if (items == items_)
        return;
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

void AppState::setItems(Items items, const platform::FileIdentities& identities)
{
    for (const auto& [category, list] : items) {
        platform::FileIdentities& own = identities_[category];
        own.clear();
        for (const CleanItem& item : list)
            for (const auto* path : {&item.url, &item.keeperPath})
                if (*path)
                    if (const auto it = identities.find(**path); it != identities.end())
                        own.insert(*it);
    }
    setItems(std::move(items));
}

const platform::FileIdentities& AppState::identities(DiskCategory category) const
{
    static const platform::FileIdentities none;
    const auto it = identities_.find(category);
    return it == identities_.end() ? none : it->second;
}

void AppState::setSelection(Selection selection)
{
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    Q_EMIT selectionChanged();
}

void AppState::setToast(std::optional<std::string> toast)
{
    if (toast == toast_)
        return;
    toast_ = std::move(toast);
    Q_EMIT toastChanged();
}

void AppState::setScanning(bool scanning)
{
    if (scanning == scanning_)
        return;
    scanning_ = scanning;
    Q_EMIT scanningChanged();
}

void AppState::setScanStatus(std::string status)
{
    if (status == scanStatus_)
        return;
    scanStatus_ = std::move(status);
    Q_EMIT scanStatusChanged();
}

void AppState::setScannedCategories(std::set<DiskCategory> categories)
{
    if (categories == scannedCategories_)
        return;
    scannedCategories_ = std::move(categories);
    Q_EMIT scannedCategoriesChanged();
}

void AppState::setLastScan(std::optional<engine::TimePoint> when)
{
    if (when == lastScan_)
        return;
    lastScan_ = when;
    Q_EMIT lastScanChanged();
}

void AppState::setDisk(DiskStatus disk)
{
    disk_ = disk;
    Q_EMIT diskChanged(); // every write counts
}

void AppState::setCleaning(bool cleaning)
{
    if (cleaning == cleaning_)
        return;
    cleaning_ = cleaning;
    Q_EMIT cleaningChanged();
}

void AppState::replaceCategory(DiskCategory category, std::vector<CleanItem> list)
{
    items_[category] = std::move(list);
    Q_EMIT itemsChanged(); // in place: always announced
}

void AppState::select(const std::vector<std::string>& ids)
{
    if (ids.empty())
        return;
    selection_.insert(ids.begin(), ids.end());
    Q_EMIT selectionChanged();
}

// ---- selection and totals ----

void AppState::toggle(const std::string& id)
{
    if (!selection_.erase(id))
        selection_.insert(id);
    Q_EMIT selectionChanged();
}

void AppState::selectSafe(std::optional<DiskCategory> category)
{
    select(safeIds(items_, category));
}

void AppState::deselect(DiskCategory category)
{
    const auto& list = itemsOf(items_, category);
    if (list.empty())
        return;
    for (const CleanItem& item : list)
        selection_.erase(item.id);
    Q_EMIT selectionChanged();
}

std::map<std::string, CleanItem> AppState::allItems() const { return state::allItems(items_); }
int64_t AppState::total(DiskCategory category) const { return state::total(items_, category); }
int64_t AppState::reclaimableTotal() const { return state::reclaimableTotal(items_); }
int64_t AppState::safeTotal() const { return state::safeTotal(items_); }
std::vector<CleanItem> AppState::selectedItems() const { return state::selectedItems(items_, selection_); }

// ---- settings ----

int64_t AppState::largeFileMinMB() const
{
    return Settings::largeFileMinMB(*deps_.settings());
}

bool AppState::alertsEnabled() const
{
    return Settings::alertsEnabled(*deps_.settings());
}

// ---- the tick and its notifications ----

void AppState::tick()
{
    if (demo_) {
        // Demo mode reads no volume and posts nothing.
        setDisk(DiskStatus {494'000'000'000, 11'400'000'000, 9'800'000'000});
        return;
    }
    setDisk(readDisk());
    if (!alertsEnabled())
        return;
    const std::string available = engine::Fmt::bytes(disk_.available);
    switch (disk_.level()) {
    case engine::AlertLevel::warning:
        notify("disk-warning", 21'600, "Disk space is getting low", available + " available.");
        break;
    case engine::AlertLevel::critical:
        notify("disk-critical", 3'600, "Your disk is almost full",
               "Only " + available + " left. The system slows down and apps can fail to save. Open Tarnwick to free space.");
        break;
    case engine::AlertLevel::normal:
        break;
    }
    const MemoryReading memory = deps_.memory();
    // A machine without swap (or not using it) is short of memory without
    // swapping: "swapping heavily (Zero KB swap)" would be false.
    if (memory.pressure == 4)
        notify("mem-critical", 1'800, "Memory pressure is critical",
               memory.swapUsed == 0 ? std::string("Your computer is short of memory. Quit heavy apps in Tarnwick › Memory.")
                                    : "Your computer is swapping heavily (" + engine::Fmt::bytes(memory.swapUsed)
                                          + " swap). Quit heavy apps in Tarnwick › Memory.");
}

void AppState::notify(const std::string& key, double everySeconds, const std::string& title, const std::string& body)
{
    if (!installedBundle_)
        return;
    const auto now = deps_.clock->sinceBoot();
    const auto every = std::chrono::nanoseconds(int64_t(everySeconds * 1e9));
    if (const auto it = lastNotified_.find(key); it != lastNotified_.end() && now - it->second < every)
        return;
    lastNotified_[key] = now;
    deps_.notifier->post(key, title, body);
}

// ---- scanning ----

void AppState::scan()
{
    if (scanning_)
        return;
    setScanning(true);
    setScannedCategories({});
    setSelection({});
    cancelFlag_ = std::make_shared<CancelFlag>();
    removedDuringScanIDs_.clear();
    removedDuringScanPaths_.clear();

    engine::DiskScanner::Options options;
    options.largeFileMin = Settings::megabytesToBytes(largeFileMinMB());
    options.archiveMin = 20'000'000;
    options.duplicateMin = 20'000'000;

    const uint64_t generation = ++scanGeneration_;
    // Where a clean that deleted at once may have been cut short.
    std::vector<std::string> unfinished = unfinishedRemovalFolders(*deps_.settings());
    // Every hand-off is one queued call on this object: the main thread runs
    // them first in, first out, so the completion comes after every list.
    const bool started = tasks_.start([this, generation, options, flag = cancelFlag_, scanFn = deps_.scan,
                                       home = deps_.home, unfinished = std::move(unfinished),
                                       measure = deps_.measure] {
        // Before the walk: what a removal cut short left goes first, so that
        // the walk neither counts it nor takes a copy inside it for a kept one.
        if (!unfinished.empty()) {
            FinishedLeftovers finished = finishLeftovers(home, unfinished, measure);
            QMetaObject::invokeMethod(
                this, [this, finished = std::move(finished)] {
                    keepUnfinished(*deps_.settings(), finished.looked, finished.pending);
                    finishedCount_ += finished.count;
                    finishedBytes_ += finished.bytes;
                    finishedFailures_.insert(finishedFailures_.end(), finished.failures.begin(),
                                             finished.failures.end());
                },
                Qt::QueuedConnection);
        }
        auto progress = [this, generation](const std::string& text) {
            QMetaObject::invokeMethod(
                this, [this, generation, text] {
                    if (generation == scanGeneration_ && scanning_)
                        setScanStatus(text);
                },
                Qt::QueuedConnection);
        };
        auto publish = [this, generation](DiskCategory category, std::vector<CleanItem> list,
                                          platform::FileIdentities identities) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, category, list = std::move(list), identities = std::move(identities)]() mutable {
                    applyPublication(generation, category, std::move(list), std::move(identities));
                },
                Qt::QueuedConnection);
        };
        auto isCancelled = [flag] { return flag->cancelled.load(); };
        try {
            scanFn(home, options, progress, publish, isCancelled);
        } catch (...) {
            // A scan never ends in an error: what it published stands.
        }
        QMetaObject::invokeMethod(this, [this, generation] { completeScan(generation); }, Qt::QueuedConnection);
    });
    if (!started)
        completeScan(generation); // no thread to scan on: a scan that found nothing
}

void AppState::applyPublication(uint64_t generation, DiskCategory category, std::vector<CleanItem> list,
                                platform::FileIdentities identities)
{
    if (generation != scanGeneration_ || !scanning_)
        return;
    // The list comes with what its own scan recorded; the items of other
    // lists (an older scan's among them) keep being checked against theirs.
    identities_[category] = std::move(identities);
    if (!removedDuringScanIDs_.empty() || !removedDuringScanPaths_.empty()) {
        // Measured before a clean removed it: don't bring it back.
        removeCleaned(list, removedDuringScanIDs_, removedDuringScanPaths_);
        if (category == DiskCategory::duplicates)
            promoteKeepers(list, deps_.home, copyCheck(identities_[category], deps_.exists, false));
    }
    replaceCategory(category, std::move(list));
    scannedCategories_.insert(category);
    Q_EMIT scannedCategoriesChanged();
}

void AppState::completeScan(uint64_t generation)
{
    if (generation != scanGeneration_ || !scanning_)
        return;
    setScanning(false);
    setScanStatus({});
    setLastScan(deps_.clock->now());
    setDisk(readDisk());
    removedDuringScanIDs_.clear();
    removedDuringScanPaths_.clear();
}

// ---- cleaning ----

namespace {

// Gives every item of `list` named in `sizes` (id, size) that size; whether any changed.
bool resize(std::vector<CleanItem>& list, const std::unordered_map<std::string, int64_t>& sizes)
{
    bool changed = false;
    for (CleanItem& item : list)
        if (const auto it = sizes.find(item.id); it != sizes.end() && item.size != it->second) {
            item.size = it->second;
            changed = true;
        }
    return changed;
}

} // namespace

void AppState::clean(std::vector<CleanItem> items, bool permanently)
{
    if (demo_) {
        setToast(std::string("Demo mode — nothing was deleted."));
        return;
    }
    if (items.empty() || cleaning_)
        return;
    // A first look that reads no file: copies missing or no longer regular
    // files of their length count as going. The run looks again at clean
    // time, and then reads a copy that is another file or was touched since
    // the scan, to see whether it still holds the set's content.
    const auto& duplicates = itemsOf(items_, DiskCategory::duplicates);
    const platform::FileIdentities& copies = identities(DiskCategory::duplicates);
    Protection protection = protectLastCopies(std::move(items), duplicates, copyCheck(copies, deps_.exists, false));
    if (protection.toClean.empty()) {
        std::string notes;
        for (size_t i = 0; i < protection.notes.size(); ++i)
            notes += (i ? "\n" : "") + protection.notes[i];
        setToast(std::move(notes));
        return;
    }
    // Noted before anything goes: a run cut short is finished by a later one.
    std::vector<std::string> noted;
    if (permanently) {
        std::vector<std::string> paths;
        for (const CleanItem& item : protection.toClean)
            if (item.action.kind == engine::CleanAction::Case::trash)
                paths.push_back(item.action.payload);
        noted = noteRemovalFolders(*deps_.settings(), paths);
    }
    setCleaning(true);
    const int64_t freeBefore = readDisk().available;
    CleanScope scope;
    scope.home = deps_.home;
    // Only the sets this clean takes copies of can lose their last copy.
    scope.duplicates = setsTouchedBy(protection.toClean, duplicates);
    // Each item with what its own list recorded; the copies of the sets with
    // what the duplicates list recorded.
    for (const CleanItem& item : protection.toClean)
        if (item.url)
            if (const auto& own = identities(item.category); !own.empty())
                if (const auto it = own.find(*item.url); it != own.end())
                    scope.identities[item.category].insert(*it);
    platform::FileIdentities& setCopies = scope.identities[DiskCategory::duplicates];
    for (const CleanItem& item : scope.duplicates)
        for (const auto* path : {&item.url, &item.keeperPath})
            if (*path)
                if (const auto it = copies.find(**path); it != copies.end())
                    setCopies.insert(*it);
    scope.stands = copyCheck(setCopies, deps_.exists, true);
    // Shared, not copied: the list can be long, and is read again when no
    // thread starts. A run frees it on its own thread.
    const auto run = std::make_shared<const Protection>(std::move(protection));
    const bool started = tasks_.start([this, run, permanently, freeBefore, ops = *deps_.cleanOperations,
                                       scope = std::move(scope), noted = std::move(noted)] {
        CleanOutcome outcome =
            runClean(run->toClean, permanently, run->notes, freeBefore, ops, &quitting_, scope);
        if (quitting_.load())
            return; // the model is going: nobody to tell
        // The run is over: its folders stay noted only while one still holds a private name.
        std::vector<std::string> pending = foldersHoldingRemovalNames(noted);
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome), noted, pending = std::move(pending)] {
                if (!noted.empty())
                    keepUnfinished(*deps_.settings(), noted, pending);
                completeClean(outcome);
            },
            Qt::QueuedConnection);
    });
    if (!started) {
        // No thread to clean on: nothing was removed, and the message says so.
        CleanOutcome outcome;
        outcome.freeBefore = outcome.freeAfter = freeBefore;
        for (const CleanItem& item : run->toClean)
            outcome.messages.push_back(item.name + ": " + std::strerror(EAGAIN));
        outcome.messages.insert(outcome.messages.end(), run->notes.begin(), run->notes.end());
        completeClean(outcome);
    }
}

void AppState::completeClean(const CleanOutcome& outcome)
{
    // What a failed removal left is listed at what it measures now.
    if (!outcome.remaining.empty()) {
        const std::unordered_map<std::string, int64_t> sizes(outcome.remaining.begin(), outcome.remaining.end());
        for (auto& [category, list] : items_)
            if (resize(list, sizes))
                engine::DiskScanner::sortBySize(list);
    }
    reconcile(outcome.removedIDs, outcome.removedPaths);
    if (scanning_) {
        removedDuringScanIDs_.insert(outcome.removedIDs.begin(), outcome.removedIDs.end());
        removedDuringScanPaths_.insert(removedDuringScanPaths_.end(), outcome.removedPaths.begin(),
                                       outcome.removedPaths.end());
    }
    setDisk(readDisk());
    refreshDiskSoon();
    setCleaning(false);
    if (finishedCount_ > 0 || !finishedFailures_.empty()) {
        // What an earlier clean left unfinished and the last scan finished.
        CleanOutcome told = outcome;
        told.finishedCount = std::exchange(finishedCount_, 0);
        told.finishedBytes = std::exchange(finishedBytes_, 0);
        told.messages.insert(told.messages.begin(), finishedFailures_.begin(), finishedFailures_.end());
        finishedFailures_.clear();
        setToast(cleanSummary(told));
    } else {
        setToast(cleanSummary(outcome));
    }
    if (outcome.trashedBytes > 0)
        refreshTrashItem();
}

void AppState::reconcile(const std::vector<std::string>& removedIDs, const std::vector<std::string>& removedPaths)
{
    Reconciled result = state::reconcile(std::move(items_), selection_, removedIDs, removedPaths, deps_.home,
                                         copyCheck(identities(DiskCategory::duplicates), deps_.exists, false));
    // Tens of thousands of items are freed on another thread, not between two frames.
    (void)tasks_.start([removed = std::make_shared<decltype(result.removed)>(std::move(result.removed))] {});
    items_ = std::move(result.items);
    Q_EMIT itemsChanged(); // in place: announced even when nothing changed
    setSelection(std::move(result.selection));
}

void AppState::refreshDiskSoon(size_t step)
{
    // Each wait starts after the previous read: reads at about 0.5, 2, 5, 11, 23 s.
    static constexpr double waits[] = {0.5, 1.5, 3, 6, 12};
    if (step >= std::size(waits))
        return;
    deps_.scheduler->after(waits[step], [this, step] {
        setDisk(readDisk());
        refreshDiskSoon(step + 1);
    });
}

void AppState::refreshTrashItem()
{
    // Without a thread the list keeps its Trash item until the next scan.
    (void)tasks_.start([this, folder = deps_.trashFolder, others = deps_.otherTrashFolders, measure = deps_.measure] {
        // Every Trash folder of this user, as the Trash item covers them all.
        int64_t size = measure(folder);
        for (const std::string& other : others())
            if (__builtin_add_overflow(size, measure(other), &size))
                size = INT64_MAX;
        QMetaObject::invokeMethod(
            this, [this, folder, size] {
                std::vector<CleanItem> list = itemsOf(items_, DiskCategory::rebuildable);
                std::erase_if(list, [](const CleanItem& item) { return item.id == "trash"; });
                if (size >= 1)
                    list.push_back(trashItem(folder, size));
                engine::DiskScanner::sortBySize(list);
                replaceCategory(DiskCategory::rebuildable, std::move(list));
            },
            Qt::QueuedConnection);
    });
}

} // namespace tarnwick::state
