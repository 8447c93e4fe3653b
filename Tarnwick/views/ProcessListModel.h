#pragma once
#include "Tarnwick/monitor/ProcGroup.h"
#include "Tarnwick/monitor/ProcInfo.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::views {

// The processes list as a tree: one top-level row per listed group, its
// processes as its children. `setGroups` applies a new listing in place:
// rows that went are removed, new ones inserted, rows that moved are
// reordered by a layout change (persistent indexes follow them), and rows
// that would be drawn differently (compared as the texts and bar read, not
// the raw figures) report dataChanged, each on its own. It never resets, so a
// view keeps its scroll position, expanded groups, selection and focus across
// refreshes.
//
// Groups are identified by their id, processes by (pid, start time): a
// process that took a pid that another one left is a new row.
//
// The marks live with the screen; the model asks `isMarked` when it draws a
// checkbox and reports a click on one through `markToggled`. Main thread only.
class ProcessListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        TagRole = Qt::UserRole,    // "g:" + group id, or "p:" + pid
        SubtitleRole,              // group: "PID %d" or "%lld processes"; process: "PID %d"
        CpuTextRole,               // "%.1f%% CPU" (group) or "%.1f%%" (process)
        MemoryTextRole,            // the memory figure
        BarFractionRole,           // group: memory ÷ the first listed group's memory
        MarkableRole,              // whether the checkbox is enabled
        LockedRole,                // group: none of its processes is markable
        ChevronVisibleRole,        // group: it lists two or more processes
        IconPathRole,              // group: its icon path, or nothing
        SymbolRole,                // group: the fallback symbol ("gearshape.2" for root's, else "terminal")
    };

    struct Options {
        std::function<bool(const monitor::ProcInfo&)> markable;
        std::function<bool(const monitor::ProcessKey&)> isMarked;
    };

    explicit ProcessListModel(Options options, QObject* parent = nullptr);
    ~ProcessListModel() override;

    // Applies a new listing (already filtered, in display order) in place.
    void setGroups(const std::vector<monitor::ProcGroup>& listed);
    // The marks changed: every checkbox is drawn again.
    void marksChanged();

    const std::string* groupID(const QModelIndex& index) const; // top-level rows
    QModelIndex indexOf(const QString& tag) const; // invalid when not listed
    size_t groupCount() const { return groups_.size(); }
    double maxMemory() const { return maxMemory_; }

    // Clicking a checkbox: marks (or unmarks) the row's markable processes.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // A checkbox was turned on or off: these processes are to be marked or unmarked.
    void markToggled(const std::vector<monitor::ProcessKey>& keys, bool on);

private:
    // What a process row shows, and whether its box may be checked.
    struct ProcessRow {
        monitor::ProcessKey key;
        std::string name;
        uint64_t memory = 0;
        double cpu = 0;
        bool markable = false;
    };
    struct GroupNode {
        std::string id;
        std::string name;
        std::optional<std::string> iconPath;
        std::vector<ProcessRow> rows; // the processes with their markable flag, in the group's order
        std::vector<monitor::ProcessKey> markable;
        uint64_t memory = 0;
        double cpu = 0;
        int32_t mainPid = 0;     // the group's representative process
        bool mainIsRoot = false; // … belongs to root
        int row = 0;
    };

    std::unique_ptr<GroupNode> makeNode(const monitor::ProcGroup& group) const;
    // Whether a row would be drawn alike; a group's bar depends on the scale it is drawn against.
    static bool sameLook(const GroupNode& a, double aScale, const GroupNode& b, double bScale);
    static bool sameLook(const ProcessRow& a, const ProcessRow& b);
    void renumber();
    // The steps of applying a listing, each over one level of rows.
    template <typename Item, typename KeyOf, typename Wanted>
    void removeMissing(const QModelIndex& parent, std::vector<Item>& current, const Wanted& wanted, KeyOf keyOf);
    template <typename Item, typename KeyOf>
    void insertNew(const QModelIndex& parent, std::vector<Item>& current, std::vector<Item>& next, KeyOf keyOf);
    void reportChanged(const QModelIndex& parent, const std::vector<ProcessRow>& current, const std::vector<ProcessRow>& next);
    void reorder(std::vector<GroupNode*>& partners);
    GroupNode* nodeOf(const QModelIndex& index) const; // the group node a child row belongs to
    Qt::CheckState checkState(const QModelIndex& index) const;

    Options options_;
    std::vector<std::unique_ptr<GroupNode>> groups_;
    double maxMemory_ = 1.0;
};

} // namespace tarnwick::views
