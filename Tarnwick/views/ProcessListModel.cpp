#include "Tarnwick/views/ProcessListModel.h"

#include "Tarnwick/engine/Fmt.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tarnwick::views {

using monitor::ProcGroup;
using monitor::ProcInfo;
using monitor::ProcessKey;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProcessesView", text);
}

QString withNumber(QString text, const char* placeholder, long long n)
{
    return text.replace(QLatin1String(placeholder), QString::number(n));
}

QString percent(double cpu)
{
    return QString::number(cpu, 'f', 1) + QLatin1Char('%');
}

// Two shares that read the same with one decimal are the same on screen.
bool sameTenth(double a, double b)
{
    return std::llround(a * 10) == std::llround(b * 10);
}

struct KeyHash {
    size_t operator()(const ProcessKey& k) const noexcept
    {
        return std::hash<int32_t>{}(k.pid) ^ (std::hash<uint64_t>{}(k.startTime) << 1);
    }
};

template <typename Key>
using PositionMap = std::conditional_t<std::is_same_v<Key, ProcessKey>, std::unordered_map<Key, size_t, KeyHash>,
                                       std::unordered_map<Key, size_t>>;

} // namespace

ProcessListModel::ProcessListModel(Options options, QObject* parent) : QAbstractItemModel(parent), options_(std::move(options))
{
    if (!options_.markable)
        options_.markable = [](const ProcInfo&) { return false; };
    if (!options_.isMarked)
        options_.isMarked = [](const ProcessKey&) { return false; };
}

ProcessListModel::~ProcessListModel() = default;

std::unique_ptr<ProcessListModel::GroupNode> ProcessListModel::makeNode(ProcGroup group) const
{
    auto node = std::make_unique<GroupNode>();
    node->rows.reserve(group.processes.size());
    for (const ProcInfo& p : group.processes) {
        const bool markable = options_.markable(p);
        node->rows.push_back({p, markable});
        if (markable)
            node->markable.push_back(p.key());
        node->cpu += p.cpu;
    }
    node->memory = group.totalMemory();
    node->group = std::move(group);
    return node;
}

bool ProcessListModel::sameLook(const GroupNode& a, const GroupNode& b)
{
    const ProcGroup& x = a.group;
    const ProcGroup& y = b.group;
    return x.name == y.name && x.iconPath == y.iconPath && x.processes.size() == y.processes.size()
        && x.main().pid == y.main().pid && (x.main().uid == 0) == (y.main().uid == 0) && a.memory == b.memory
        && sameTenth(a.cpu, b.cpu) && a.markable.empty() == b.markable.empty();
}

bool ProcessListModel::sameLook(const ProcessRow& a, const ProcessRow& b)
{
    return a.info.name == b.info.name && a.info.memory == b.info.memory && sameTenth(a.info.cpu, b.info.cpu)
        && a.markable == b.markable;
}

void ProcessListModel::renumber()
{
    for (size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->row = static_cast<int>(i);
}

// Turns `current` (the rows under `parent`) into `next` with row signals:
// removals, one layout change for a new order, insertions, then an update of
// every surviving row (dataChanged for those whose look changed). `level` is
// what the rows' indexes carry as internal pointer.
template <typename Item, typename KeyOf, typename Same, typename Update>
void ProcessListModel::reconcile(const QModelIndex& parent, void* level, std::vector<Item>& current,
                                 std::vector<Item>& next, KeyOf keyOf, Same same, Update update)
{
    using Key = std::decay_t<decltype(keyOf(next.front()))>;
    PositionMap<Key> wanted;
    wanted.reserve(next.size());
    for (size_t i = 0; i < next.size(); ++i)
        wanted.emplace(keyOf(next[i]), i);

    // 1. Rows that went, in runs from the bottom.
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
        if (!parent.isValid())
            renumber();
        endRemoveRows();
        end = begin;
    }

    // 2. The rows left, into the new order.
    std::vector<size_t> order(current.size());
    for (size_t i = 0; i < current.size(); ++i)
        order[i] = wanted.at(keyOf(current[i]));
    if (!std::is_sorted(order.begin(), order.end())) {
        const QList<QPersistentModelIndex> parents = parent.isValid() ? QList<QPersistentModelIndex>{parent}
                                                                      : QList<QPersistentModelIndex>{};
        Q_EMIT layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
        QModelIndexList from;
        std::vector<Key> keys;
        for (const QModelIndex& index : persistentIndexList()) {
            if (index.internalPointer() == level && index.row() < static_cast<int>(current.size())) {
                from.push_back(index);
                keys.push_back(keyOf(current[static_cast<size_t>(index.row())]));
            }
        }
        std::vector<size_t> permutation(current.size());
        for (size_t i = 0; i < permutation.size(); ++i)
            permutation[i] = i;
        std::sort(permutation.begin(), permutation.end(), [&](size_t a, size_t b) { return order[a] < order[b]; });
        std::vector<Item> sorted;
        sorted.reserve(current.size());
        for (size_t i : permutation)
            sorted.push_back(std::move(current[i]));
        current = std::move(sorted);
        if (!parent.isValid())
            renumber();
        PositionMap<Key> rowOf;
        for (size_t i = 0; i < current.size(); ++i)
            rowOf.emplace(keyOf(current[i]), i);
        QModelIndexList to;
        for (size_t i = 0; i < keys.size(); ++i)
            to.push_back(createIndex(static_cast<int>(rowOf.at(keys[i])), from[static_cast<qsizetype>(i)].column(), level));
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New rows, in runs. The rows before position j are next's first j.
    std::vector<bool> surviving(next.size(), false);
    for (const Item& item : current)
        surviving[wanted.at(keyOf(item))] = true;
    for (size_t j = 0; j < next.size(); ++j) {
        if (surviving[j])
            continue;
        size_t k = j;
        while (k < next.size() && !surviving[k])
            ++k;
        beginInsertRows(parent, static_cast<int>(j), static_cast<int>(k - 1));
        current.insert(current.begin() + static_cast<ptrdiff_t>(j), std::make_move_iterator(next.begin() + static_cast<ptrdiff_t>(j)),
                       std::make_move_iterator(next.begin() + static_cast<ptrdiff_t>(k)));
        if (!parent.isValid())
            renumber();
        endInsertRows();
        j = k - 1;
    }

    // 4. The rows that stayed take their new figures; changed looks are reported in runs.
    std::optional<size_t> runStart;
    auto flush = [&](size_t end) {
        if (!runStart)
            return;
        Q_EMIT dataChanged(index(static_cast<int>(*runStart), 0, parent), index(static_cast<int>(end - 1), 0, parent));
        runStart.reset();
    };
    for (size_t j = 0; j < next.size(); ++j) {
        if (!surviving[j]) {
            flush(j);
            continue;
        }
        const bool changed = !same(current[j], next[j]);
        update(current[j], next[j]);
        if (changed && !runStart)
            runStart = j;
        else if (!changed)
            flush(j);
    }
    flush(next.size());
}

void ProcessListModel::updateChildren(GroupNode& node, std::vector<ProcessRow> next)
{
    const QModelIndex parent = createIndex(node.row, 0, nullptr);
    reconcile(parent, &node, node.rows, next, [](const ProcessRow& r) { return r.info.key(); },
              [](const ProcessRow& a, const ProcessRow& b) { return sameLook(a, b); },
              [](ProcessRow& row, ProcessRow& fresh) { row = std::move(fresh); });
}

void ProcessListModel::setGroups(std::vector<ProcGroup> listed)
{
    std::vector<std::unique_ptr<GroupNode>> next;
    next.reserve(listed.size());
    for (ProcGroup& g : listed)
        next.push_back(makeNode(std::move(g)));
    const double maxMem = next.empty() ? 1.0 : double(next.front()->memory);
    const bool scaleChanged = maxMem != maxMemory_;
    maxMemory_ = maxMem;

    reconcile(QModelIndex(), nullptr, groups_, next, [](const std::unique_ptr<GroupNode>& n) { return n->group.id; },
              [scaleChanged](const std::unique_ptr<GroupNode>& a, const std::unique_ptr<GroupNode>& b) {
                  return !scaleChanged && sameLook(*a, *b);
              },
              [this](std::unique_ptr<GroupNode>& node, std::unique_ptr<GroupNode>& fresh) {
                  updateChildren(*node, std::move(fresh->rows));
                  node->group = std::move(fresh->group);
                  node->markable = std::move(fresh->markable);
                  node->memory = fresh->memory;
                  node->cpu = fresh->cpu;
              });
}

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
    return static_cast<GroupNode*>(index.internalPointer());
}

const ProcGroup* ProcessListModel::group(const QModelIndex& index) const
{
    if (!index.isValid() || nodeOf(index) || index.row() < 0 || static_cast<size_t>(index.row()) >= groups_.size())
        return nullptr;
    return &groups_[static_cast<size_t>(index.row())]->group;
}

const ProcInfo* ProcessListModel::process(const QModelIndex& index) const
{
    const GroupNode* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || index.row() < 0 || static_cast<size_t>(index.row()) >= node->rows.size())
        return nullptr;
    return &node->rows[static_cast<size_t>(index.row())].info;
}

const ProcGroup* ProcessListModel::owningGroup(const QModelIndex& index) const
{
    if (const GroupNode* node = index.isValid() ? nodeOf(index) : nullptr)
        return &node->group;
    return group(index);
}

QModelIndex ProcessListModel::indexOf(const QString& tag) const
{
    if (tag.startsWith(QLatin1String("g:"))) {
        const std::string id = tag.mid(2).toStdString();
        for (const auto& node : groups_)
            if (node->group.id == id)
                return createIndex(node->row, 0, nullptr);
    } else if (tag.startsWith(QLatin1String("p:"))) {
        bool ok = false;
        const int pid = tag.mid(2).toInt(&ok);
        if (!ok)
            return {};
        for (const auto& node : groups_)
            for (size_t i = 0; i < node->rows.size(); ++i)
                if (node->rows[i].info.pid == pid)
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
    if (nodeOf(parent) || static_cast<size_t>(parent.row()) >= groups_.size())
        return {};
    GroupNode* node = groups_[static_cast<size_t>(parent.row())].get();
    return static_cast<size_t>(row) < node->rows.size() ? createIndex(row, 0, node) : QModelIndex();
}

QModelIndex ProcessListModel::parent(const QModelIndex& child) const
{
    const GroupNode* node = child.isValid() ? nodeOf(child) : nullptr;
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
        return options_.isMarked(row.info.key()) ? Qt::Checked : Qt::Unchecked;
    }
    // A group's box is on when it has markable processes and all are marked.
    const GroupNode& node = *groups_[static_cast<size_t>(index.row())];
    const bool all = !node.markable.empty()
        && std::all_of(node.markable.begin(), node.markable.end(), [this](const ProcessKey& k) { return options_.isMarked(k); });
    return all ? Qt::Checked : Qt::Unchecked;
}

QVariant ProcessListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    if (const GroupNode* parentNode = nodeOf(index)) {
        if (static_cast<size_t>(index.row()) >= parentNode->rows.size())
            return {};
        const ProcessRow& row = parentNode->rows[static_cast<size_t>(index.row())];
        const ProcInfo& p = row.info;
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(p.name);
        case TagRole: return QStringLiteral("p:") + QString::number(p.pid);
        case SubtitleRole: return withNumber(tr("PID %d"), "%d", p.pid);
        case CpuTextRole: return percent(p.cpu);
        case MemoryTextRole: return QString::fromStdString(engine::Fmt::bytes(p.memory));
        case MarkableRole: return row.markable;
        case Qt::CheckStateRole: return checkState(index);
        default: return {};
        }
    }
    if (static_cast<size_t>(index.row()) >= groups_.size())
        return {};
    const GroupNode& node = *groups_[static_cast<size_t>(index.row())];
    const ProcGroup& g = node.group;
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(g.name);
    case TagRole: return QStringLiteral("g:") + QString::fromStdString(g.id);
    case SubtitleRole:
        return g.processes.size() == 1 ? withNumber(tr("PID %d"), "%d", g.main().pid)
                                       : withNumber(tr("%lld processes"), "%lld", static_cast<long long>(g.processes.size()));
    case CpuTextRole: return tr("%.1f%% CPU").replace(QLatin1String("%.1f%%"), percent(node.cpu));
    case MemoryTextRole: return QString::fromStdString(engine::Fmt::bytes(node.memory));
    // A first group with no memory leaves every bar empty.
    case BarFractionRole: return maxMemory_ > 0 ? double(node.memory) / maxMemory_ : 0.0;
    case MarkableRole: return !node.markable.empty();
    case LockedRole: return node.markable.empty();
    case ChevronVisibleRole: return g.processes.size() >= 2;
    case IconPathRole: return g.iconPath ? QVariant(QString::fromStdString(*g.iconPath)) : QVariant();
    case SymbolRole: return g.main().uid == 0 ? QStringLiteral("gearshape.2") : QStringLiteral("terminal");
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
    const bool on = value.toInt() == Qt::Checked;
    std::vector<ProcessKey> keys;
    if (const GroupNode* node = nodeOf(index)) {
        const ProcessRow& row = node->rows[static_cast<size_t>(index.row())];
        if (row.markable)
            keys.push_back(row.info.key());
    } else if (static_cast<size_t>(index.row()) < groups_.size()) {
        keys = groups_[static_cast<size_t>(index.row())]->markable;
    }
    if (keys.empty())
        return false;
    Q_EMIT markToggled(keys, on);
    return true;
}

} // namespace tarnwick::views
