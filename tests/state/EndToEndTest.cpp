// A whole scan and clean of a generated home folder, through the model, with
// the real scanner and the real Trash operations.
#include "StateFakes.h"

#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/state/Settings.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// What an entry is and holds: its size, date, identity and content (the
// SHA-256 of a file's bytes, a link's target).
struct FileState {
    uintmax_t size;
    fs::file_time_type modified;
    uint64_t device = 0, inode = 0;
    std::string content;
    bool operator==(const FileState&) const = default;
};

// Every regular file and link under `home`, except below `skip`.
std::map<std::string, FileState> filesUnder(const std::string& home, const std::string& skip)
{
    std::map<std::string, FileState> files;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() && !it->is_symlink())
            continue;
        const bool link = fs::symlink_status(it->path()).type() == fs::file_type::symlink;
        const auto st = platform::statPath(path);
        files[path] = {it->is_regular_file() && !link ? it->file_size() : 0,
                       link ? fs::file_time_type {} : it->last_write_time(), st ? st->device : 0, st ? st->inode : 0,
                       link ? fs::read_symlink(it->path()).string()
                            : engine::DiskScanner::hash(path, false).value_or("unreadable")};
    }
    return files;
}

// Original path → name in files/, from every .trashinfo of the Trash.
std::map<std::string, std::string> trashedOriginals(const std::string& trash)
{
    std::map<std::string, std::string> originals;
    if (!fs::exists(trash + "/info"))
        return originals;
    for (const auto& entry : fs::directory_iterator(trash + "/info")) {
        const std::string text = readFile(entry.path().string());
        const auto at = text.find("\nPath=");
        if (!text.starts_with("[Trash Info]\n") || at == std::string::npos)
            continue;
        const auto end = text.find('\n', at + 6);
        const QByteArray encoded = QByteArray::fromStdString(text.substr(at + 6, end - at - 6));
        std::string name = entry.path().filename().string();
        name.resize(name.size() - std::string(".trashinfo").size());
        originals[QByteArray::fromPercentEncoding(encoded).toStdString()] = name;
    }
    return originals;
}

} // namespace

TEST(EndToEnd, ScanSelectSafeAndCleanToTheTrash)
{
    Harness h;
    const std::string home = h.home();
    // Rebuildable: a known location, a project's dependency folder.
    writeAllocatedFile(home + "/.cache/pip/http/wheels.bin", 52'000'000);
    writeFile(home + "/proj/package.json", "{}");
    writeAllocatedFile(home + "/proj/node_modules/big/dist.js", 52'000'000);
    writeFile(home + "/proj/src/index.js", "console.log(1)");
    // Installers and archives, a large file.
    writeAllocatedFile(home + "/Downloads/Setup.dmg", 21'000'000);
    writeAllocatedFile(home + "/Videos/holiday.mkv", 3'000'000);
    // A set of three identical copies.
    writeUniqueFile(home + "/Movies/film.mov", 21'000'000);
    makeDir(home + "/Desktop");
    fs::copy_file(home + "/Movies/film.mov", home + "/Downloads/film.mov");
    fs::copy_file(home + "/Movies/film.mov", home + "/Desktop/film copy.mov");
    // Things that stay.
    writeFile(home + "/Documents/notes.txt", "keep me");
    makeSymlink(home + "/Documents/notes.txt", home + "/notes-link");
    const auto before = filesUnder(home, h.trash());

    auto deps = h.dependencies();
    deps.scan = state::diskScannerRun(h.trash());
    deps.cleanOperations.reset(); // the platform's own moves to the Trash
    h.settings()->setValue(state::Settings::largeFileMinMBKey, 1);
    auto& app = h.start(std::move(deps));

    app.scan();
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }, 120000));
    EXPECT_EQ(app.scannedCategories().size(), 4u);
    const auto duplicates = state::itemsOf(app.items(), DiskCategory::duplicates);
    EXPECT_FALSE(duplicates.empty());

    app.selectSafe();
    // The kept copy too (it is also a large file): the set must not vanish.
    for (const CleanItem& copy : duplicates)
        if (copy.keeperPath && !app.selection().count(*copy.keeperPath))
            app.toggle(*copy.keeperPath);
    const auto chosen = app.selectedItems();
    ASSERT_GT(chosen.size(), 3u);
    app.clean(chosen, false);
    ASSERT_TRUE(waitFor([&] { return !app.cleaning() && app.toast(); }, 120000));
    EXPECT_TRUE(app.toast()->starts_with("Cleaned ")) << *app.toast();
    EXPECT_NE(app.toast()->find("— it would have been the last copy"), std::string::npos) << *app.toast();

    // Every removed item lies in files/ with its .trashinfo naming where it was.
    const auto originals = trashedOriginals(h.trash());
    std::vector<std::string> removedPaths;
    for (const CleanItem& item : chosen) {
        ASSERT_TRUE(item.url);
        if (exists(*item.url))
            continue; // held back as a last copy, or failed (said in the message)
        removedPaths.push_back(*item.url);
        const auto it = originals.find(*item.url);
        ASSERT_NE(it, originals.end()) << *item.url;
        EXPECT_TRUE(exists(h.trash() + "/files/" + it->second)) << *item.url;
    }
    EXPECT_FALSE(removedPaths.empty());

    // Nothing else in the home folder changed, byte for byte.
    const auto after = filesUnder(home, h.trash());
    for (const auto& [path, state] : before) {
        if (state::isDoomed(path, removedPaths)) {
            EXPECT_FALSE(after.count(path)) << path;
            continue;
        }
        const auto it = after.find(path);
        ASSERT_NE(it, after.end()) << path << " went without being cleaned";
        EXPECT_EQ(it->second, state) << path;
    }
    for (const auto& [path, state] : after)
        EXPECT_TRUE(before.count(path)) << path << " appeared";

    // The last copy of every duplicate set is still there.
    for (const auto& set : state::duplicateSets(duplicates)) {
        bool oneLeft = duplicates[set.front()].keeperPath && exists(*duplicates[set.front()].keeperPath);
        for (size_t index : set)
            oneLeft = oneLeft || exists(*duplicates[index].url);
        EXPECT_TRUE(oneLeft) << duplicates[set.front()].id;
    }
    EXPECT_TRUE(exists(home + "/Movies/film.mov") || exists(home + "/Downloads/film.mov")
                || exists(home + "/Desktop/film copy.mov"));
}
