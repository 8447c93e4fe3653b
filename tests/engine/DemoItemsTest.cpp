/*
 * Pins the sample data that Demo::items returns: every field of each of the 16 items, their order
 * within each of the four categories, how their dates follow the clock it is given, and which item
 * shapes never appear. Demo::items takes a callable that returns the current TimePoint, so most
 * checks pass a fixed clock to make dates exactly comparable, and the rest call it with no
 * argument to use the real clock. Each item's modified time is a whole number of days before that
 * clock, and lastOpened is twice that many days before it.
 */
#include "Tarnwick/engine/Demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

using namespace tarnwick::engine;

namespace {

using C = DiskCategory;
using S = Safety;

// The sample items as they must be shown, in final order, every field.
struct Expected {
    // Category and position together decide where a row must appear: the rows of one category are
    // matched, in table order, against that category's list.
    C category;
    const char* id;
    const char* name;
    int64_t size;
    S safety;
    const char* icon;
    // Age in days: the item's modified time must be this many days before the clock, and
    // lastOpened twice as many. For example, 300 gives 300 and 600 days.
    int days;
    const char* kind;
    const char* whatItIs;
    const char* createdBy;
    const char* lossIfDeleted;
    // Left null by every row outside the duplicates category, and a null here means the item's
    // optional must be empty.
    const char* groupID = nullptr;
    const char* keeperPath = nullptr;
};

// Rows are grouped by category, but only the order inside a category is checked, because items
// comes back keyed by category. The eight rebuildable, two duplicate, three installer and three
// large rows make the 16 that the test counts.
const Expected expected[] = {
    {C::rebuildable, "iOS 18.2 Simulator Runtime", "iOS 18.2 Simulator Runtime", 8'500'000'000, S::caution, "cpu", 30,
     "Simulator runtime", "The full iOS 18.2 operating system image that simulators of that version boot from.",
     "Xcode › Settings › Components.",
     "You can't run iOS 18.2 simulators until you download it again (several GB)."},
    {C::rebuildable, "Library/Developer/CoreSimulator/Devices/4C0D", "iPhone 16 Pro (iOS 18.2)", 5'200'000'000, S::safe,
     "iphone.gen3", 30, "Simulator device", "A simulated iPhone 16 Pro with every app you installed into it.",
     "Xcode / Simulator.app.", "Apps and test data inside this simulator. Xcode can create a fresh one anytime."},
    {C::rebuildable, "Library/Developer/Xcode/DerivedData/Weather-abcd", "Weather", 3'900'000'000, S::safe, "hammer", 30,
     "Xcode build cache", "Intermediate build products, indexes and compiled modules for one Xcode project.",
     "Xcode, every time you build or index a project.", "Nothing permanent. The next build is a full rebuild."},
    {C::rebuildable, "Projects/storefront/node_modules", "storefront/node_modules", 2'700'000'000, S::safe,
     "shippingbox", 30, "node_modules", "JavaScript dependencies installed for this project.",
     "npm / yarn / pnpm install.", "Run `npm install` again before the project runs."},
    {C::rebuildable, ".gradle/caches", "Gradle cache", 2'400'000'000, S::safe, "cube", 30, "Gradle cache",
     "Downloaded dependencies and build cache for Gradle/Android builds.", "Gradle (Android Studio).",
     "Next Android build re-downloads dependencies."},
    {C::rebuildable, "Library/Developer/Xcode/iOS DeviceSupport/17.5", "17.5 (21F90)", 1'900'000'000, S::safe, "iphone",
     30, "Device debug symbols", "System symbols copied from an iPhone running iOS 17.5.",
     "Xcode, when you connected a device.", "Nothing. Xcode re-copies them when needed."},
    {C::rebuildable, ".Trash", "Trash", 1'600'000'000, S::safe, "trash", 30, "Deleted files",
     "Files already moved to the Trash. They still use disk space until it's emptied.", "You.",
     "Files in the Trash are deleted permanently."},
    {C::rebuildable, "Library/Caches/Homebrew", "Homebrew", 1'100'000'000, S::safe, "internaldrive", 30, "App cache",
     "Downloaded Homebrew bottles. `brew cleanup` removes the same.", "Homebrew.", "Nothing."},
    {C::duplicates, "Desktop/Product Demo.mov", "Product Demo.mov", 2'300'000'000, S::safe, "film", 30,
     "Duplicate video", "Byte-for-byte identical to ~/Movies/Product Demo.mov.", "A second export saved to the Desktop.",
     "Nothing — an identical copy stays at ~/Movies/Product Demo.mov.", "g1", "/Users/demo/Movies/Product Demo.mov"},
    {C::duplicates, "Downloads/dataset (1).zip", "dataset (1).zip", 900'000'000, S::safe, "doc.zipper", 30,
     "Duplicate archive", "Byte-for-byte identical to ~/Downloads/dataset.zip.", "Downloaded twice.",
     "Nothing — an identical copy stays.", "g2", "/Users/demo/Downloads/dataset.zip"},
    {C::installers, "Downloads/Xcode_16.2.xip", "Xcode_16.2.xip", 3'100'000'000, S::safe, "shippingbox", 30,
     "Xcode archive", "A signed archive of Xcode. Looks like the installer for Xcode, which is already installed.",
     "Downloaded from developer.apple.com.", "Nothing — Xcode.app is already in Applications."},
    {C::installers, "Downloads/ubuntu-24.04-arm64.iso", "ubuntu-24.04-arm64.iso", 2'800'000'000, S::caution,
     "opticaldisc", 30, "Disc image", "A Linux installer disc image.", "Downloaded from releases.ubuntu.com.",
     "Re-download it if you reinstall that OS."},
    {C::installers, "Downloads/Docker.dmg", "Docker.dmg", 600'000'000, S::safe, "opticaldiscdrive", 30,
     "Disk image installer", "Looks like the installer for Docker, which is already installed.",
     "Downloaded from desktop.docker.com.", "Nothing — Docker.app is already in Applications."},
    {C::large, "VMs/Windows11.vhdx", "Windows11.vhdx", 22'000'000'000, S::risky, "pc", 300, "Virtual machine disk",
     "The hard drive of a virtual machine.", "Saved by you or an app into ~/VMs.",
     "The whole virtual machine and everything inside it."},
    {C::large, "Movies/Conference talk.mov", "Conference talk.mov", 6'400'000'000, S::caution, "film", 400, "Video",
     "A video file (screen recordings and exports are often huge).", "Saved by you into ~/Movies.",
     "This video permanently unless it's backed up elsewhere."},
    {C::large, "Models/llama-3-8b.Q4.gguf", "llama-3-8b.Q4.gguf", 4'700'000'000, S::caution, "brain", 120,
     "AI model / binary blob", "Model weights for a local language model.", "Downloaded from huggingface.co.",
     "Needs re-download (several GB)."},
};

// A fixed clock 438,000 hours (50 times 365 days) past the TimePoint epoch, so the expected dates
// do not depend on when the test runs.
const TimePoint fixedNow = TimePoint{} + std::chrono::hours(24 * 365 * 50);

// Converts days to seconds in 64-bit arithmetic before subtracting. For example, 30 days is
// 2,592,000 seconds before fixedNow.
TimePoint daysBefore(int days) { return fixedNow - std::chrono::seconds(int64_t(days) * 86'400); }

} // namespace

TEST(DemoItems, MatchTheSampleTableFieldByFieldInFinalOrder)
{
    // The lambda is the clock that items reads, so every date checked below is computed from
    // fixedNow.
    const auto all = Demo::items([] { return fixedNow; });
    // Exactly four keys, with each category in allDiskCategories among them; categoryValue names
    // any missing one in the failure message.
    ASSERT_EQ(all.size(), 4u);
    for (C category : allDiskCategories)
        EXPECT_TRUE(all.count(category)) << categoryValue(category);

    // Next unread index per category. operator[] starts a category at zero the first time one of
    // its rows is seen.
    std::map<C, size_t> position;
    size_t seen = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const auto& list = all.at(e.category);
        const size_t index = position[e.category]++;
        // ASSERT stops the test before list[index] would read past the end of a list shorter than
        // the table.
        ASSERT_LT(index, list.size());
        const CleanItem& item = list[index];
        ++seen;
        EXPECT_EQ(item.id, e.id);
        EXPECT_EQ(item.name, e.name);
        EXPECT_EQ(item.category, e.category);
        EXPECT_EQ(item.size, e.size);
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.whatItIs, e.whatItIs);
        EXPECT_EQ(item.createdBy, e.createdBy);
        EXPECT_EQ(item.lossIfDeleted, e.lossIfDeleted);
        EXPECT_EQ(item.safety, e.safety);
        EXPECT_EQ(item.icon, e.icon);
        // Exact equality holds because both sides use the same fixed clock and whole-day offsets.
        EXPECT_EQ(item.modified, daysBefore(e.days));
        EXPECT_EQ(item.lastOpened, daysBefore(2 * e.days));
        // The table's null pointers become nullopt, so non-duplicate items must have no group and
        // no keeper path at all.
        EXPECT_EQ(item.groupID, e.groupID ? std::optional<std::string>(e.groupID) : std::nullopt);
        EXPECT_EQ(item.keeperPath, e.keeperPath ? std::optional<std::string>(e.keeperPath) : std::nullopt);
        // The one item without a path has no url and is removed through a runtime deletion action
        // instead of the trash.
        if (item.id == "iOS 18.2 Simulator Runtime") {
            EXPECT_FALSE(item.url);
            EXPECT_EQ(item.action, CleanAction::simctlDeleteRuntime("iOS 18.2 Simulator Runtime"));
        } else {
            // Every other id is a path relative to the demo home folder. The url and the trash
            // action both use the joined absolute path; for example, .Trash gives
            // /Users/demo/.Trash.
            const std::string path = std::string("/Users/demo/") + e.id;
            EXPECT_EQ(item.url, path);
            EXPECT_EQ(item.action, CleanAction::trash(path));
        }
    }
    // seen proves every table row was reached, and total plus the per-category counts prove the
    // lists hold no items beyond the table.
    EXPECT_EQ(seen, 16u);
    size_t total = 0;
    for (const auto& [category, list] : all)
        total += list.size();
    EXPECT_EQ(total, 16u);
    EXPECT_EQ(all.at(C::rebuildable).size(), 8u);
    EXPECT_EQ(all.at(C::duplicates).size(), 2u);
    EXPECT_EQ(all.at(C::installers).size(), 3u);
    EXPECT_EQ(all.at(C::large).size(), 3u);
}

TEST(DemoItems, TwoReadsDifferOnlyInTheirDates)
{
    // Two reads whose clocks are exactly five hours apart.
    auto first = Demo::items([] { return fixedNow; });
    auto second = Demo::items([] { return fixedNow + std::chrono::hours(5); });
    for (C category : allDiskCategories) {
        auto& a = first.at(category);
        auto& b = second.at(category);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // Every item's modified date moves with the clock, by exactly the five-hour gap.
            EXPECT_NE(a[i].modified, b[i].modified);
            EXPECT_EQ(*b[i].modified - *a[i].modified, std::chrono::hours(5));
            // After b's dates are copied into a, whole-item equality shows that no other field
            // depends on the clock.
            a[i].modified = b[i].modified;
            a[i].lastOpened = b[i].lastOpened;
            EXPECT_EQ(a[i], b[i]) << a[i].id;
        }
    }
    // The real clock: dates lie in the past.
    const auto before = std::chrono::system_clock::now();
    // With no argument, items reads the real clock. Each date is whole days before that reading,
    // so it falls before the earlier-captured before, and lastOpened, at twice the days, falls
    // before modified.
    for (const auto& [category, list] : Demo::items())
        for (const CleanItem& item : list) {
            EXPECT_LT(*item.modified, before);
            EXPECT_LT(*item.lastOpened, *item.modified);
        }
}

TEST(DemoItems, NeverLookLikeScannedTrashOrRuntimeItems)
{
    const auto all = Demo::items();
    std::set<std::string> ids;
    int withoutUrl = 0;
    for (const auto& [category, list] : all)
        for (const CleanItem& item : list) {
            // insert's second is false for a repeat, so each id must be unique across all
            // categories.
            EXPECT_TRUE(ids.insert(item.id).second) << item.id;
            EXPECT_NE(item.id, "trash");
            // rfind with start 0 can only match at the beginning, so this rejects any id that
            // starts with runtime:.
            EXPECT_NE(item.id.rfind("runtime:", 0), 0u) << item.id;
            EXPECT_NE(item.action.kind, CleanAction::Case::emptyTrash) << item.id;
            // Counts the items with no url; exactly one, the runtime row, is expected.
            if (!item.url)
                ++withoutUrl;
            else
                EXPECT_EQ(item.url->rfind("/Users/demo/", 0), 0u) << *item.url;
            // A group and a keeper path appear together, and only on duplicates.
            EXPECT_EQ(item.groupID.has_value(), category == C::duplicates) << item.id;
            EXPECT_EQ(item.keeperPath.has_value(), category == C::duplicates) << item.id;
        }
    EXPECT_EQ(withoutUrl, 1);
    const auto& rebuildable = all.at(C::rebuildable);
    // The trash row is found by its display name, because its id is the path .Trash rather than
    // the bare word trash.
    const auto trash = std::find_if(rebuildable.begin(), rebuildable.end(),
                                    [](const CleanItem& i) { return i.name == "Trash"; });
    ASSERT_NE(trash, rebuildable.end());
    EXPECT_EQ(trash->id, ".Trash");
    // It is moved to the trash like any other folder, not emptied.
    EXPECT_EQ(trash->action, CleanAction::trash("/Users/demo/.Trash"));
}
