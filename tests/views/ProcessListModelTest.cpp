#include "ProcessesViewFakes.h"

#include "Tarnwick/views/ProcessListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;
using monitor::ProcGroup;
using monitor::ProcInfo;
using views::ProcessListModel;

namespace {

// Qt's model checker reports through warnings; the test counts them.
int checkerWarnings = 0;
QtMessageHandler previousHandler = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        ++checkerWarnings;
    previousHandler(type, context, message);
}

std::vector<QString> tagsOf(const ProcessListModel& model)
{
    std::vector<QString> out;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        out.push_back(group.data(ProcessListModel::TagRole).toString());
        for (int p = 0; p < model.rowCount(group); ++p)
            out.push_back(model.index(p, 0, group).data(ProcessListModel::TagRole).toString());
    }
    return out;
}

std::vector<QString> tagsOf(const std::vector<ProcGroup>& groups)
{
    std::vector<QString> out;
    for (const ProcGroup& g : groups) {
        out.push_back(QStringLiteral("g:") + QString::fromStdString(g.id));
        for (const ProcInfo& p : g.processes)
            out.push_back(QStringLiteral("p:") + QString::number(p.pid));
    }
    return out;
}

} // namespace

// Random listings one after another: after each the model shows exactly the
// listing, Qt's model checker finds nothing wrong with the signals, nothing
// is ever reset, and a persistent index follows its row or becomes invalid
// with it.
TEST(ProcessListModel, RandomListingsAreAppliedInPlaceAndConsistently)
{
    ProcessListModel model({[](const ProcInfo& p) { return p.uid == myUid; }, [](const monitor::ProcessKey&) { return false; }});
    previousHandler = qInstallMessageHandler(countWarnings);
    checkerWarnings = 0;
    QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    std::mt19937 random(11);
    for (int round = 0; round < 150; ++round) {
        // Up to 12 groups out of 20 possible, each with up to 6 processes out
        // of 10 possible pids, start times sometimes changing (a reused pid).
        std::vector<ProcGroup> listing;
        std::vector<int> ids(20);
        for (int i = 0; i < 20; ++i)
            ids[static_cast<size_t>(i)] = i;
        std::shuffle(ids.begin(), ids.end(), random);
        const int groups = static_cast<int>(random() % 13);
        for (int g = 0; g < groups; ++g) {
            const int id = ids[static_cast<size_t>(g)];
            ProcGroup group{"name:g" + std::to_string(id), "g" + std::to_string(id), std::nullopt, {}};
            std::vector<int> pids(10);
            for (int k = 0; k < 10; ++k)
                pids[static_cast<size_t>(k)] = id * 100 + k;
            std::shuffle(pids.begin(), pids.end(), random);
            const int count = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < count; ++k) {
                ProcInfo p = process(pids[static_cast<size_t>(k)], group.name, random() % 1000);
                p.startTime = (random() % 4 == 0) ? 1 : 2;
                group.processes.push_back(p);
            }
            listing.push_back(group);
        }
        // Persistent indexes on a few rows, by tag, before the change.
        std::vector<std::pair<QPersistentModelIndex, QString>> held;
        for (int g = 0; g < model.rowCount() && g < 4; ++g) {
            const QModelIndex group = model.index(g, 0);
            held.emplace_back(group, group.data(ProcessListModel::TagRole).toString());
            if (model.rowCount(group) > 0)
                held.emplace_back(model.index(0, 0, group), model.index(0, 0, group).data(ProcessListModel::TagRole).toString());
        }
        model.setGroups(listing);
        ASSERT_EQ(tagsOf(model), tagsOf(listing)) << "round " << round;
        for (const auto& [index, tag] : held)
            if (index.isValid()) {
                EXPECT_EQ(index.data(ProcessListModel::TagRole).toString(), tag) << "round " << round;
            }
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(checkerWarnings, 0);
    qInstallMessageHandler(previousHandler);
}

namespace {

// Two groups of one process each: "big" (the scale of every bar) and "small".
std::vector<ProcGroup> pair(uint64_t bigMemory, double bigCpu, uint64_t smallMemory, double smallCpu)
{
    ProcInfo big = process(10, "big", bigMemory);
    big.cpu = bigCpu;
    ProcInfo small = process(20, "small", smallMemory);
    small.cpu = smallCpu;
    return {ProcGroup{"name:big", "big", std::nullopt, {big}}, ProcGroup{"name:small", "small", std::nullopt, {small}}};
}

} // namespace

// A refresh reports exactly the rows whose drawing changes, each on its own
// (a range would repaint every row between): a figure that reads the same
// once formatted, or a bar that moves by less than can be drawn, costs no
// repaint.
TEST(ProcessListModel, ARefreshReportsOnlyTheRowsThatLookDifferent)
{
    struct Case {
        const char* what;
        std::vector<ProcGroup> after;
        std::set<QString> changed;
    };
    const auto before = pair(2'000'000'000, 1.04, 500'000'000, 0.0);
    const std::vector<Case> cases{
        {"nothing changed", before, {}},
        {"a share that reads the same", pair(2'000'000'000, 1.01, 500'000'000, 0.04), {}},
        {"a share that reads differently", pair(2'000'000'000, 1.06, 500'000'000, 0.0), {"g:name:big", "p:10"}},
        {"memory that reads the same, bars that don't move", pair(2'000'000'100, 1.04, 500'000'100, 0.0), {}},
        {"memory that reads differently", pair(2'000'000'000, 1.04, 510'000'000, 0.0), {"g:name:small", "p:20"}},
        {"a new scale moves the other bar", pair(2'020'000'000, 1.04, 500'000'000, 0.0),
         {"g:name:big", "p:10", "g:name:small"}},
    };
    for (const Case& c : cases) {
        ProcessListModel model({[](const ProcInfo&) { return true; }, [](const monitor::ProcessKey&) { return false; }});
        model.setGroups(before);
        std::set<QString> changed;
        int ranges = 0;
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            if (from != to)
                ++ranges;
            changed.insert(from.data(ProcessListModel::TagRole).toString());
        });
        model.setGroups(c.after);
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(ranges, 0) << c.what;
    }
}
