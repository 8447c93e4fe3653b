/*
 * Shows one disk category: a header with its icon, title, summary, total, item count and a Select
 * menu; a content stack that shows a not-scanned or scanning placeholder, an empty state, or the
 * item list; a clean bar; and an inspector pane beside it in a splitter. AppState signals call
 * `redraw`, which refreshes the header, then the content, then the inspector. The content step
 * filters the category's items by the search text, turns them into rows (for duplicates, grouped
 * into sets under title rows) and hands them to CategoryListModel, which updates in place.
 * `focused_` holds the chosen item's id and links the list selection, `selectFocusedRow` and the
 * inspector; `updatingRows_` stops a row update from changing it. Checkbox clicks and menu actions
 * only ask AppState to change the selection; the model reads the checks back through its
 * `isChecked` callback.
 */
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/CategoryView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace tarnwick::views {

using engine::CleanItem;
using engine::DiskCategory;

namespace {

// Looks `text` up under the CategoryView translation context; when there is no translation, Qt
// returns the text unchanged.
QString localized(const char* text)
{
    return QCoreApplication::translate("CategoryView", text);
}

// Returns an empty string for an item without a url, so callers can fall back to another text
// (redrawList uses `whatItIs`).
QString pathText(const CleanItem& item, const std::string& home)
{
    return item.url ? displayText(engine::tildePath(*item.url, home)) : QString();
}

} // namespace

// Creates a desktop file manager and owns it; no borrowed one is passed on.
CategoryView::CategoryView(state::AppState& state, DiskCategory category, QWidget* parent)
    : CategoryView(state, platform::makeDesktopFileManager(), nullptr, category, parent)
{
}

// Borrows the caller's file manager; `fileManager_` refers to it, so it must outlive the view.
CategoryView::CategoryView(state::AppState& state, platform::FileManager& fileManager, DiskCategory category,
                           QWidget* parent)
    : CategoryView(state, nullptr, &fileManager, category, parent)
{
}

// `fileManager_` binds to the borrowed manager when one is given, else to the owned one.
CategoryView::CategoryView(state::AppState& state, std::unique_ptr<platform::FileManager> owned,
                           platform::FileManager* fileManager, DiskCategory category, QWidget* parent)
    : QWidget(parent), state_(state), ownedFileManager_(std::move(owned)),
      fileManager_(fileManager ? *fileManager : *ownedFileManager_), category_(category),
      home_(platform::homeDirectory())
{
    setObjectName(QStringLiteral("CategoryView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_);

    // The left pane: header, divider, content stack and clean bar, stacked top to bottom.
    auto* main = new QWidget(splitter_);
    auto* stack = new QVBoxLayout(main);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(main);
    header->setObjectName(QStringLiteral("header"));
    stack->addWidget(header);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(14);
    headerIcon_ = new QLabel(header);
    headerRow->addWidget(headerIcon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    summary_ = new QLabel(header);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setFont(textFont(TextStyle::callout));
    summary_->setWordWrap(true);
    setTextColor(summary_, secondaryColor());
    names->addWidget(title_);
    names->addWidget(summary_);
    headerRow->addLayout(names, 1);

    // The total and count stay hidden until the category has been scanned (see redrawHeader).
    figures_ = new QWidget(header);
    auto* figures = new QVBoxLayout(figures_);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(2);
    total_ = new QLabel(figures_);
    total_->setObjectName(QStringLiteral("total"));
    total_->setFont(monospacedDigitsFont(TextStyle::title2, QFont::Bold));
    total_->setAlignment(Qt::AlignRight);
    count_ = new QLabel(figures_);
    count_->setObjectName(QStringLiteral("count"));
    count_->setFont(textFont(TextStyle::caption));
    count_->setAlignment(Qt::AlignRight);
    setTextColor(count_, secondaryColor());
    figures->addWidget(total_);
    figures->addWidget(count_);
    headerRow->addWidget(figures_);

    // The menu starts empty; buildHeader fills it because its actions name the category.
    selectMenu_ = new QToolButton(header);
    selectMenu_->setObjectName(QStringLiteral("selectMenu"));
    selectMenu_->setText(localized("Select"));
    selectMenu_->setIcon(symbolIcon("checklist"));
    selectMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    selectMenu_->setPopupMode(QToolButton::InstantPopup);
    selectMenu_->setMenu(new QMenu(selectMenu_));
    headerRow->addWidget(selectMenu_);

    stack->addWidget(divider(main));

    // The stack holds `nothing_`, `list_`, and `notScanned_`, which rebuildNotScanned inserts at
    // index 0.
    content_ = new QStackedWidget(main);
    content_->setObjectName(QStringLiteral("content"));
    stack->addWidget(content_, 1);
    nothing_ = new EmptyState(localized("Nothing heavy here"), "checkmark.seal", localized("No items above the size threshold."),
                              content_);
    nothing_->setObjectName(QStringLiteral("nothing"));
    content_->addWidget(nothing_);
    model_ = new CategoryListModel(this);
    // The model keeps no check state of its own. Each checkbox asks AppState's selection, so a
    // check stays correct when rows are rebuilt.
    model_->setIsChecked([this](const std::string& id) { return state_.selection().count(id) > 0; });
    list_ = new CategoryList(new CategoryRowDelegate(this), content_);
    list_->setObjectName(QStringLiteral("list"));
    list_->setModel(model_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    content_->addWidget(list_);
    // The toggle goes to AppState. Its selectionChanged signal then reaches `checksChanged`,
    // connected below, and the boxes repaint.
    connect(list_, &CategoryList::checkToggled, this, [this](const std::string& id) { state_.toggle(id); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (updatingRows_)
            return; // a row that left the list keeps the focus; only the user moves it
        // The user's choice, including none (Ctrl+click on the selected row).
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) {
            focused_.reset();
        } else {
            // The list allows a single selection, so the front index is the only chosen row.
            const QByteArray id = chosen.front().data(CategoryListModel::idRole).toByteArray();
            focused_ = std::string(id.constData(), static_cast<size_t>(id.size()));
        }
        redrawInspector();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid() || index.data(CategoryListModel::sectionRole).toBool())
            return;
        // The row's own item: its id and file as the model holds them.
        const CleanItem item = model_->entry(index.row()).item;
        // The menu is destroyed when this lambda returns, after the blocking `exec` has finished.
        std::unique_ptr<QMenu> menu = contextMenu(item);
        menu->exec(list_->viewport()->mapToGlobal(at));
    });

    cleanBar_ = new CleanBar(state_, main);
    stack->addWidget(cleanBar_);

    // The inspector pane shows `noFocus_` when no item is focused, else `inspector_`, and stays
    // between 280 and 420 pixels wide.
    inspectorPane_ = new QStackedWidget(splitter_);
    inspectorPane_->setObjectName(QStringLiteral("inspectorPane"));
    inspectorPane_->setMinimumWidth(280);
    inspectorPane_->setMaximumWidth(420);
    noFocus_ = new EmptyState(localized("Select an item"), "sidebar.right",
                              localized("See what it is, who created it and what you'd lose."), inspectorPane_);
    noFocus_->setObjectName(QStringLiteral("noFocus"));
    inspectorPane_->addWidget(noFocus_);
    // Starts with an empty item; redrawInspector gives it the focused item.
    inspector_ = new ItemInspector(state_, fileManager_, CleanItem {}, inspectorPane_);
    inspectorPane_->addWidget(inspector_);
    inspectorPane_->setVisible(showInspector_);
    splitter_->addWidget(main);
    splitter_->addWidget(inspectorPane_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({600, 330});
    keepPaneWidth(splitter_, 1, inspectorWidths);

    connect(&state_, &state::AppState::itemsChanged, this, &CategoryView::redraw);
    connect(&state_, &state::AppState::scannedCategoriesChanged, this, &CategoryView::redraw);
    connect(&state_, &state::AppState::scanningChanged, this, &CategoryView::redraw);
    // A change in scan status only changes the placeholder's texts, so this skips the full redraw.
    connect(&state_, &state::AppState::scanStatusChanged, this, &CategoryView::updatePlaceholder);
    connect(&state_, &state::AppState::selectionChanged, model_, &CategoryListModel::checksChanged);

    // buildHeader must run before redraw: it creates `notScanned_` and `scanButton_`, which
    // updatePlaceholder uses.
    buildHeader();
    redraw();
}

CategoryView::~CategoryView() = default;

// Each time the window becomes active again, the rows check their files again, so files added or
// removed in the meantime show their current picture.
void CategoryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        model_->refreshFiles();
}

// `std::exchange` returns the old flag, so the first show skips the refresh and every later show
// runs it.
void CategoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first time the rows were just set: they have looked already.
    if (std::exchange(shownBefore_, true))
        model_->refreshFiles();
}

// Switching category drops the focus and the selection. The blocker keeps the selectionChanged
// handler from running on this clear.
void CategoryView::setCategory(DiskCategory category)
{
    if (category == category_)
        return;
    category_ = category;
    focused_.reset();
    {
        const QSignalBlocker blocker(list_->selectionModel());
        list_->selectionModel()->clear();
    }
    model_->setEntries({}); // another category's rows never show under this one's header
    buildHeader();
    redraw();
    list_->scrollToTop(); // another category's list starts at its top
}

// Every path is shown relative to home, so the whole view is redrawn.
void CategoryView::setHome(std::string home)
{
    home_ = std::move(home);
    redraw();
}

// The search text only affects the list; the header's total and count cover all of the category's
// items.
void CategoryView::setSearchText(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    redrawContent();
}

// The clean bar gets a copy before the inspector takes the moved original, so this order must
// stay.
void CategoryView::setConfirm(Confirm confirm)
{
    cleanBar_->setConfirm(confirm);
    inspector_->setConfirm(std::move(confirm));
}

// Keeps the items whose name, kind or home-relative path contains `search`, ignoring case, in
// their original order. An empty search keeps every item, which is why only that case reserves the
// full size. For example, "cache" matches a name "Caches". The returned pointers point into `list`
// and are valid only while it is unchanged.
std::vector<const CleanItem*> CategoryView::filtered(const std::vector<CleanItem>& list, const QString& search,
                                                    const std::string& home)
{
    std::vector<const CleanItem*> kept;
    kept.reserve(search.isEmpty() ? list.size() : 0);
    for (const CleanItem& item : list) {
        const auto has = [&](const QString& field) { return field.contains(search, Qt::CaseInsensitive); };
        if (search.isEmpty() || has(displayText(item.name)) || has(displayText(item.kind)) || has(pathText(item, home)))
            kept.push_back(&item);
    }
    return kept;
}

// Bars are measured against the first shown item's size. With a first item of 2,000 bytes, an item
// of 500 bytes gets a fraction of 0.25. An empty list gives 1.0.
double CategoryView::barScale(const std::vector<const CleanItem*>& shown)
{
    return shown.empty() ? 1.0 : static_cast<double>(shown.front()->size);
}

// Groups items by `groupID`; an item without one uses its own id, so it forms a set of its own.
// Sets start in the order their first item appears. The stable sort then orders them by their
// first item's size, largest first, and keeps that order on ties. For example, first items of 10,
// 30 and 10 bytes give the order 30, 10, 10, with the two 10-byte sets in their original order.
std::vector<CategoryView::DuplicateSet> CategoryView::duplicateSets(const std::vector<const CleanItem*>& shown)
{
    std::vector<DuplicateSet> sets;
    std::unordered_map<std::string, size_t> index;
    for (const CleanItem* item : shown) {
        const std::string key = item->groupID.value_or(item->id);
        auto [at, added] = index.try_emplace(key, sets.size());
        if (added)
            sets.push_back({key, {}});
        sets[at->second].items.push_back(item);
    }
    std::stable_sort(sets.begin(), sets.end(), [](const DuplicateSet& a, const DuplicateSet& b) {
        return a.items.front()->size > b.items.front()->size;
    });
    return sets;
}

// The count is the number of shown items plus one, and the reclaimable figure is the sum of the
// shown items' sizes. For example, three items of 100 bytes give a count of 4 and the byte text
// for 300.
QString CategoryView::setTitle(const DuplicateSet& set)
{
    int64_t sum = 0;
    for (const CleanItem* item : set.items)
        sum += item->size;
    return localized("%1 identical copies of “%2” — %3 reclaimable")
        .arg(QString::number(set.items.size() + 1), displayText(set.items.empty() ? std::string() : set.items.front()->name),
             bytesText(sum));
}

std::unique_ptr<QMenu> CategoryView::contextMenu(const CleanItem& item)
{
    auto menu = std::make_unique<QMenu>();
    // The path is copied into the lambdas so they stay valid after `item` is gone.
    if (item.url) {
        const std::string path = *item.url;
        menu->addAction(localized("Show in File Manager"), this, [this, path] { fileManager_.reveal(path); });
        menu->addAction(localized("Copy Path"), this, [path] {
            QClipboard* clipboard = QApplication::clipboard();
            // The clipboard takes ownership of `copied` through setMimeData.
            clipboard->clear();
            // The path's own bytes as plain text, so a name that isn't UTF-8 still pastes as its file's name.
            auto* copied = new QMimeData;
            copied->setData(QStringLiteral("text/plain"), QByteArray(path.data(), static_cast<qsizetype>(path.size())));
            clipboard->setMimeData(copied);
        });
    }
    // The label is chosen when the menu is built; the action toggles whatever the state is when it
    // is chosen.
    const bool selected = state_.selection().count(item.id) > 0;
    const std::string id = item.id;
    menu->addAction(selected ? localized("Deselect") : localized("Select"), this, [this, id] { state_.toggle(id); });
    return menu;
}

// Called on each change of category, because the icon, texts and menu depend on it. The menu is
// cleared first so that actions do not pile up.
void CategoryView::buildHeader()
{
    const QColor tint = color(views::tint(category_));
    const int iconSize = QFontMetrics(textFont(TextStyle::title)).height() + 4;
    headerIcon_->setPixmap(symbolPixmap(icon(category_), iconSize, tint, devicePixelRatioF()));
    title_->setText(title(category_));
    summary_->setText(summary(category_));

    QMenu* menu = selectMenu_->menu();
    menu->clear();
    menu->addAction(localized("Select all Safe"), this, [this] { state_.selectSafe(category_); });
    // Selects every item of the category, including those the search text hides.
    menu->addAction(localized("Select everything"), this, [this] {
        std::vector<std::string> ids;
        for (const CleanItem& item : state::itemsOf(state_.items(), category_))
            ids.push_back(item.id);
        state_.select(ids);
    });
    menu->addSeparator();
    menu->addAction(localized("Deselect all in %1").arg(title(category_)), this, [this] { state_.deselect(category_); });

    rebuildNotScanned();
}

// deleteLater, not delete: the old placeholder may still be in use by the event being handled.
// `scanButton_` is its child, so it is replaced along with it.
void CategoryView::rebuildNotScanned()
{
    // The placeholder's symbol is the category's, so it is made anew for each category.
    if (notScanned_) {
        content_->removeWidget(notScanned_);
        notScanned_->deleteLater();
    }
    notScanned_ = new EmptyState(QString(), std::string(icon(category_)), QString(), content_);
    notScanned_->setObjectName(QStringLiteral("notScanned"));
    scanButton_ = new QPushButton(localized("Scan Disk"), notScanned_);
    scanButton_->setObjectName(QStringLiteral("scan"));
    makeProminent(scanButton_, color(Tint::blue));
    connect(scanButton_, &QPushButton::clicked, this, [this] { state_.scan(); });
    notScanned_->addAction(scanButton_);
    content_->insertWidget(0, notScanned_);
}

void CategoryView::redraw()
{
    redrawHeader();
    redrawContent();
    redrawInspector();
}

// The count covers all of the category's items, not just the filtered ones.
void CategoryView::redrawHeader()
{
    const bool scanned = state_.scannedCategories().count(category_) > 0;
    figures_->setVisible(scanned);
    selectMenu_->setVisible(scanned);
    total_->setText(bytesText(state_.total(category_)));
    count_->setText(localized("%1 items").arg(state::itemsOf(state_.items(), category_).size()));
}

// While a scan runs, the description shows the scan status and the Scan button is hidden.
void CategoryView::updatePlaceholder()
{
    const bool scanning = state_.scanning();
    notScanned_->setTitle(scanning ? localized("Scanning…") : localized("Not scanned yet"));
    notScanned_->setDescription(scanning ? displayText(state_.scanStatus()) : summary(category_));
    scanButton_->setVisible(!scanning);
}

// Until the category is scanned, the list is not touched and the placeholder covers it.
void CategoryView::redrawContent()
{
    if (state_.scannedCategories().count(category_) == 0) {
        updatePlaceholder();
        // The rows stay behind the placeholder: a rescan's list then takes
        // their place in place, scroll position and focus kept.
        content_->setCurrentWidget(notScanned_);
        return;
    }
    const std::vector<const CleanItem*> shown = filtered(state::itemsOf(state_.items(), category_), search_, home_);
    redrawList(shown);
    // A search with no matches shows `nothing_`, just as an empty category does.
    content_->setCurrentWidget(shown.empty() ? static_cast<QWidget*>(nothing_) : list_);
}

void CategoryView::redrawList(const std::vector<const CleanItem*>& shown)
{
    list_->rowDelegate()->setTint(color(views::tint(category_)));
    const double scale = barScale(shown);
    std::vector<CategoryListModel::Source> rows;
    rows.reserve(shown.size());
    const auto addRow = [&](const CleanItem* item) {
        // A first item of 0 bytes gives a scale of 0: every bar is then empty.
        rows.push_back({false, {}, item, scale > 0 ? static_cast<double>(item->size) / scale : 0.0});
    };
    if (category_ == DiskCategory::duplicates) {
        for (const DuplicateSet& set : duplicateSets(shown)) {
            rows.push_back({true, setTitle(set), nullptr, 0});
            for (const CleanItem* item : set.items)
                addRow(item);
        }
    } else {
        for (const CleanItem* item : shown)
            addRow(item);
    }
    // Rows are updated in place: the scroll position, the selected row and the checks stay.
    list_->setUniformItemSizes(category_ != DiskCategory::duplicates);
    // Removing or moving rows emits selectionChanged; the flag keeps those signals from resetting
    // `focused_`.
    updatingRows_ = true;
    // The detail line is the home-relative path, or `whatItIs` for an item without a file.
    model_->setRows(rows, [this](const CleanItem& item) {
        const QString path = pathText(item, home_);
        return path.isEmpty() ? displayText(item.whatItIs) : path;
    });
    updatingRows_ = false;
    selectFocusedRow();
}

void CategoryView::selectFocusedRow()
{
    // The selected row is the focused item's, or none: a removed row's
    // neighbour doesn't take the selection, and the focused item back in the
    // list (or shown again after a filter) is selected again.
    QItemSelectionModel* rows = list_->selectionModel();
    const std::optional<int> row = focused_ ? model_->rowOf(*focused_) : std::nullopt;
    const QModelIndexList chosen = rows->selectedIndexes();
    // If the focused row is already the only one selected, nothing is changed, so the current
    // index stays where it is.
    if (row && chosen.size() == 1 && chosen.front().row() == *row)
        return;
    // Blocked so the change does not pass through the user-choice handler. The view therefore gets
    // no selection signal and is repainted by hand.
    const QSignalBlocker blocker(rows);
    if (row)
        rows->setCurrentIndex(model_->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        rows->clearSelection();
    list_->viewport()->update();
}

// Searches all of the category's items, not only the shown ones, so a focused item hidden by the
// search stays in the inspector.
void CategoryView::redrawInspector()
{
    const CleanItem* shown = nullptr;
    if (focused_)
        for (const CleanItem& item : state::itemsOf(state_.items(), category_))
            if (item.id == *focused_) {
                shown = &item;
                break;
            }
    if (!shown) {
        inspectorPane_->setCurrentWidget(noFocus_);
        return;
    }
    // The item is passed on only when it differs from the one already shown, so an unchanged item
    // is not set again.
    if (!(inspector_->item() == *shown))
        inspector_->setItem(*shown);
    inspectorPane_->setCurrentWidget(inspector_);
}

} // namespace tarnwick::views
