#pragma once
#include "Tarnwick/engine/CleanItem.h"

#include <QAbstractListModel>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::views {

// The rows of a category list: one per shown item, and for the duplicates
// category a title row before each set's copies. Each item row carries its
// item (the id as the raw bytes of the model, never a display text), the
// texts it shows and its bar fraction.
//
// `setEntries` updates the rows in place: rows whose item is gone are
// removed, new ones inserted, changed ones announced as changed. Rows the
// user holds (selection, current row, scroll position) stay where they are
// as long as their item stays. Main thread only.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Item rows: the item's id as raw bytes (QByteArray).
    static constexpr int idRole = Qt::UserRole + 1;
    // Whether the row is a set's title row (bool).
    static constexpr int sectionRole = Qt::UserRole + 2;
    // Whether the item's checkbox is on (bool).
    static constexpr int checkedRole = Qt::UserRole + 3;

    struct Entry {
        bool section = false;
        QString title;           // a section's title
        engine::CleanItem item;  // an item row's item
        QString name;            // the item's name as shown
        QString kind;            // its kind
        QString detail;          // the home-relative path, or what it is when it has none
        double fraction = 0;     // its size against the list's bar scale
        QString iconName;        // the theme's picture of its file, empty for its symbol
        bool filesAsked = false; // whether `iconName` says what was found at the file
        std::string key;         // what identifies the row across updates (set by setEntries)

        bool sameContent(const Entry& other) const;
    };

    explicit CategoryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What a row shows: a set's title, or an item (read during the call only)
    // with its bar fraction.
    struct Source {
        bool section = false;
        QString title;
        const engine::CleanItem* item = nullptr;
        double fraction = 0;
    };
    // The text under an item's name.
    using DetailText = std::function<QString(const engine::CleanItem&)>;

    // Replaces the rows, in place (see above). When the rows are those shown
    // already, in the same order, only the items that changed are copied and
    // announced; a list of 10,000 rows with one change costs a pass of
    // comparisons.
    void setRows(const std::vector<Source>& rows, const DetailText& detail);
    // Replaces the rows with ready entries, in place.
    void setEntries(std::vector<Entry> entries);
    const Entry& entry(int row) const { return entries_.at(static_cast<size_t>(row)); }
    // The first item row of `id`, if any.
    std::optional<int> rowOf(const std::string& id) const;

    // Where the checkboxes read whether an id is selected.
    void setIsChecked(std::function<bool(const std::string&)> isChecked) { isChecked_ = std::move(isChecked); }
    bool checked(int row) const;
    // The selection changed: every checkbox is read again.
    void checksChanged();
    // Asks again whether each row's file is there (its picture, else its
    // symbol); rows whose answer changed are announced. Painting never asks:
    // rows look when they are set, the top ones at once and the rest a few
    // hundred at a time while the event loop is idle, so a list of thousands
    // never holds the window while each of its files is looked at.
    void refreshFiles();

    // The entry that `source` shows; `iconName`, when given, is what was
    // found at its file already (otherwise its file is still to look at).
    static Entry entryFor(const Source& source, const DetailText& detail, std::optional<QString> iconName = std::nullopt);

private:
    void replaceSameKeys(std::vector<Entry>& entries);
    // Looks at the files of up to `limit` rows that haven't looked yet, from
    // the top; the rest at the event loop's next turn.
    void askFiles(size_t limit);
    static constexpr size_t filesAtOnce = 100;
    static constexpr size_t filesPerTurn = 300;
    // Calls `update` for rows 0 … count − 1 and announces the span of those
    // it changed (it answers true) as one change.
    void updateRows(size_t count, const std::function<bool(size_t)>& update);

    std::vector<Entry> entries_;
    std::function<bool(const std::string&)> isChecked_;
    QTimer filesLater_;
};

} // namespace tarnwick::views
