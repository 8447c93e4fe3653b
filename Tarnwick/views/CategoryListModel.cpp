#include "Tarnwick/views/CategoryListModel.h"

#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/ViewParts.h"

#include <unordered_map>

namespace tarnwick::views {

bool CategoryListModel::Entry::sameContent(const Entry& other) const
{
    return section == other.section && title == other.title && fraction == other.fraction && name == other.name &&
        kind == other.kind && detail == other.detail && item == other.item;
}

CategoryListModel::CategoryListModel(QObject* parent) : QAbstractListModel(parent)
{
    filesLater_.setSingleShot(true);
    filesLater_.setInterval(0);
    connect(&filesLater_, &QTimer::timeout, this, [this] { askFiles(filesPerTurn); });
}

int CategoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& e = entries_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return e.section ? e.title : e.name;
    case Qt::ToolTipRole:
        // The whole name and path, shown literally whatever they contain.
        return e.section ? QVariant() : QVariant(plainToolTip(e.name + QLatin1Char('\n') + e.detail));
    case idRole:
        return e.section ? QVariant() : QVariant(QByteArray(e.item.id.data(), static_cast<qsizetype>(e.item.id.size())));
    case sectionRole: return e.section;
    case checkedRole: return checked(index.row());
    default: return {};
    }
}

Qt::ItemFlags CategoryListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    // A set's title is no row of its own to the user: a click on it leaves
    // the selection as it is, and the arrow keys pass over it.
    if (entries_[static_cast<size_t>(index.row())].section)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

std::optional<int> CategoryListModel::rowOf(const std::string& id) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].section && entries_[i].item.id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

bool CategoryListModel::checked(int row) const
{
    const Entry& e = entries_.at(static_cast<size_t>(row));
    return !e.section && isChecked_ && isChecked_(e.item.id);
}

void CategoryListModel::checksChanged()
{
    if (!entries_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {checkedRole});
}

CategoryListModel::Entry CategoryListModel::entryFor(const Source& source, const DetailText& detail,
                                                     std::optional<QString> iconName)
{
    Entry entry;
    entry.section = source.section;
    entry.title = source.title;
    if (source.item) {
        entry.item = *source.item;
        entry.name = displayText(entry.item.name);
        entry.kind = displayText(entry.item.kind);
        entry.detail = detail(entry.item);
        entry.filesAsked = iconName.has_value();
        entry.iconName = iconName.value_or(QString());
    }
    entry.fraction = source.fraction;
    return entry;
}

void CategoryListModel::updateRows(size_t count, const std::function<bool(size_t)>& update)
{
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < count; ++i) {
        if (!update(i))
            continue;
        if (first < 0)
            first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

void CategoryListModel::refreshFiles()
{
    for (Entry& e : entries_)
        e.filesAsked = false;
    askFiles(filesAtOnce);
}

void CategoryListModel::askFiles(size_t limit)
{
    // The rows from the top first: they are the ones a new list shows.
    size_t asked = 0;
    bool more = false;
    updateRows(entries_.size(), [&](size_t i) {
        Entry& e = entries_[i];
        if (e.filesAsked)
            return false;
        if (asked == limit) {
            more = true;
            return false;
        }
        ++asked;
        e.filesAsked = true;
        QString name = e.section ? QString() : FileIcon::themeIconName(e.item.url);
        if (name == e.iconName)
            return false;
        e.iconName = std::move(name);
        return true;
    });
    if (more)
        filesLater_.start();
}

void CategoryListModel::setRows(const std::vector<Source>& rows, const DetailText& detail)
{
    // The same rows in the same order (a publication that changed some items
    // or none): copy only what changed. Keys follow from the order alone, so
    // they stay as they are.
    bool sameRows = rows.size() == entries_.size();
    for (size_t i = 0; i < rows.size() && sameRows; ++i) {
        const Entry& e = entries_[i];
        const Source& r = rows[i];
        sameRows = e.section == r.section && (r.section ? e.title == r.title : r.item && e.item.id == r.item->id);
    }
    if (!sameRows) {
        // Another filter or order: the rows that stay keep what was found
        // about their files, so a keystroke doesn't ask the disk again.
        std::unordered_map<std::string_view, const Entry*> shown;
        shown.reserve(entries_.size());
        for (const Entry& e : entries_)
            if (!e.section)
                shown.emplace(e.item.id, &e);
        std::vector<Entry> entries;
        entries.reserve(rows.size());
        for (const Source& r : rows) {
            const auto known = r.item ? shown.find(r.item->id) : shown.end();
            if (known != shown.end() && known->second->filesAsked && known->second->item == *r.item)
                entries.push_back(entryFor(r, detail, known->second->iconName));
            else
                entries.push_back(entryFor(r, detail));
        }
        setEntries(std::move(entries));
        return;
    }
    updateRows(rows.size(), [&](size_t i) {
        Entry& e = entries_[i];
        const Source& r = rows[i];
        if (r.section || (e.fraction == r.fraction && e.item == *r.item))
            return false;
        std::string key = std::move(e.key);
        e = entryFor(r, detail);
        e.key = std::move(key);
        return true;
    });
    askFiles(filesAtOnce);
}

void CategoryListModel::setEntries(std::vector<Entry> entries)
{
    // Keys: a section by its set, an item by its id; a repeated key gets its
    // occurrence number, so every row has its own.
    std::unordered_map<std::string, int> seen;
    for (Entry& e : entries) {
        std::string key = e.section ? "\x01" + e.title.toStdString() : e.item.id;
        const int n = seen[key]++;
        if (n > 0)
            key += "\x02" + std::to_string(n);
        e.key = std::move(key);
    }
    std::unordered_map<std::string_view, int> wanted;
    wanted.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        wanted.emplace(entries[i].key, static_cast<int>(i));

    // 1. Rows whose key is gone, bottom up in runs.
    for (int row = rowCount() - 1; row >= 0;) {
        if (wanted.count(entries_[static_cast<size_t>(row)].key)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.count(entries_[static_cast<size_t>(first - 1)].key))
            --first;
        beginRemoveRows({}, first, row);
        entries_.erase(entries_.begin() + first, entries_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // 2. The rows left keep their order in the new list: insert the new rows
    //    around them. Otherwise the order changed: move every row at once.
    bool inOrder = true;
    for (size_t i = 1; i < entries_.size() && inOrder; ++i)
        inOrder = wanted.at(entries_[i - 1].key) < wanted.at(entries_[i].key);
    if (!inOrder) {
        Q_EMIT layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& p : before)
            after.push_back(index(wanted.at(entries_[static_cast<size_t>(p.row())].key), p.column()));
        entries_ = std::move(entries);
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged();
        return;
    }
    std::vector<bool> kept(entries.size(), false);
    {
        std::unordered_map<std::string_view, bool> present;
        present.reserve(entries_.size());
        for (const Entry& e : entries_)
            present.emplace(e.key, true);
        for (size_t i = 0; i < entries.size(); ++i)
            kept[i] = present.count(entries[i].key) > 0;
    }
    size_t at = 0;
    for (size_t i = 0; i < entries.size();) {
        if (kept[i]) {
            ++at;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < entries.size() && !kept[end])
            ++end;
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + (end - i) - 1));
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), entries.begin() + static_cast<std::ptrdiff_t>(i),
                        entries.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        at += end - i;
        i = end;
    }

    // 3. Same rows now: announce the ones whose content changed.
    replaceSameKeys(entries);
    askFiles(filesAtOnce);
}

void CategoryListModel::replaceSameKeys(std::vector<Entry>& entries)
{
    updateRows(entries.size(), [&](size_t i) {
        if (entries_[i].sameContent(entries[i]))
            return false;
        entries_[i] = std::move(entries[i]);
        return true;
    });
}

} // namespace tarnwick::views
