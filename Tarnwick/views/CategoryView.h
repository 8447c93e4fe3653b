#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/engine/DiskCategory.h"
#include "Tarnwick/views/Confirm.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tarnwick::platform { class FileManager; }
namespace tarnwick::state { class AppState; }

namespace tarnwick::views {

class CategoryList;
class CategoryListModel;
class CleanBar;
class EmptyState;
class ItemInspector;

// The screen of one disk category: a header with the category's total, item
// count and a menu that selects whole groups of items; the searchable list of
// its items (checkbox, icon, name, kind, path, rating, size bar), the copies
// of each duplicate set under one section; the clean bar; and an inspector
// column explaining the clicked row. Before the category has results it
// offers a scan. Keeps only the focused row, the filter text and the
// inspector flag; everything else is read from the model at each redraw.
// The model and the file manager must outlive the view. Main thread only.
class CategoryView : public QWidget {
    Q_OBJECT
public:
    // Reveals through the desktop's file manager.
    CategoryView(state::AppState& state, engine::DiskCategory category, QWidget* parent = nullptr);
    // Reveals through `fileManager`, which must outlive the view.
    CategoryView(state::AppState& state, platform::FileManager& fileManager, engine::DiskCategory category,
                 QWidget* parent = nullptr);
    ~CategoryView() override;

    // Shows another category; the focused row is forgotten, the filter kept.
    void setCategory(engine::DiskCategory category);
    engine::DiskCategory category() const { return category_; }

    const std::optional<std::string>& focused() const { return focused_; }
    // The filter text; the main window's toolbar field ("Filter") sets it.
    void setSearchText(const QString& text);
    const QString& searchText() const { return search_; }
    // Where paths are shown relative to ("~"); the platform's home folder by default.
    void setHome(std::string home);

    void setConfirm(Confirm confirm);

    // The items of `list` whose name, kind or home-relative path contains
    // `search` without regard to case; all of them when `search` is empty.
    // They point into `list`.
    static std::vector<const engine::CleanItem*> filtered(const std::vector<engine::CleanItem>& list,
                                                          const QString& search, const std::string& home);
    // The size of the first shown item, or 1 when none is shown.
    static double barScale(const std::vector<const engine::CleanItem*>& shown);

    // The copies listed under one duplicate set (by `groupID`, else `id`).
    struct DuplicateSet {
        std::string key;
        std::vector<const engine::CleanItem*> items;
    };
    // The sets of `shown` in the order of their first item's size, largest
    // first; equal sizes keep the order in which the sets first appear.
    static std::vector<DuplicateSet> duplicateSets(const std::vector<const engine::CleanItem*>& shown);
    // "4 identical copies of “name” — 1.2 GB reclaimable" (the kept copy counts).
    static QString setTitle(const DuplicateSet& set);

    // The row menu of `item`: "Show in File Manager" and "Copy Path" when it has
    // a file, then "Select" or "Deselect". Owned by the caller.
    std::unique_ptr<QMenu> contextMenu(const engine::CleanItem& item);

    // For tests and the screenshot tool: the shown parts.
    CategoryList* list() const { return list_; }
    CategoryListModel* model() const { return model_; }
    QStackedWidget* content() const { return content_; }
    QStackedWidget* inspectorPane() const { return inspectorPane_; }
    ItemInspector* inspector() const { return inspector_; }
    CleanBar* cleanBar() const { return cleanBar_; }

protected:
    // Coming back to the window (from a file manager, say) or to this screen:
    // the rows look again whether their files are there.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CategoryView(state::AppState& state, std::unique_ptr<platform::FileManager> owned,
                 platform::FileManager* fileManager, engine::DiskCategory category, QWidget* parent);
    void buildHeader();
    void redraw();
    void redrawHeader();
    void redrawContent();
    void redrawList(const std::vector<const engine::CleanItem*>& shown);
    void redrawInspector();
    void updatePlaceholder();
    void selectFocusedRow();
    void rebuildNotScanned();

    state::AppState& state_;
    std::unique_ptr<platform::FileManager> ownedFileManager_;
    platform::FileManager& fileManager_;
    engine::DiskCategory category_;
    std::optional<std::string> focused_;
    bool showInspector_ = true;
    bool shownBefore_ = false;
    std::string home_;

    // Header.
    QLabel* headerIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* figures_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* selectMenu_ = nullptr;
    QString search_;

    // Content.
    QStackedWidget* content_ = nullptr;
    EmptyState* notScanned_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    EmptyState* nothing_ = nullptr;
    CategoryList* list_ = nullptr;
    CategoryListModel* model_ = nullptr;
    bool updatingRows_ = false; // the model is changing rows: selection changes aren't the user's
    CleanBar* cleanBar_ = nullptr;

    // Inspector column.
    QSplitter* splitter_ = nullptr;
    QStackedWidget* inspectorPane_ = nullptr;
    EmptyState* noFocus_ = nullptr;
    ItemInspector* inspector_ = nullptr;
};

} // namespace tarnwick::views
