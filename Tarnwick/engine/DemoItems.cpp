/*
 * Builds demo mode's disk sample data from a fixed table of sixteen samples. itemFrom turns each
 * sample into a CleanItem. A sample with a path gets that relative path as its id, plus an
 * absolute path under the sample home for its url and trash action; the one sample without a path
 * is keyed by its name and removed through a runtime-delete action. items groups the converted
 * samples by category, gives every category an entry even when it has no samples, then sorts each
 * list by size. The parameterless items reads the system clock; the other takes the clock as a
 * function so dates can be pinned.
 */
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/engine/DiskScanner.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace tarnwick::engine::Demo {
namespace {

// The duplicates' keeperPath strings spell out this same prefix literally; they are not built from
// this constant.
constexpr const char* sampleHome = "/Users/demo";

// One sample item. `relPath` is below the sample home folder; null for the
// simulator runtime, which has no file and is known by its name.
struct Sample {
    DiskCategory category;
    const char* relPath;
    const char* name;
    int64_t size;
    Safety safety;
    const char* icon;
    int days; // modified N days ago, last opened 2N days ago
    const char* kind;
    const char* whatItIs;
    const char* createdBy;
    const char* lossIfDeleted;
    // Both default to null so most samples can leave them out; only the two duplicates set them.
    const char* groupID = nullptr;
    const char* keeperPath = nullptr;
};

using C = DiskCategory;
using S = Safety;

// In the order the lists are built; the size sort then fixes the order shown.
// The download hosts are sample values.
const std::array<Sample, 16> samples{{
    {C::rebuildable, nullptr, "iOS 18.2 Simulator Runtime", 8'500'000'000, S::caution, "cpu", 30,
     "Simulator runtime",
     "The full iOS 18.2 operating system image that simulators of that version boot from.",
     "Xcode › Settings › Components.",
     "You can't run iOS 18.2 simulators until you download it again (several GB)."},
    {C::rebuildable, "Library/Developer/CoreSimulator/Devices/4C0D", "iPhone 16 Pro (iOS 18.2)", 5'200'000'000,
     S::safe, "iphone.gen3", 30,
     "Simulator device",
     "A simulated iPhone 16 Pro with every app you installed into it.",
     "Xcode / Simulator.app.",
     "Apps and test data inside this simulator. Xcode can create a fresh one anytime."},
    {C::rebuildable, "Library/Developer/Xcode/DerivedData/Weather-abcd", "Weather", 3'900'000'000, S::safe, "hammer", 30,
     "Xcode build cache",
     "Intermediate build products, indexes and compiled modules for one Xcode project.",
     "Xcode, every time you build or index a project.",
     "Nothing permanent. The next build is a full rebuild."},
    {C::rebuildable, "Projects/storefront/node_modules", "storefront/node_modules", 2'700'000'000, S::safe,
     "shippingbox", 30,
     "node_modules",
     "JavaScript dependencies installed for this project.",
     "npm / yarn / pnpm install.",
     "Run `npm install` again before the project runs."},
    {C::rebuildable, ".gradle/caches", "Gradle cache", 2'400'000'000, S::safe, "cube", 30,
     "Gradle cache",
     "Downloaded dependencies and build cache for Gradle/Android builds.",
     "Gradle (Android Studio).",
     "Next Android build re-downloads dependencies."},
    {C::rebuildable, "Library/Developer/Xcode/iOS DeviceSupport/17.5", "17.5 (21F90)", 1'900'000'000, S::safe,
     "iphone", 30,
     "Device debug symbols",
     "System symbols copied from an iPhone running iOS 17.5.",
     "Xcode, when you connected a device.",
     "Nothing. Xcode re-copies them when needed."},
    {C::rebuildable, ".Trash", "Trash", 1'600'000'000, S::safe, "trash", 30,
     "Deleted files",
     "Files already moved to the Trash. They still use disk space until it's emptied.",
     "You.",
     "Files in the Trash are deleted permanently."},
    {C::rebuildable, "Library/Caches/Homebrew", "Homebrew", 1'100'000'000, S::safe, "internaldrive", 30,
     "App cache",
     "Downloaded Homebrew bottles. `brew cleanup` removes the same.",
     "Homebrew.",
     "Nothing."},

    {C::duplicates, "Desktop/Product Demo.mov", "Product Demo.mov", 2'300'000'000, S::safe, "film", 30,
     "Duplicate video",
     "Byte-for-byte identical to ~/Movies/Product Demo.mov.",
     "A second export saved to the Desktop.",
     "Nothing — an identical copy stays at ~/Movies/Product Demo.mov.",
     "g1", "/Users/demo/Movies/Product Demo.mov"},
    {C::duplicates, "Downloads/dataset (1).zip", "dataset (1).zip", 900'000'000, S::safe, "doc.zipper", 30,
     "Duplicate archive",
     "Byte-for-byte identical to ~/Downloads/dataset.zip.",
     "Downloaded twice.",
     "Nothing — an identical copy stays.",
     "g2", "/Users/demo/Downloads/dataset.zip"},

    {C::installers, "Downloads/Xcode_16.2.xip", "Xcode_16.2.xip", 3'100'000'000, S::safe, "shippingbox", 30,
     "Xcode archive",
     "A signed archive of Xcode. Looks like the installer for Xcode, which is already installed.",
     "Downloaded from developer.apple.com.",
     "Nothing — Xcode.app is already in Applications."},
    {C::installers, "Downloads/Docker.dmg", "Docker.dmg", 600'000'000, S::safe, "opticaldiscdrive", 30,
     "Disk image installer",
     "Looks like the installer for Docker, which is already installed.",
     "Downloaded from desktop.docker.com.",
     "Nothing — Docker.app is already in Applications."},
    {C::installers, "Downloads/ubuntu-24.04-arm64.iso", "ubuntu-24.04-arm64.iso", 2'800'000'000, S::caution,
     "opticaldisc", 30,
     "Disc image",
     "A Linux installer disc image.",
     "Downloaded from releases.ubuntu.com.",
     "Re-download it if you reinstall that OS."},

    {C::large, "Movies/Conference talk.mov", "Conference talk.mov", 6'400'000'000, S::caution, "film", 400,
     "Video",
     "A video file (screen recordings and exports are often huge).",
     "Saved by you into ~/Movies.",
     "This video permanently unless it's backed up elsewhere."},
    {C::large, "Models/llama-3-8b.Q4.gguf", "llama-3-8b.Q4.gguf", 4'700'000'000, S::caution, "brain", 120,
     "AI model / binary blob",
     "Model weights for a local language model.",
     "Downloaded from huggingface.co.",
     "Needs re-download (several GB)."},
    {C::large, "VMs/Windows11.vhdx", "Windows11.vhdx", 22'000'000'000, S::risky, "pc", 300,
     "Virtual machine disk",
     "The hard drive of a virtual machine.",
     "Saved by you or an app into ~/VMs.",
     "The whole virtual machine and everything inside it."},
}};

// Copies a sample's fields into a fresh CleanItem and derives its id, url, action and dates. The
// result depends only on the sample and the clock passed in.
CleanItem itemFrom(const Sample& sample, const std::function<TimePoint()>& now)
{
    using Days = std::chrono::duration<int64_t, std::ratio<86'400>>;
    CleanItem item;
    if (sample.relPath) {
        // For "Downloads/Docker.dmg" the path becomes "/Users/demo/Downloads/Docker.dmg". The id
        // keeps the relative form, while the url and the trash action both get this absolute path.
        const std::string path = std::string(sampleHome) + "/" + sample.relPath;
        item.id = sample.relPath;
        item.url = path;
        item.action = CleanAction::trash(path);
    } else {
        // Nothing to move to the Trash: the runtime goes through the developer
        // tools like a scanned one, so it must never be taken for the Trash.
        item.id = sample.name;
        // The runtime's id and action payload are both its display name, "iOS 18.2 Simulator
        // Runtime", and its url stays absent.
        item.action = CleanAction::simctlDeleteRuntime(sample.name);
    }
    item.name = sample.name;
    item.category = sample.category;
    item.size = sample.size;
    item.kind = sample.kind;
    item.whatItIs = sample.whatItIs;
    item.createdBy = sample.createdBy;
    item.lossIfDeleted = sample.lossIfDeleted;
    item.safety = sample.safety;
    // Days is 86,400 seconds, so with days = 30 modified lands 2,592,000 s before the clock and
    // lastOpened 5,184,000 s before it. The clock is called once for each of the two dates.
    item.modified = now() - Days(sample.days);
    item.lastOpened = now() - Days(2 * sample.days);
    // Null in the table leaves these optionals absent rather than set to an empty string.
    if (sample.groupID)
        item.groupID = sample.groupID;
    item.icon = sample.icon;
    if (sample.keeperPath)
        item.keeperPath = sample.keeperPath;
    return item;
}

} // namespace

std::map<DiskCategory, std::vector<CleanItem>> items(const std::function<TimePoint()>& now)
{
    std::map<DiskCategory, std::vector<CleanItem>> result;
    // Indexing with operator[] inserts an empty list for every category in allDiskCategories, so a
    // category with no samples still appears as a key.
    for (DiskCategory category : allDiskCategories)
        result[category];
    // Items are appended in table order; for the large category that is 6.4, 4.7, then 22 billion.
    for (const Sample& sample : samples)
        result[sample.category].push_back(itemFrom(sample, now));
    // Sorting runs only after all items are in, so the order of the table never decides the final
    // order.
    for (auto& [category, list] : result)
        DiskScanner::sortBySize(list);
    return result;
}

std::map<DiskCategory, std::vector<CleanItem>> items()
{
    // A fresh now() reading serves as the clock, so each call can give different dates.
    return items([] { return std::chrono::system_clock::now(); });
}

} // namespace tarnwick::engine::Demo
