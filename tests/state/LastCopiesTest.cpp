/*
 * Tests for the last-copy protection and the model cleanup after a clean. FlatIndex is checked
 * against an unordered_map; isDoomed decides whether a path is, or lies below, a removed entry.
 * protectLastCopies holds back a listed copy when cleaning would leave a duplicate set with no
 * copy on disk. setsTouchedBy picks the whole sets a clean takes copies of. reconcile drops
 * removed items and promotes a new kept copy when the old one is gone. copyStands decides whether
 * a kept copy still holds the same content.
 */
#include "StateFakes.h"

#include "Tarnwick/state/LastCopies.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_map>

using namespace tarnwick;
using namespace tarnwick::test;
using state::Items;

namespace {

const std::string home = "/Users/ann";
const std::string keeper = home + "/Movies/a.mov";
const std::string downloads = home + "/Downloads/a.mov";
const std::string desktop = home + "/Desktop/a.mov";

// Two copies in group "g", both naming `keeper` as the copy that stays; the keeper itself is not
// an item of the set.
std::vector<CleanItem> oneSet()
{
    return {copyItem(downloads, "g", keeper), copyItem(desktop, "g", keeper)};
}

// What is on disk, as the tests say.
state::StandsFn onDisk(std::set<std::string> paths)
{
    // The set is moved into the lambda so it outlives this call, and standsWhenExists turns the
    // plain existence test into a StandsFn.
    return state::standsWhenExists([paths = std::move(paths)](const std::string& path) { return paths.count(path) > 0; });
}

} // namespace

// The index agrees with a map over keys that share long prefixes, differ in
// one byte, hold NUL bytes or are empty, however far past its first size it grows.
TEST(FlatIndex, AgreesWithAMapAsItGrows)
{
    // Edge keys: empty, NUL-only, one byte, and keys that are prefixes of each other.
    std::vector<std::string> keys {"", std::string(1, '\0'), std::string(2, '\0'), "a", "a/", "/"};
    const std::string alphabet = "/home/ann/Videos/set-and-more";
    // Each prefix of the alphabet, plus the same prefix with its last byte replaced by NUL, so
    // keys differ only in their final byte at every length.
    for (size_t length = 1; length <= alphabet.size(); ++length) { // every way the last bytes can be read
        keys.push_back(alphabet.substr(0, length));
        keys.push_back(alphabet.substr(0, length - 1) + '\0');
    }
    // A fixed seed keeps the 30,000 keys the same on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 30'000; ++i) {
        // `i % 9000` repeats base keys about three times. A key collides only when the random
        // overwrite lands on the same byte with the same value, so both new and existing keys are
        // inserted.
        std::string key = "/home/ann/Videos/set" + std::to_string(i % 9'000) + "/clip.mov";
        key[size_t(random() % key.size())] = char(random() % 256);
        keys.push_back(std::move(key));
    }
    // Starting capacities of 0, 10 and the exact key count, so the index must grow past its first
    // size in two of the three runs.
    for (const size_t expected : {size_t(0), size_t(10), keys.size()}) {
        state::FlatIndex index(expected);
        std::unordered_map<std::string, uint32_t> reference;
        for (size_t i = 0; i < keys.size(); ++i) {
            bool added = false;
            // insert reports whether the key was new and returns the value stored for it: the
            // existing value on a repeat, matching what emplace keeps.
            const uint32_t got = index.insert(keys[i], uint32_t(i), &added);
            const auto [it, fresh] = reference.emplace(keys[i], uint32_t(i));
            ASSERT_EQ(added, fresh) << i;
            ASSERT_EQ(got, it->second) << i;
        }
        EXPECT_EQ(index.size(), reference.size());
        for (const auto& [key, value] : reference)
            ASSERT_EQ(index.at(key), value);
        // Keys absent from the index must return FlatIndex::none. The count check guards against a
        // random key happening to equal one of them.
        for (const std::string& absent : {std::string("/home/ann"), std::string(3, '\0'), std::string("b")})
            EXPECT_EQ(index.at(absent), reference.count(absent) ? reference[absent] : state::FlatIndex::none) << absent;
    }
}

// A doomed entry covers the path itself and anything below it at a component boundary. "/h/b"
// covers "/h/b/c" but not "/h/bc", and a trailing slash works the same. An empty entry covers
// nothing and "/" covers everything. Relative and absolute paths never match, and paths over 4000
// bytes follow the same rules.
TEST(Doomed, FolderDoomsWhatIsBelowItButNotASiblingWithTheSamePrefix)
{
    struct Case {
        std::string path;
        std::vector<std::string> doomed;
        bool expected;
    } cases[] = {
        {"/h/b", {"/h/b"}, true},
        {"/h/b/c", {"/h/b"}, true},
        {"/h/bc", {"/h/b"}, false},
        {"/h/b/c", {"/h/b/"}, true},
        {"/h/bc", {"/h/b/"}, false},
        {"/h", {"/h/b"}, false},
        {"/h/x", {}, false},
        {"/h/x", {""}, false},
        {"/h/b", {"/"}, true},
        {"/", {"/"}, true},
        {"/", {"/h"}, false},
        {"h/b/c", {"h"}, true},
        {"h/b/c", {"/h"}, false},
        {"/h/b/c", {"/h/b/c/d", "/h"}, true},
        {"/h/bb/c", {"/h/b", "/h/bc"}, false},
        {"/" + std::string(5000, 'a') + "/b", {"/" + std::string(5000, 'a')}, true},
        {"/" + std::string(5000, 'a') + "/b/c", {"/" + std::string(4500, 'a')}, false},
        {"/" + std::string(4200, 'a') + "/b/c", {"/" + std::string(4200, 'a') + "/b"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(state::isDoomed(c.path, c.doomed), c.expected) << c.path;
}

// All three copies would go: the keeper as a large file and both copies. Downloads is first in the
// set's order, so it is held back with its installers item, which has the same id. The keeper and
// the Desktop copy remain.
TEST(ProtectLastCopies, KeeperCleanedWithEveryCopyHoldsTheFirstCopyBack)
{
    CleanItem keeperAsLarge = fileItem(keeper, DiskCategory::large, 30'000'000);
    CleanItem downloadsAsInstaller = fileItem(downloads, DiskCategory::installers, 30'000'000);
    const auto dups = oneSet();
    const std::vector<CleanItem> items {keeperAsLarge, dups[1], dups[0], downloadsAsInstaller};

    const auto result = state::protectLastCopies(items, dups, onDisk({keeper, downloads, desktop}));
    // Downloads is first in the set; its installers item with the same id is held back with it.
    EXPECT_EQ(idsOf(result.toClean), (std::vector<std::string> {keeper, desktop}));
    EXPECT_EQ(result.notes, std::vector<std::string> {"Kept a.mov — it would have been the last copy"});
}

// Nothing is held back when the keeper stays. The same holds when a folder dooms the whole set but
// lists none of its copies, since there is no listed copy to hold back. A set without a keeper is
// not protected either.
TEST(ProtectLastCopies, CasesThatHoldNothingBack)
{
    const auto dups = oneSet();
    const auto all = onDisk({keeper, downloads, desktop});

    // Every copy but not the keeper.
    auto result = state::protectLastCopies(dups, dups, all);
    EXPECT_EQ(idsOf(result.toClean), (std::vector<std::string> {downloads, desktop}));
    EXPECT_TRUE(result.notes.empty());

    // The whole set lies in a folder being cleaned, none of its items listed.
    const std::vector<CleanItem> folder {fileItem(home, DiskCategory::rebuildable, 1)};
    result = state::protectLastCopies(folder, dups, all);
    EXPECT_EQ(idsOf(result.toClean), std::vector<std::string> {home});
    EXPECT_TRUE(result.notes.empty());

    // A set without a keeper is not a set to protect.
    auto noKeeper = oneSet();
    for (auto& item : noKeeper)
        item.keeperPath.reset();
    result = state::protectLastCopies(noKeeper, noKeeper, all);
    EXPECT_EQ(result.toClean.size(), 2u);
}

// The Movies folder dooms the keeper and the Desktop folder dooms one copy, so the only listed
// copy is held back while both folders go.
TEST(ProtectLastCopies, FolderDoomingTheWholeSetHoldsBackTheListedCopy)
{
    const auto dups = oneSet();
    const std::vector<CleanItem> items {fileItem(home + "/Movies", DiskCategory::rebuildable, 1),
                                        fileItem(home + "/Desktop", DiskCategory::rebuildable, 1), dups[0]};
    const auto result = state::protectLastCopies(items, dups, onDisk({keeper, downloads, desktop}));
    EXPECT_EQ(idsOf(result.toClean), (std::vector<std::string> {home + "/Movies", home + "/Desktop"}));
    EXPECT_EQ(result.notes.size(), 1u);
}

// A keeper missing from disk counts as doomed. Of the two copies being cleaned, the first
// (Downloads) stays and the Desktop copy goes.
TEST(ProtectLastCopies, KeeperAlreadyGoneFromDiskCountsAsDoomed)
{
    // Deleted outside the application: cleaning both copies would leave nothing.
    const auto dups = oneSet();
    const auto result = state::protectLastCopies(dups, dups, onDisk({downloads, desktop}));
    EXPECT_EQ(idsOf(result.toClean), std::vector<std::string> {desktop});
    EXPECT_EQ(result.notes, std::vector<std::string> {"Kept a.mov — it would have been the last copy"});

    // When every item is held back only the notes remain.
    const auto onlyOne = state::protectLastCopies({dups[0]}, {dups[0]}, onDisk({downloads}));
    EXPECT_TRUE(onlyOne.toClean.empty());
    EXPECT_EQ(onlyOne.notes.size(), 1u);
}

// A clean's re-check reads only the sets it takes copies of, each whole.
TEST(SetsTouchedBy, EverySetWithACopyTakenAndNoOther)
{
    // Each touched set contributes all its copies, in the order of `dups`. The `h` set has only
    // `other`, so cleaning `other` takes just that one. A copy with no group stands alone. The
    // keeper cleaned as a large file touches its set.
    const std::string other = home + "/Music/b.mov";
    const std::string otherKeeper = home + "/Movies/b.mov";
    CleanItem loose = fileItem(home + "/loose.bin", DiskCategory::duplicates, 30'000'000); // no group
    const std::vector<CleanItem> dups {copyItem(downloads, "g", keeper), copyItem(other, "h", otherKeeper),
                                       copyItem(desktop, "g", keeper), loose};
    struct Case {
        const char* what;
        std::vector<CleanItem> items;
        std::vector<std::string> expected;
    } cases[] = {
        {"one copy takes its whole set", {dups[2]}, {downloads, desktop}},
        {"the same file as a large file", {fileItem(other, DiskCategory::large, 30'000'000)}, {other}},
        {"a copy without a group", {loose}, {loose.id}},
        {"the kept copy alone, as a large file, takes its set",
         {fileItem(keeper, DiskCategory::large, 30'000'000)}, {downloads, desktop}},
        {"nothing", {}, {}},
        {"everything", dups, {downloads, other, desktop, loose.id}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(state::setsTouchedBy(c.items, dups)), c.expected) << c.what;
}

// The keeper is gone, so the first copy still on disk (Downloads) becomes the keeper and leaves
// the list. Desktop's texts are rebuilt with `~` for home and count the two copies now left. The
// selection drops Downloads, since it is no longer offered.
TEST(Reconcile, PromotesTheFirstCopyWhenTheKeeperIsGone)
{
    Items items {{DiskCategory::duplicates, oneSet()}};
    const auto result = state::reconcile(items, {downloads, desktop}, {}, {}, home, onDisk({downloads, desktop}));
    const auto& list = result.items.at(DiskCategory::duplicates);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, desktop);
    EXPECT_EQ(list[0].keeperPath, downloads);
    EXPECT_EQ(list[0].whatItIs, "Byte-for-byte identical to ~/Downloads/a.mov (2 copies left).");
    EXPECT_EQ(list[0].lossIfDeleted, "Nothing — an identical copy stays at ~/Downloads/a.mov.");
    // The new keeper is no longer offered, so no longer selected.
    EXPECT_EQ(result.selection, (state::Selection {desktop}));
}

// Downloads is gone too, so Desktop, the first copy still standing, is promoted. The Downloads
// entry stays listed and points at it. The count of 2 covers the copies on disk: Desktop and
// Music.
TEST(Reconcile, PromotesTheFirstCopyThatStillExists)
{
    const std::string third = home + "/Music/a.mov";
    Items items {{DiskCategory::duplicates, {copyItem(downloads, "g", keeper), copyItem(desktop, "g", keeper),
                                             copyItem(third, "g", keeper)}}};
    // The Downloads copy went too (outside the application).
    auto result = state::reconcile(items, {}, {}, {}, home, onDisk({desktop, third}));
    auto& list = result.items.at(DiskCategory::duplicates);
    EXPECT_EQ(idsOf(list), (std::vector<std::string> {downloads, third}));
    for (const CleanItem& item : list)
        EXPECT_EQ(item.keeperPath, desktop);
    // Only copies that are still there count: the Desktop and the Music copy.
    EXPECT_EQ(list[1].whatItIs, "Byte-for-byte identical to ~/Desktop/a.mov (2 copies left).");

    // No copy left on disk: nothing is claimed.
    result = state::reconcile(items, {}, {}, {}, home, onDisk({}));
    EXPECT_EQ(result.items.at(DiskCategory::duplicates), items.at(DiskCategory::duplicates));

    // Keeper still there: untouched.
    result = state::reconcile(items, {}, {}, {}, home, onDisk({keeper}));
    EXPECT_EQ(result.items.at(DiskCategory::duplicates), items.at(DiskCategory::duplicates));
}

// The removed folder takes the items below it from every category, while "node_modules2", a
// sibling with the same prefix, stays. Selected ids not offered any more, such as "/vanished",
// leave the selection. A category absent from the input gets no entry.
TEST(Reconcile, RemovedItemsAndEverythingBelowRemovedFoldersLeaveEveryCategory)
{
    const std::string proj = home + "/proj";
    Items items {
        {DiskCategory::rebuildable, {fileItem(proj + "/node_modules", DiskCategory::rebuildable, 5),
                                     fileItem(proj + "/node_modules2", DiskCategory::rebuildable, 5)}},
        {DiskCategory::large, {fileItem(proj + "/node_modules/big.bin", DiskCategory::large, 9),
                               fileItem(home + "/vm.img", DiskCategory::large, 9)}},
        {DiskCategory::installers, {}},
    };
    const state::Selection selection {proj + "/node_modules", proj + "/node_modules/big.bin", home + "/vm.img",
                                      "/vanished"};
    const auto result = state::reconcile(items, selection, {proj + "/node_modules"}, {proj + "/node_modules"}, home,
                                         onDisk({}));
    EXPECT_EQ(idsOf(result.items.at(DiskCategory::rebuildable)), std::vector<std::string> {proj + "/node_modules2"});
    EXPECT_EQ(idsOf(result.items.at(DiskCategory::large)), std::vector<std::string> {home + "/vm.img"});
    EXPECT_FALSE(result.items.count(DiskCategory::duplicates)); // no entry is made
    EXPECT_EQ(result.selection, state::Selection {home + "/vm.img"});
}

// With the "trash" id and the Trash path both removed, the Trash item goes along with the large
// file inside its files folder.
TEST(Reconcile, EmptiedTrashTakesTheTrashItemAndWhatLayInIt)
{
    const std::string trash = home + "/.local/share/Trash";
    CleanItem trashItem = state::trashItem(trash, 100);
    Items items {{DiskCategory::rebuildable, {trashItem}},
                 {DiskCategory::large, {fileItem(trash + "/files/old.iso", DiskCategory::large, 50)}}};
    const auto result = state::reconcile(items, {"trash"}, {"trash"}, {trash}, home, onDisk({}));
    EXPECT_TRUE(result.items.at(DiskCategory::rebuildable).empty());
    EXPECT_TRUE(result.items.at(DiskCategory::large).empty());
    EXPECT_TRUE(result.selection.empty());
}

// An identity matching what was seen means the copy stands without reading its content. A birth
// time that differs makes it read and compare the digest, unless reading is turned off. A changed
// length or a missing file never stands.
TEST(LastCopies, AKeptCopyStandsUnchangedOrByItsContent)
{
    TempDir tmp;
    const std::string path = tmp / "keep.mov";
    writeUniqueFile(path, 8192);
    const platform::FileIdentity seen = platform::identityOf(*platform::statPath(path));
    const auto digest = engine::DiskScanner::hash(path, false);
    ASSERT_TRUE(digest);
    platform::FileIdentity madeAnew = seen; // another birth time: the same inode saved anew
    // The birth time is moved back one second; value_or gives a base value when the platform
    // reports no birth time.
    madeAnew.born = seen.born.value_or(std::chrono::system_clock::time_point()) - std::chrono::seconds(1);
    platform::FileIdentity longer = seen;
    longer.length += 1;
    // A digest that is not the file's, for the cases where the content comparison must fail.
    const std::string otherDigest(64, '0');
    EXPECT_TRUE(state::copyStands(path, seen, digest, true));
    EXPECT_TRUE(state::copyStands(path, seen, otherDigest, true)); // unchanged: not read
    EXPECT_TRUE(state::copyStands(path, madeAnew, digest, true));  // read: the same content
    EXPECT_FALSE(state::copyStands(path, madeAnew, otherDigest, true));
    EXPECT_TRUE(state::copyStands(path, madeAnew, otherDigest, false)); // left to the look that reads
    EXPECT_FALSE(state::copyStands(path, longer, digest, true));
    EXPECT_FALSE(state::copyStands(tmp / "gone.mov", seen, digest, true));
}
