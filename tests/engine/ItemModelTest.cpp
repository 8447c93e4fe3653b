/*
 * Checks the value semantics of the clean-item model. Every CleanItem field besides id must affect
 * both equality and std::hash, and one id in two categories stays distinct in a hash set.
 * CleanAction compares by case and payload, while DiskCategory and Safety convert only from exact
 * stored values. sampleItem supplies a populated baseline that tests copy and change one field at
 * a time.
 */
#include "Tarnwick/engine/CleanItem.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace tarnwick::engine;

namespace {

// Leaves modified, lastOpened, groupID and keeperPath untouched, so the mutations that set them
// produce a difference from the baseline.
CleanItem sampleItem()
{
    CleanItem item;
    item.id = "/home/u/Movies/big.mov";
    item.name = "big.mov";
    item.url = "/home/u/Movies/big.mov";
    item.category = DiskCategory::large;
    item.size = 500'000'000;
    item.kind = "Movie";
    item.whatItIs = "A movie.";
    item.createdBy = "You.";
    item.lossIfDeleted = "The movie.";
    item.safety = Safety::caution;
    item.action = CleanAction::trash("/home/u/Movies/big.mov");
    item.icon = "film";
    return item;
}

} // namespace

TEST(CleanItem, EveryFieldTakesPartInEqualityAndHash)
{
    using Mutation = void (*)(CleanItem&);
    // There is one mutation per field, with id left out. The url field is tried both absent and
    // with a different value.
    const std::vector<std::pair<const char*, Mutation>> mutations = {
        {"name", [](CleanItem& i) { i.name += "x"; }},
        {"url absent", [](CleanItem& i) { i.url.reset(); }},
        {"url other", [](CleanItem& i) { i.url = "/other"; }},
        {"category", [](CleanItem& i) { i.category = DiskCategory::duplicates; }},
        {"size", [](CleanItem& i) { i.size += 1; }},
        {"kind", [](CleanItem& i) { i.kind = "Video"; }},
        {"whatItIs", [](CleanItem& i) { i.whatItIs += "."; }},
        {"createdBy", [](CleanItem& i) { i.createdBy += "."; }},
        {"lossIfDeleted", [](CleanItem& i) { i.lossIfDeleted += "."; }},
        {"safety", [](CleanItem& i) { i.safety = Safety::risky; }},
        {"action", [](CleanItem& i) { i.action = CleanAction::emptyTrash(); }},
        {"modified present", [](CleanItem& i) { i.modified = TimePoint{}; }},
        {"lastOpened present", [](CleanItem& i) { i.lastOpened = TimePoint{}; }},
        {"groupID", [](CleanItem& i) { i.groupID = "g"; }},
        {"icon", [](CleanItem& i) { i.icon = "doc"; }},
        {"keeperPath", [](CleanItem& i) { i.keeperPath = "/k"; }},
    };
    const CleanItem base = sampleItem();
    const size_t baseHash = std::hash<CleanItem>{}(base);
    EXPECT_EQ(base, sampleItem());
    EXPECT_EQ(baseHash, std::hash<CleanItem>{}(sampleItem()));
    // Each mutation must change equality and the hash while id stays equal, so neither may depend
    // on id alone. The hash check is strict, so a collision on any row fails the test.
    for (const auto& [field, mutate] : mutations) {
        CleanItem changed = base;
        mutate(changed);
        EXPECT_NE(base, changed) << field;
        EXPECT_EQ(base.id, changed.id) << field;
        EXPECT_NE(baseHash, std::hash<CleanItem>{}(changed)) << field;
    }
}

TEST(CleanItem, SameIdInTwoCategoriesAreDifferentValues)
{
    CleanItem large = sampleItem();
    CleanItem duplicate = large;
    duplicate.category = DiskCategory::duplicates;
    duplicate.groupID = "abc";
    // The two items share an id but differ in category and groupID, so the set keeps both.
    std::unordered_set<CleanItem> set{large, duplicate};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CleanAction, EqualityByCaseAndPayload)
{
    EXPECT_NE(CleanAction::trash("/a"), CleanAction::trash("/b"));
    EXPECT_EQ(CleanAction::trash("/a"), CleanAction::trash("/a"));
    EXPECT_EQ(CleanAction::emptyTrash(), CleanAction::emptyTrash());
    // Device and runtime deletion with the same payload must differ in both equality and hash, so
    // the action's case feeds the hash and not only its payload.
    EXPECT_NE(CleanAction::simctlDeleteDevice("X"), CleanAction::simctlDeleteRuntime("X"));
    EXPECT_NE(std::hash<CleanAction>{}(CleanAction::simctlDeleteDevice("X")),
              std::hash<CleanAction>{}(CleanAction::simctlDeleteRuntime("X")));
    EXPECT_EQ(std::hash<CleanAction>{}(CleanAction::emptyTrash()), std::hash<CleanAction>{}(CleanAction::emptyTrash()));
}

TEST(DiskCategory, FromStringOnlyForExactValues)
{
    // Only exact lowercase spellings parse. Other casing, a trailing space, an empty string or an
    // unknown word gives nullopt.
    const std::vector<std::pair<std::string, std::optional<DiskCategory>>> cases = {
        {"rebuildable", DiskCategory::rebuildable}, {"duplicates", DiskCategory::duplicates},
        {"installers", DiskCategory::installers},   {"large", DiskCategory::large},
        {"Large", std::nullopt},                    {"", std::nullopt},
        {"large ", std::nullopt},                   {"trash", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(categoryFromValue(text), expected) << '"' << text << '"';
    // allDiskCategories holds four entries, starting with rebuildable and ending with large.
    ASSERT_EQ(allDiskCategories.size(), 4u);
    EXPECT_EQ(categoryValue(allDiskCategories[0]), "rebuildable");
    EXPECT_EQ(categoryValue(allDiskCategories[3]), "large");
}

TEST(Safety, FromIntegerAndOrder)
{
    // Values 0, 1 and 2 map to safe, caution and risky, and anything else gives nullopt. The
    // ordering rises in that same sequence, which allSafeties also follows from first to last.
    EXPECT_EQ(safetyFromValue(0), Safety::safe);
    EXPECT_EQ(safetyFromValue(1), Safety::caution);
    EXPECT_EQ(safetyFromValue(2), Safety::risky);
    EXPECT_EQ(safetyFromValue(3), std::nullopt);
    EXPECT_EQ(safetyFromValue(-1), std::nullopt);
    EXPECT_LT(Safety::safe, Safety::caution);
    EXPECT_LT(Safety::caution, Safety::risky);
    EXPECT_EQ(allSafeties.front(), Safety::safe);
    EXPECT_EQ(allSafeties.back(), Safety::risky);
}
