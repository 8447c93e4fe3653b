/*
 * Checks the value behaviour of views::Route: equality, hashing through std::hash and QHash, and
 * the numbering of its cases. A helper builds one route of each kind in a fixed order: the
 * overview, a disk route per entry of engine::allDiskCategories, then memory. The tests compare
 * every pair and use the routes as keys.
 */
#include "Tarnwick/views/Route.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace tarnwick;
using tarnwick::views::Route;
using engine::DiskCategory;

namespace {

std::vector<Route> everyRoute()
{
    std::vector<Route> routes{Route::overview()};
    for (DiskCategory c : engine::allDiskCategories)
        routes.push_back(Route::disk(c));
    routes.push_back(Route::memory());
    return routes;
}

} // namespace

TEST(Route, EqualOnlyToTheSameCaseAndCategory)
{
    EXPECT_EQ(Route::disk(DiskCategory::rebuildable), Route::disk(DiskCategory::rebuildable));
    EXPECT_NE(Route::disk(DiskCategory::rebuildable), Route::disk(DiskCategory::large));
    // The overview and memory cases carry no category, even though they store one.
    EXPECT_NE(Route::overview(), Route::disk(DiskCategory::rebuildable));
    EXPECT_NE(Route::memory(), Route::disk(DiskCategory::rebuildable));
    EXPECT_NE(Route::overview(), Route::memory());

    // Compares every ordered pair, so two distinct routes that compare equal, or a route unequal
    // to itself, fail with both indices printed.
    const auto routes = everyRoute();
    for (size_t i = 0; i < routes.size(); ++i)
        for (size_t j = 0; j < routes.size(); ++j)
            EXPECT_EQ(routes[i] == routes[j], i == j) << i << " " << j;
}

TEST(Route, EqualRoutesHashAlikeAndTheSixAreDistinctKeys)
{
    const auto routes = everyRoute();
    for (const Route& r : routes)
        EXPECT_EQ(std::hash<Route>{}(r), std::hash<Route>{}(Route(r)));

    std::unordered_set<Route> set(routes.begin(), routes.end());
    // Six distinct keys means allDiskCategories has four entries, none colliding, with the
    // overview and memory as the other two.
    EXPECT_EQ(set.size(), 6u);
    EXPECT_EQ(set.count(Route::disk(DiskCategory::installers)), 1u);

    // As a tag: the one row tagged with an equal route is found.
    QHash<Route, int> rows;
    for (size_t i = 0; i < routes.size(); ++i)
        rows.insert(routes[i], int(i));
    // Indices follow everyRoute's order: 0 is the overview, so duplicates at 2 is the second
    // category and memory at 5 is the last route.
    EXPECT_EQ(rows.value(Route::disk(DiskCategory::duplicates), -1), 2);
    EXPECT_EQ(rows.value(Route::memory(), -1), 5);
}

TEST(Route, CaseOrderAndPayload)
{
    EXPECT_EQ(int(Route::Case::overview), 0);
    EXPECT_EQ(int(Route::Case::disk), 1);
    EXPECT_EQ(int(Route::Case::memory), 2);
    EXPECT_TRUE(Route::disk(DiskCategory::large).isDisk());
    EXPECT_EQ(Route::disk(DiskCategory::large).category(), DiskCategory::large);
    EXPECT_FALSE(Route::memory().isDisk());
}
