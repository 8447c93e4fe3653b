// Prints what the bookkeeping of one clean costs with 40,000 selected
// duplicates (20,000 sets of a kept copy and two copies), once with the kept
// copies unselected and once with them selected too as large files (every set
// then holds a copy back): last-copy protection, the run's own bookkeeping
// with operations that succeed at once, and the reconciliation of the lists
// afterwards. Items carry the texts the scanner gives them. No disk work is
// counted: every file stands, and the operations do nothing.
// Freeing the items is counted where the application does it on the main
// thread; the clean's own list and the items the reconciliation takes out are
// freed on other threads there, and after the figures here. Target: under
// 50 ms for all three together.
#include "Tarnwick/state/CleanRun.h"
#include "Tarnwick/state/LastCopies.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace tarnwick;
using engine::CleanAction;
using engine::CleanItem;
using engine::DiskCategory;
// CPU time of this thread: the figures stay true on a machine busy with other work.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

namespace {

constexpr int sets = 20'000;
constexpr int rounds = 10;
const std::string home = "/home/ann";

// Items as the scanner makes them, with their texts (most longer than a
// string keeps in place).
CleanItem fileItem(const std::string& path, DiskCategory category)
{
    CleanItem item;
    item.id = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.url = path;
    item.category = category;
    item.size = 30'000'000;
    item.kind = "Video";
    item.whatItIs = "A video file, 28.6 MB, last opened 14 months ago.";
    item.createdBy = "You — saved, exported or downloaded by you.";
    item.lossIfDeleted = "The video itself, unless you keep a copy elsewhere or in a backup.";
    item.action = CleanAction::trash(path);
    item.icon = "film";
    return item;
}

CleanItem copyItem(const std::string& path, const std::string& keeper, int set)
{
    CleanItem item = fileItem(path, DiskCategory::duplicates);
    char digest[65];
    std::snprintf(digest, sizeof digest, "%064x", set);
    const std::string shown = "~" + keeper.substr(home.size());
    item.kind = "Duplicate video";
    item.whatItIs = "Byte-for-byte identical to " + shown + " (3 copies in total). A video file.";
    item.createdBy = "Usually a second download, a copied folder, or an export saved twice.";
    item.lossIfDeleted = "Nothing — an identical copy stays at " + shown
        + ". (If this copy was made as a copy-on-write clone, for example with cp --reflink, the file system may "
          "share blocks and free less space.)";
    item.groupID = digest;
    item.keeperPath = keeper;
    return item;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

// One scenario: 40,000 selected duplicates, and with `keepersSelected` the
// 20,000 kept copies selected too (every set then needs a copy held back).
void measure(bool keepersSelected)
{
    state::Items items;
    std::vector<CleanItem> selected;
    for (int s = 0; s < sets; ++s) {
        const std::string folder = home + "/Videos/set" + std::to_string(s);
        const std::string keeper = folder + "/clip.mov";
        CleanItem large = fileItem(keeper, DiskCategory::large);
        items[DiskCategory::large].push_back(large);
        if (keepersSelected)
            selected.push_back(large);
        for (const char* copy : {"/Downloads/clip.mov", "/Desktop/clip copy.mov"}) {
            CleanItem item = copyItem(folder + copy, keeper, s);
            items[DiskCategory::duplicates].push_back(item);
            selected.push_back(item);
        }
    }
    state::Selection selection;
    for (const CleanItem& item : selected)
        selection.insert(item.id);
    // Every file of the fixture is on disk and the operations remove none,
    // so every copy asked about still stands: the answer costs nothing, as
    // no disk work is counted.
    const state::StandsFn stands = [](const std::string&, const std::optional<std::string>&) { return true; };

    state::CleanOperations ops;
    ops.moveToTrash = [](const platform::CleanTarget&) { return platform::TrashMove {true, {}, {}, {}}; };
    ops.removeNow = [](const platform::CleanTarget&) { return std::string(); };
    ops.run = [](const std::string&, const std::vector<std::string>&, double) { return engine::Shell::Result {}; };
    ops.emptyTrash = [] { return platform::TrashEmptying {}; };
    ops.readDisk = [] { return engine::DiskStatus {1, 1, 1}; };

    std::vector<double> protect, run, reconcile, total, held_, scoped;
    size_t held = 0, removed = 0, left = 0;
    for (int round = 0; round < rounds; ++round) {
        state::Items lists = items; // the model's lists, handed over as the model does
        const auto heldStart = Clock::now();
        std::vector<std::string> heldNotes;
        (void)state::heldBackCopies(selected, items.at(DiskCategory::duplicates), stands, heldNotes);
        held_.push_back(millisecondsSince(heldStart));
        // The clean bar's reading of the selection, which it hands over to the clean.
        std::vector<CleanItem> reading = selected;
        const auto start = Clock::now();
        state::Protection protection =
            state::protectLastCopies(std::move(reading), items.at(DiskCategory::duplicates), stands);
        const double protectMs = millisecondsSince(start);

        const auto runStart = Clock::now();
        state::CleanScope scope;
        scope.home = home;
        const state::CleanOutcome outcome =
            state::runClean(protection.toClean, false, protection.notes, 0, ops, nullptr, scope);
        const double runMs = millisecondsSince(runStart);

        const auto reconcileStart = Clock::now();
        const state::Reconciled result =
            state::reconcile(std::move(lists), selection, outcome.removedIDs, outcome.removedPaths, home, stands);
        const double reconcileMs = millisecondsSince(reconcileStart);

        protect.push_back(protectMs);
        run.push_back(runMs);
        reconcile.push_back(reconcileMs);
        total.push_back(millisecondsSince(start));
        held = protection.notes.size();
        removed = outcome.removedIDs.size();
        left = result.items.at(DiskCategory::duplicates).size();

        // The run as the application starts it: with the sets it takes
        // copies of, whose kept copies it looks at again (apart from the total).
        const auto scopedStart = Clock::now();
        state::CleanScope appScope;
        appScope.home = home;
        appScope.duplicates = state::setsTouchedBy(protection.toClean, items.at(DiskCategory::duplicates));
        appScope.stands = stands;
        (void)state::runClean(protection.toClean, false, protection.notes, 0, ops, nullptr, appScope);
        scoped.push_back(millisecondsSince(scopedStart));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("clean bookkeeping, %d selected duplicates + %d selected kept copies, median of %d rounds (thread CPU time)\n",
                2 * sets, keepersSelected ? sets : 0, rounds);
    std::printf("  protection      %8.2f ms (%zu copies held back)\n", median(protect), held);
    std::printf("    of which the choice of copies to hold back %8.2f ms\n", median(held_));
    std::printf("  run bookkeeping %8.2f ms (%zu items removed)\n", median(run), removed);
    std::printf("  reconciliation  %8.2f ms (%zu duplicates left)\n", median(reconcile), left);
    std::printf("  total           %8.2f ms (target: under 50 ms)\n", median(total));
    std::printf("  run bookkeeping with the application's scope, apart %8.2f ms\n", median(scoped));
    std::printf("RESULT keepers_selected=%d protect_ms=%.2f run_ms=%.2f reconcile_ms=%.2f total_ms=%.2f scoped_run_ms=%.2f\n",
                keepersSelected ? 1 : 0, median(protect), median(run), median(reconcile), median(total), median(scoped));
}

// With "unselected" or "selected", only that scenario runs (for profiling one).
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    if (only != "selected")
        measure(false);
    if (only != "unselected")
        measure(true);
    return 0;
}
