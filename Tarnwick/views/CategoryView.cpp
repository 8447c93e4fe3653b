#include "Tarnwick/views/CategoryView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/UsageBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace tarnwick::views {

using engine::CleanItem;
using engine::DiskCategory;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("CategoryView", text);
}

constexpr int idRole = Qt::UserRole;

QString pathText(const CleanItem& item, const std::string& home)
{
    return item.url ? displayText(engine::tildePath(*item.url, home)) : QString();
}

} // namespace

CategoryView::CategoryView(state::AppState& state, DiskCategory category, QWidget* parent)
    : CategoryView(state, platform::makeDesktopFileManager(), nullptr, category, parent)
{
}

CategoryView::CategoryView(state::AppState& state, platform::FileManager& fileManager, DiskCategory category,
                           QWidget* parent)
    : CategoryView(state, nullptr, &fileManager, category, parent)
{
}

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

    auto* main = new QWidget(splitter_);
    auto* stack = new QVBoxLayout(main);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The search field stays with the screen until the main window takes it into its toolbar.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 8, 20, 0);
    searchRow->addStretch(1);
    search_ = new QLineEdit(main);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(localized("Filter"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(260);
    searchRow->addWidget(search_);
    stack->addLayout(searchRow);
    connect(search_, &QLineEdit::textChanged, this, [this] { redrawContent(); });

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

    selectMenu_ = new QToolButton(header);
    selectMenu_->setObjectName(QStringLiteral("selectMenu"));
    selectMenu_->setText(localized("Select"));
    selectMenu_->setIcon(symbolIcon("checklist"));
    selectMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    selectMenu_->setPopupMode(QToolButton::InstantPopup);
    selectMenu_->setMenu(new QMenu(selectMenu_));
    headerRow->addWidget(selectMenu_);

    stack->addWidget(divider(main));

    content_ = new QStackedWidget(main);
    content_->setObjectName(QStringLiteral("content"));
    stack->addWidget(content_, 1);
    nothing_ = new EmptyState(localized("Nothing heavy here"), "checkmark.seal", localized("No items above the size threshold."),
                              content_);
    nothing_->setObjectName(QStringLiteral("nothing"));
    content_->addWidget(nothing_);
    list_ = new QListWidget(content_);
    list_->setObjectName(QStringLiteral("list"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAlternatingRowColors(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    content_->addWidget(list_);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = list_->selectedItems();
        if (chosen.isEmpty())
            return; // a redraw that lost the row keeps the focus
        focused_ = chosen.front()->data(idRole).toString().toStdString();
        redrawInspector();
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* row = list_->itemAt(at);
        if (!row || !(row->flags() & Qt::ItemIsSelectable))
            return;
        const std::string id = row->data(idRole).toString().toStdString();
        for (const CleanItem& item : state::itemsOf(state_.items(), category_))
            if (item.id == id) {
                std::unique_ptr<QMenu> menu = contextMenu(item);
                menu->exec(list_->viewport()->mapToGlobal(at));
                return;
            }
    });

    cleanBar_ = new CleanBar(state_, main);
    stack->addWidget(cleanBar_);

    inspectorPane_ = new QStackedWidget(splitter_);
    inspectorPane_->setObjectName(QStringLiteral("inspectorPane"));
    inspectorPane_->setMinimumWidth(280);
    inspectorPane_->setMaximumWidth(420);
    noFocus_ = new EmptyState(localized("Select an item"), "sidebar.right",
                              localized("See what it is, who created it and what you'd lose."), inspectorPane_);
    noFocus_->setObjectName(QStringLiteral("noFocus"));
    inspectorPane_->addWidget(noFocus_);
    inspector_ = new ItemInspector(state_, fileManager_, CleanItem {}, inspectorPane_);
    inspectorPane_->addWidget(inspector_);
    inspectorPane_->setVisible(showInspector_);
    splitter_->addWidget(main);
    splitter_->addWidget(inspectorPane_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({600, 330});

    connect(&state_, &state::AppState::itemsChanged, this, &CategoryView::redraw);
    connect(&state_, &state::AppState::scannedCategoriesChanged, this, &CategoryView::redraw);
    connect(&state_, &state::AppState::scanningChanged, this, &CategoryView::redraw);
    connect(&state_, &state::AppState::scanStatusChanged, this, &CategoryView::updatePlaceholder);
    connect(&state_, &state::AppState::selectionChanged, this, &CategoryView::updateChecks);

    buildHeader();
    redraw();
}

CategoryView::~CategoryView() = default;

void CategoryView::setCategory(DiskCategory category)
{
    if (category == category_)
        return;
    category_ = category;
    focused_.reset();
    buildHeader();
    redraw();
}

void CategoryView::setHome(std::string home)
{
    home_ = std::move(home);
    redraw();
}

void CategoryView::setConfirm(Confirm confirm)
{
    cleanBar_->setConfirm(confirm);
    inspector_->setConfirm(std::move(confirm));
}

std::vector<CleanItem> CategoryView::filtered(const std::vector<CleanItem>& list, const QString& search,
                                              const std::string& home)
{
    if (search.isEmpty())
        return list;
    std::vector<CleanItem> kept;
    for (const CleanItem& item : list) {
        const auto has = [&](const QString& field) { return field.contains(search, Qt::CaseInsensitive); };
        if (has(displayText(item.name)) || has(displayText(item.kind)) || has(pathText(item, home)))
            kept.push_back(item);
    }
    return kept;
}

double CategoryView::barScale(const std::vector<CleanItem>& shown)
{
    return shown.empty() ? 1.0 : static_cast<double>(shown.front().size);
}

std::vector<CategoryView::DuplicateSet> CategoryView::duplicateSets(const std::vector<CleanItem>& shown)
{
    std::vector<DuplicateSet> sets;
    std::unordered_map<std::string, size_t> index;
    for (const CleanItem& item : shown) {
        const std::string key = item.groupID.value_or(item.id);
        auto [at, added] = index.try_emplace(key, sets.size());
        if (added)
            sets.push_back({key, {}});
        sets[at->second].items.push_back(item);
    }
    std::stable_sort(sets.begin(), sets.end(), [](const DuplicateSet& a, const DuplicateSet& b) {
        return a.items.front().size > b.items.front().size;
    });
    return sets;
}

QString CategoryView::setTitle(const DuplicateSet& set)
{
    int64_t sum = 0;
    for (const CleanItem& item : set.items)
        sum += item.size;
    return localized("%1 identical copies of “%2” — %3 reclaimable")
        .arg(QString::number(set.items.size() + 1), displayText(set.items.empty() ? std::string() : set.items.front().name),
             bytesText(sum));
}

std::unique_ptr<QMenu> CategoryView::contextMenu(const CleanItem& item)
{
    auto menu = std::make_unique<QMenu>();
    if (item.url) {
        const std::string path = *item.url;
        menu->addAction(localized("Show in File Manager"), this, [this, path] { fileManager_.reveal(path); });
        menu->addAction(localized("Copy Path"), this, [path] {
            QClipboard* clipboard = QApplication::clipboard();
            clipboard->clear();
            // The path's own bytes as plain text, so a name that isn't UTF-8 still pastes as its file's name.
            auto* copied = new QMimeData;
            copied->setData(QStringLiteral("text/plain"), QByteArray(path.data(), static_cast<qsizetype>(path.size())));
            clipboard->setMimeData(copied);
        });
    }
    const bool selected = state_.selection().count(item.id) > 0;
    const std::string id = item.id;
    menu->addAction(selected ? localized("Deselect") : localized("Select"), this, [this, id] { state_.toggle(id); });
    return menu;
}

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

void CategoryView::redrawHeader()
{
    const bool scanned = state_.scannedCategories().count(category_) > 0;
    figures_->setVisible(scanned);
    selectMenu_->setVisible(scanned);
    total_->setText(bytesText(state_.total(category_)));
    count_->setText(localized("%1 items").arg(state::itemsOf(state_.items(), category_).size()));
}

void CategoryView::updatePlaceholder()
{
    const bool scanning = state_.scanning();
    notScanned_->setTitle(scanning ? localized("Scanning…") : localized("Not scanned yet"));
    notScanned_->setDescription(scanning ? displayText(state_.scanStatus()) : summary(category_));
    scanButton_->setVisible(!scanning);
}

void CategoryView::redrawContent()
{
    if (state_.scannedCategories().count(category_) == 0) {
        updatePlaceholder();
        content_->setCurrentWidget(notScanned_);
        redrawList({});
        return;
    }
    const std::vector<CleanItem> shown = filtered(state::itemsOf(state_.items(), category_), search_->text(), home_);
    redrawList(shown);
    content_->setCurrentWidget(shown.empty() ? static_cast<QWidget*>(nothing_) : list_);
}

void CategoryView::redrawList(const std::vector<CleanItem>& shown)
{
    const QSignalBlocker blocker(list_);
    list_->clear();
    checks_.clear();
    const double scale = barScale(shown);
    QListWidgetItem* focusedRow = nullptr;
    const auto addRow = [&](const CleanItem& item) {
        auto* row = new QListWidgetItem(list_);
        row->setData(idRole, displayText(item.id));
        QWidget* widget = makeRow(item, scale);
        row->setSizeHint(widget->sizeHint());
        list_->setItemWidget(row, widget);
        if (focused_ && *focused_ == item.id && !focusedRow)
            focusedRow = row;
    };
    if (category_ == DiskCategory::duplicates) {
        for (const DuplicateSet& set : duplicateSets(shown)) {
            auto* section = new QListWidgetItem(setTitle(set), list_);
            section->setFlags(Qt::ItemIsEnabled);
            section->setFont(textFont(TextStyle::caption, QFont::DemiBold));
            section->setForeground(secondaryColor());
            section->setSizeHint(QSize(0, QFontMetrics(section->font()).height() + 14));
            for (const CleanItem& item : set.items)
                addRow(item);
        }
    } else {
        for (const CleanItem& item : shown)
            addRow(item);
    }
    if (focusedRow)
        focusedRow->setSelected(true);
    updateChecks();
}

QWidget* CategoryView::makeRow(const CleanItem& item, double scale)
{
    const QColor tint = color(views::tint(category_));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("row"));
    row->setProperty("itemId", displayText(item.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 12, 4);
    layout->setSpacing(12);

    auto* check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("check"));
    check->setAccessibleName(displayText(item.name));
    const std::string id = item.id;
    // The click only asks the model to flip; the box shows what the model then holds.
    connect(check, &QCheckBox::clicked, this, [this, id] { state_.toggle(id); updateChecks(); });
    checks_.emplace_back(item.id, check);
    layout->addWidget(check);

    layout->addWidget(new FileIcon(item.url, item.icon, 30, row));

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(6);
    auto* name = new ElidedLabel(displayText(item.name), Qt::ElideRight, row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(textFont(TextStyle::body, QFont::Medium));
    auto* kind = new QLabel(displayText(item.kind), row);
    kind->setObjectName(QStringLiteral("kind"));
    kind->setTextFormat(Qt::PlainText);
    kind->setFont(textFont(TextStyle::caption2, QFont::Medium));
    kind->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 7px;"
                                       " padding: 1px 6px; }")
                            .arg(tint.name(), styleColor(tint, 0.12)));
    kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The name takes what it needs and gives way (cut at its end) before the kind label does.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    firstLine->addWidget(name);
    firstLine->addWidget(kind);
    firstLine->addStretch(1);
    column->addLayout(firstLine);
    const QString path = pathText(item, home_);
    auto* second = new ElidedLabel(path.isEmpty() ? displayText(item.whatItIs) : path, Qt::ElideMiddle, row);
    second->setObjectName(QStringLiteral("detail"));
    second->setFont(textFont(TextStyle::caption));
    setTextColor(second, secondaryColor());
    column->addWidget(second);
    layout->addLayout(column, 1);
    layout->addSpacing(12);

    layout->addWidget(new SafetyBadge(item.safety, false, row));

    auto* sizeColumn = new QWidget(row);
    sizeColumn->setFixedWidth(90);
    auto* sizes = new QVBoxLayout(sizeColumn);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(4);
    auto* size = new QLabel(bytesText(item.size), sizeColumn);
    size->setObjectName(QStringLiteral("size"));
    size->setFont(monospacedDigitsFont(TextStyle::callout, QFont::DemiBold));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(size);
    const double fraction = scale > 0 ? static_cast<double>(item.size) / scale : 0.0;
    auto* bar = new UsageBar({Segment {QUuid::createUuid(), fraction, tint, QString()}}, 4, sizeColumn);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setFixedWidth(80);
    sizes->addWidget(bar, 0, Qt::AlignRight);
    layout->addWidget(sizeColumn);
    return row;
}

void CategoryView::updateChecks()
{
    const state::Selection& selection = state_.selection();
    for (const auto& [id, check] : checks_)
        check->setChecked(selection.count(id) > 0);
}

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
    if (!(inspector_->item() == *shown))
        inspector_->setItem(*shown);
    inspectorPane_->setCurrentWidget(inspector_);
}

} // namespace tarnwick::views
