/*
 * A two-level Qt item model: top-level rows are application groups and child rows are their
 * processes, a child's index carrying its GroupNode as internal pointer and a group's index
 * carrying null. setGroups compares a new listing with the held nodes by key and reports the
 * difference in a fixed order: removals, one layout change for the new order, insertions, then
 * dataChanged only where a row's drawn text, box or bar would change, so selections, expansion and
 * persistent indexes survive each refresh. Marks are not stored: the options' callbacks say which
 * processes are markable and marked, setData only emits markToggled, and marksChanged asks views
 * to reread the check states.
 */
#include "Tarnwick/views/ProcessListModel.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/UsageBar.h"
#include "Tarnwick/views/ViewParts.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tarnwick::views {

using monitor::ProcGroup;
using monitor::ProcInfo;
using monitor::ProcessKey;

namespace {

// One decimal and a percent sign: 12.34 reads "12.3%".
QString percent(double cpu)
{
    return QString::number(cpu, 'f', 1) + QLatin1Char('%');
}

// Figures are compared as they read: a change the text doesn't show costs no
// repaint. Most figures don't move between refreshes, and those are never formatted.
bool sameShare(double a, double b)
{
    // For example 12.31 and 12.34 both read "12.3%", so they count as the same; the exact test
    // first skips formatting for unchanged values.
    return a == b || percent(a) == percent(b);
}

bool sameBytes(uint64_t a, uint64_t b)
{
    // Bytes are compared the same way, by their formatted text after an exact check.
    return a == b || engine::Fmt::bytes(a) == engine::Fmt::bytes(b);
}

// A group's bar as drawn: its filled width in 1/256 of a pixel. The
// rasterizer's coverage is no finer, so two bars that agree here look alike
// (at most one step of opacity on the pixel at their end).
long long barLength(uint64_t memory, double scale)
{
    // A zero or negative scale gives an empty bar; otherwise the fraction of the scale, turned
    // into a width by the usage bar and rounded in 1/256 steps.
    const double fraction = scale > 0 ? double(memory) / scale : 0.0;
    return std::llround(UsageBar::segmentWidth(fraction, ProcessRowDelegate::barWidth) * 256);
}

// The places of a group's processes by key: a sorted list (groups are small,
// and one allocation beats a hash table's many).
class Places {
public:
    // Pairs each row's key with its index, sorted by key, so lookups are binary searches; Rows
    // only needs size(), indexing and a key member.
    template <typename Rows>
    explicit Places(const Rows& rows)
    {
        entries_.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            entries_.emplace_back(rows[i].key, i);
        std::sort(entries_.begin(), entries_.end());
    }
    bool contains(const ProcessKey& key) const { return find(key) != entries_.end(); }
    // Only for keys that contains() confirms: for an absent key find returns the end, which must
    // not be dereferenced.
    size_t at(const ProcessKey& key) const { return find(key)->second; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<ProcessKey, size_t>>::const_iterator find(const ProcessKey& key) const
    {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& entry, const ProcessKey& k) { return entry.first < k; });
        // lower_bound gives the first entry not below the key; the equality test tells a match
        // from a mere insertion point.
        return it != entries_.end() && it->first == key ? it : entries_.end();
    }
    std::vector<std::pair<ProcessKey, size_t>> entries_;
};

} // namespace

// Missing callbacks are replaced by ones that always answer false (nothing markable, nothing
// marked), so every later call can be made unchecked.
ProcessListModel::ProcessListModel(Options options, QObject* parent) : QAbstractItemModel(parent), options_(std::move(options))
{
    if (!options_.markable)
        options_.markable = [](const ProcInfo&) { return false; };
    if (!options_.isMarked)
        options_.isMarked = [](const ProcessKey&) { return false; };
}

ProcessListModel::~ProcessListModel() = default;

// Copies what a group row and its process rows draw, summing CPU over the processes; the markable
// keys keep process order and allocate only once a first markable process appears.
std::unique_ptr<ProcessListModel::GroupNode> ProcessListModel::makeNode(const ProcGroup& group) const
{
    auto node = std::make_unique<GroupNode>();
    node->id = group.id;
    node->name = group.name;
    node->iconPath = group.iconPath;
    node->rows.reserve(group.processes.size());
    for (const ProcInfo& p : group.processes) {
        const bool markable = options_.markable(p);
        const ProcessKey key = p.key();
        node->rows.push_back({key, p.name, p.memory, p.cpu, markable});
        if (markable) {
            if (node->markable.empty())
                node->markable.reserve(group.processes.size());
            node->markable.push_back(key);
        }
        node->cpu += p.cpu;
    }
    node->memory = group.totalMemory();
    // An empty group keeps the node's default main PID and root flag.
    if (!group.processes.empty()) {
        const ProcInfo& main = group.main();
        node->mainPid = main.pid;
        node->mainIsRoot = main.uid == 0;
    }
    return node;
}

// True when two group rows would draw alike. The bar is first compared exactly, with the same
// memory and scale, and only otherwise by rounded length, so a scale change repaints only groups
// whose bar visibly moves.
bool ProcessListModel::sameLook(const GroupNode& a, double aScale, const GroupNode& b, double bScale)
{
    return a.name == b.name && a.iconPath == b.iconPath && a.rows.size() == b.rows.size() && a.mainPid == b.mainPid
        && a.mainIsRoot == b.mainIsRoot && sameBytes(a.memory, b.memory) && sameShare(a.cpu, b.cpu)
        && a.markable == b.markable // the lock, the box and whether it reads checked
        && ((a.memory == b.memory && aScale == bScale) || barLength(a.memory, aScale) == barLength(b.memory, bScale));
}

bool ProcessListModel::sameLook(const ProcessRow& a, const ProcessRow& b)
{
    return a.name == b.name && sameBytes(a.memory, b.memory) && sameShare(a.cpu, b.cpu) && a.markable == b.markable;
}

// Each node caches its row for parent() and indexOf(); this must run whenever groups_ changes,
// before the matching end notification reaches views.
void ProcessListModel::renumber()
{
    for (size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->row = static_cast<int>(i);
}

// Removes the rows under `parent` whose keys `wanted` doesn't hold, in runs from the bottom.
template <typename Item, typename KeyOf, typename Wanted>
void ProcessListModel::removeMissing(const QModelIndex& parent, std::vector<Item>& current, const Wanted& wanted,
                                     KeyOf keyOf)
{
    // Works from the bottom so earlier positions stay valid. Example: keys A B C D with A and D
    // wanted: D is kept, then B and C form one run, removed as rows 1 to 2, then A is kept.
    for (size_t end = current.size(); end > 0;) {
        if (wanted.contains(keyOf(current[end - 1]))) {
            --end;
            continue;
        }
        size_t begin = end - 1;
        while (begin > 0 && !wanted.contains(keyOf(current[begin - 1])))
            --begin;
        beginRemoveRows(parent, static_cast<int>(begin), static_cast<int>(end - 1));
        current.erase(current.begin() + static_cast<ptrdiff_t>(begin), current.begin() + static_cast<ptrdiff_t>(end));
        // Groups are renumbered inside the removal, so parent() already answers the new rows when
        // views handle endRemoveRows.
        if (!parent.isValid())
            renumber();
        endRemoveRows();
        end = begin;
    }
}

// `current` holds, in order, a part of `next` (by key): inserts the rest of
// `next` (moved out of it) where it belongs, in runs.
template <typename Item, typename KeyOf>
void ProcessListModel::insertNew(const QModelIndex& parent, std::vector<Item>& current, std::vector<Item>& next,
                                 KeyOf keyOf)
{
    // Example: current A C, next A B C D. At j = 1 C stands where B should, so k stops at C and B
    // is inserted as row 1; at j = 3 nothing remains in current, so D is inserted as row 3.
    // Inserted items are left moved-from in next.
    for (size_t j = 0; j < next.size(); ++j) {
        if (j < current.size() && keyOf(current[j]) == keyOf(next[j]))
            continue;
        size_t k = j;
        // A run of new items ends where the next surviving row stands.
        while (k < next.size() && !(j < current.size() && keyOf(current[j]) == keyOf(next[k])))
            ++k;
        beginInsertRows(parent, static_cast<int>(j), static_cast<int>(k - 1));
        current.insert(current.begin() + static_cast<ptrdiff_t>(j), std::make_move_iterator(next.begin() + static_cast<ptrdiff_t>(j)),
                       std::make_move_iterator(next.begin() + static_cast<ptrdiff_t>(k)));
        if (!parent.isValid())
            renumber();
        endInsertRows();
        // The loop's increment then lands just past the inserted run.
        j = k - 1;
    }
}

// Reports the rows whose look differs from their counterpart in `next`, one
// row at a time: a view repaints a whole range's span, rows that didn't change too.
void ProcessListModel::reportChanged(const QModelIndex& parent, const std::vector<ProcessRow>& current,
                                     const std::vector<ProcessRow>& next)
{
    // Rows are compared by position, so current and next must already hold the same keys in the
    // same order.
    for (size_t j = 0; j < current.size() && j < next.size(); ++j)
        if (!sameLook(current[j], next[j])) {
            const QModelIndex row = index(static_cast<int>(j), 0, parent);
            Q_EMIT dataChanged(row, row);
        }
}

// Puts the groups, and the processes of each group, in the order of their
// counterparts (`partners`, aligned with the groups; a partner's row is its
// place in the new listing), in one layout change that carries every
// persistent index along.
void ProcessListModel::reorder(std::vector<GroupNode*>& partners)
{
    // Groups need moving when partners' new rows are not ascending in the present order; then each
    // group's children get the same test.
    bool needed = false;
    for (size_t i = 1; i < groups_.size() && !needed; ++i)
        needed = partners[i - 1]->row > partners[i]->row;
    std::vector<std::optional<Places>> childOrder(groups_.size());
    for (size_t i = 0; i < groups_.size(); ++i) {
        const auto& rows = groups_[i]->rows;
        const auto& want = partners[i]->rows;
        // Cheap check first: the same keys in the same places.
        bool same = rows.size() == want.size();
        for (size_t k = 0; same && k < rows.size(); ++k)
            same = rows[k].key == want[k].key;
        if (same)
            continue;
        // Places is built only for groups whose child keys differ in place, and dropped again when
        // their order already agrees.
        const Places& order = childOrder[i].emplace(want);
        bool sorted = true;
        for (size_t k = 1; k < rows.size() && sorted; ++k)
            sorted = order.at(rows[k - 1].key) < order.at(rows[k].key);
        if (sorted)
            childOrder[i].reset();
        needed = needed || !sorted;
    }
    if (!needed)
        return;

    // The layout change protocol: persistent indexes are listed before anything moves and pointed
    // at their new places before layoutChanged.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    // What each persistent index stands for: a group by its node, a process by its group and key.
    struct Held {
        GroupNode* node;
        std::optional<ProcessKey> key;
    };
    std::vector<Held> held;
    held.reserve(static_cast<size_t>(from.size()));
    // A child index is remembered by its group node and key, a group index by its node, so both
    // can be found again after the moves.
    for (const QModelIndex& index : from) {
        if (GroupNode* parent = nodeOf(index))
            held.push_back({parent, parent->rows[static_cast<size_t>(index.row())].key});
        else
            held.push_back({groups_[static_cast<size_t>(index.row())].get(), std::nullopt});
    }
    std::vector<size_t> permutation(groups_.size());
    for (size_t i = 0; i < permutation.size(); ++i)
        permutation[i] = i;
    // Example: partner rows 2, 0, 1 give the permutation 1, 2, 0; a stable sort keeps equal rows
    // in place.
    std::stable_sort(permutation.begin(), permutation.end(),
                     [&](size_t a, size_t b) { return partners[a]->row < partners[b]->row; });
    std::vector<std::unique_ptr<GroupNode>> sorted;
    std::vector<GroupNode*> sortedPartners;
    sorted.reserve(groups_.size());
    sortedPartners.reserve(groups_.size());
    for (size_t i : permutation) {
        if (const auto& order = childOrder[i])
            std::stable_sort(groups_[i]->rows.begin(), groups_[i]->rows.end(), [&](const ProcessRow& a, const ProcessRow& b) {
                return order->at(a.key) < order->at(b.key);
            });
        sorted.push_back(std::move(groups_[i]));
        sortedPartners.push_back(partners[i]);
    }
    groups_ = std::move(sorted);
    partners = std::move(sortedPartners);
    renumber();
    QModelIndexList to;
    to.reserve(from.size());
    for (const Held& h : held) {
        if (!h.key) {
            to.push_back(createIndex(h.node->row, 0, nullptr));
            continue;
        }
        size_t row = 0;
        // The key is still in the node, as reordering only permutes its rows.
        while (row < h.node->rows.size() && h.node->rows[row].key != *h.key)
            ++row;
        to.push_back(createIndex(static_cast<int>(row), 0, h.node));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ProcessListModel::setGroups(const std::vector<ProcGroup>& listed)
{
    std::vector<std::unique_ptr<GroupNode>> next;
    next.reserve(listed.size());
    // Views of the new nodes' ids: the nodes stay where they are while it is used.
    std::unordered_map<std::string_view, size_t> wanted;
    wanted.reserve(listed.size());
    for (const ProcGroup& g : listed) {
        next.push_back(makeNode(g));
        next.back()->row = static_cast<int>(next.size() - 1);
        wanted.emplace(next.back()->id, next.size() - 1);
    }
    const double oldScale = maxMemory_;
    // The bar scale is the first listed group's memory, or 1.0 with no groups; a first group with
    // zero memory gives a zero scale, which empties every bar.
    maxMemory_ = next.empty() ? 1.0 : double(next.front()->memory);
    auto groupKey = [](const std::unique_ptr<GroupNode>& n) -> const std::string& { return n->id; };
    auto processKey = [](const ProcessRow& r) { return r.key; };

    // 1. Groups that went, then the processes that went from the groups that stay.
    removeMissing(QModelIndex(), groups_, wanted, groupKey);
    std::vector<GroupNode*> partners;
    partners.reserve(groups_.size());
    for (const auto& node : groups_)
        partners.push_back(next[wanted.at(node->id)].get());
    for (size_t i = 0; i < groups_.size(); ++i)
        removeMissing(createIndex(static_cast<int>(i), 0, nullptr), groups_[i]->rows, Places(partners[i]->rows), processKey);

    // 2. The new order, in one layout change.
    reorder(partners);

    // 3. New processes in the groups that stay, then new groups (with their processes).
    for (size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i]->rows.size() == partners[i]->rows.size())
            continue; // nothing new: after step 1 the rows are a part of the partner's
        std::vector<ProcessRow> rows = partners[i]->rows; // a copy: the partner keeps its rows for step 4
        insertNew(createIndex(static_cast<int>(i), 0, nullptr), groups_[i]->rows, rows, processKey);
    }
    // Taken before new groups are moved out of next; the survivors' fresh nodes stay in next, so
    // these pointers remain valid until the function returns.
    const std::vector<GroupNode*> surviving = partners;
    insertNew(QModelIndex(), groups_, next, groupKey);

    // 4. Changed figures are reported, then every row that stayed takes its new values.
    std::vector<GroupNode*> counterpart(groups_.size(), nullptr);
    // Survivors are in groups_ in the same order as in surviving, so one walk pairs them; newly
    // inserted groups get no counterpart and need no report.
    for (size_t i = 0, k = 0; i < groups_.size(); ++i)
        if (k < surviving.size() && groups_[i]->id == surviving[k]->id)
            counterpart[i] = surviving[k++];
    for (size_t i = 0; i < groups_.size(); ++i) {
        const GroupNode* fresh = counterpart[i];
        // The old node is judged at the old scale and the fresh one at the new scale, so a scale
        // change alone repaints a row only when its bar length changes.
        if (fresh && !sameLook(*groups_[i], oldScale, *fresh, maxMemory_)) {
            const QModelIndex row = index(static_cast<int>(i), 0);
            Q_EMIT dataChanged(row, row);
        }
    }
    for (size_t i = 0; i < groups_.size(); ++i) {
        GroupNode* fresh = counterpart[i];
        if (!fresh)
            continue;
        GroupNode& node = *groups_[i];
        // Child changes are reported before the rows are replaced, while the old values are still
        // there to compare.
        reportChanged(createIndex(static_cast<int>(i), 0, nullptr), node.rows, fresh->rows);
        // The fresh node's fields are moved out; next is destroyed on return.
        node.rows = std::move(fresh->rows);
        node.name = std::move(fresh->name);
        node.iconPath = std::move(fresh->iconPath);
        node.markable = std::move(fresh->markable);
        node.memory = fresh->memory;
        node.cpu = fresh->cpu;
        node.mainPid = fresh->mainPid;
        node.mainIsRoot = fresh->mainIsRoot;
    }
}

// Only the check state role is reported, for every group and every process under it, since any
// mark may have changed.
void ProcessListModel::marksChanged()
{
    if (groups_.empty())
        return;
    const QList<int> roles{Qt::CheckStateRole};
    Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(groups_.size()) - 1, 0), roles);
    for (const auto& node : groups_)
        if (!node->rows.empty())
            Q_EMIT dataChanged(createIndex(0, 0, node.get()),
                               createIndex(static_cast<int>(node->rows.size()) - 1, 0, node.get()), roles);
}

ProcessListModel::GroupNode* ProcessListModel::nodeOf(const QModelIndex& index) const
{
    // Null for a group's index; for a process the node of its group.
    return static_cast<GroupNode*>(index.internalPointer());
}

const std::string* ProcessListModel::groupID(const QModelIndex& index) const
{
    // Only valid, in-range group indexes have an id; a process index yields null.
    if (!index.isValid() || nodeOf(index) || index.row() < 0 || static_cast<size_t>(index.row()) >= groups_.size())
        return nullptr;
    return &groups_[static_cast<size_t>(index.row())]->id;
}

QModelIndex ProcessListModel::indexOf(const QString& tag) const
{
    // Tags are those TagRole returns: "g:" followed by a group id, or "p:" followed by a PID.
    if (tag.startsWith(QLatin1String("g:"))) {
        const std::string id = tag.mid(2).toStdString();
        for (const auto& node : groups_)
            if (node->id == id)
                return createIndex(node->row, 0, nullptr);
    } else if (tag.startsWith(QLatin1String("p:"))) {
        bool ok = false;
        const int pid = tag.mid(2).toInt(&ok);
        if (!ok)
            return {};
        // The first row with that PID in any group is returned; an unknown id or PID gives an
        // invalid index.
        for (const auto& node : groups_)
            for (size_t i = 0; i < node->rows.size(); ++i)
                if (node->rows[i].key.pid == pid)
                    return createIndex(static_cast<int>(i), 0, node.get());
    }
    return {};
}

QModelIndex ProcessListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return static_cast<size_t>(row) < groups_.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    // Only groups have children: a process index as parent, or an out-of-range group, gives
    // nothing.
    if (nodeOf(parent) || static_cast<size_t>(parent.row()) >= groups_.size())
        return {};
    GroupNode* node = groups_[static_cast<size_t>(parent.row())].get();
    return static_cast<size_t>(row) < node->rows.size() ? createIndex(row, 0, node) : QModelIndex();
}

QModelIndex ProcessListModel::parent(const QModelIndex& child) const
{
    const GroupNode* node = child.isValid() ? nodeOf(child) : nullptr;
    // The parent's row comes from the node's cached row, so renumber must have run.
    return node ? createIndex(node->row, 0, nullptr) : QModelIndex();
}

int ProcessListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(groups_.size());
    if (nodeOf(parent) || static_cast<size_t>(parent.row()) >= groups_.size())
        return 0;
    return static_cast<int>(groups_[static_cast<size_t>(parent.row())]->rows.size());
}

int ProcessListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::CheckState ProcessListModel::checkState(const QModelIndex& index) const
{
    if (const GroupNode* node = nodeOf(index)) {
        const ProcessRow& row = node->rows[static_cast<size_t>(index.row())];
        // A process reads checked when the marked callback says so.
        return options_.isMarked(row.key) ? Qt::Checked : Qt::Unchecked;
    }
    // A group's box is on when it has markable processes and all are marked.
    const GroupNode& node = *groups_[static_cast<size_t>(index.row())];
    // Example: markable A and B with only A marked reads unchecked; a group with no markable
    // process is always unchecked.
    const bool all = !node.markable.empty()
        && std::all_of(node.markable.begin(), node.markable.end(), [this](const ProcessKey& k) { return options_.isMarked(k); });
    return all ? Qt::Checked : Qt::Unchecked;
}

QVariant ProcessListModel::data(const QModelIndex& index, int role) const
{
    // Indexes of another model are refused.
    if (!index.isValid() || index.model() != this)
        return {};
    if (const GroupNode* parentNode = nodeOf(index)) {
        if (static_cast<size_t>(index.row()) >= parentNode->rows.size())
            return {};
        const ProcessRow& row = parentNode->rows[static_cast<size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(row.name);
        case TagRole: return QStringLiteral("p:") + QString::number(row.key.pid);
        case SubtitleRole: return withNumber(tr("PID %d"), "%d", row.key.pid);
        case CpuTextRole: return percent(row.cpu);
        case MemoryTextRole: return QString::fromStdString(engine::Fmt::bytes(row.memory));
        case MarkableRole: return row.markable;
        case Qt::CheckStateRole: return checkState(index);
        default: return {};
        }
    }
    if (static_cast<size_t>(index.row()) >= groups_.size())
        return {};
    const GroupNode& node = *groups_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(node.name);
    case TagRole: return QStringLiteral("g:") + QString::fromStdString(node.id);
    case SubtitleRole:
        // A single-process group shows its main PID; others their count, e.g. "3 processes".
        return node.rows.size() == 1 ? withNumber(tr("PID %d"), "%d", node.mainPid)
                                     : withNumber(tr("%lld processes"), "%lld", static_cast<long long>(node.rows.size()));
    case CpuTextRole: return tr("%.1f%% CPU").replace(QLatin1String("%.1f%%"), percent(node.cpu));
    case MemoryTextRole: return QString::fromStdString(engine::Fmt::bytes(node.memory));
    // A first group with no memory leaves every bar empty.
    case BarFractionRole: return maxMemory_ > 0 ? double(node.memory) / maxMemory_ : 0.0;
    case MarkableRole: return !node.markable.empty();
    case LockedRole: return node.markable.empty();
    // The chevron shows only for groups of two or more processes.
    case ChevronVisibleRole: return node.rows.size() >= 2;
    case IconPathRole: return node.iconPath ? QVariant(QString::fromStdString(*node.iconPath)) : QVariant();
    case SymbolRole: return node.mainIsRoot ? QStringLiteral("gearshape.2") : QStringLiteral("terminal");
    case Qt::ToolTipRole: return node.markable.empty() ? QVariant(tr("System process — can't be quit")) : QVariant();
    case Qt::CheckStateRole: return checkState(index);
    default: return {};
    }
}

Qt::ItemFlags ProcessListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ProcessListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.model() != this)
        return false;
    // Only exactly Qt::Checked turns marks on; any other value turns them off.
    const bool on = value.toInt() == Qt::Checked;
    std::vector<ProcessKey> keys;
    // A process contributes its key only when markable; a group contributes all its markable keys.
    if (const GroupNode* node = nodeOf(index)) {
        const ProcessRow& row = node->rows[static_cast<size_t>(index.row())];
        if (row.markable)
            keys.push_back(row.key);
    } else if (static_cast<size_t>(index.row()) < groups_.size()) {
        keys = groups_[static_cast<size_t>(index.row())]->markable;
    }
    // Returns false when nothing can be marked; otherwise the change is only requested through
    // markToggled, and the view rereads the state after marksChanged.
    if (keys.empty())
        return false;
    Q_EMIT markToggled(keys, on);
    return true;
}

} // namespace tarnwick::views
