/*
 * Builds and refreshes the dashboard: a scrolling page holding a hero card, a grid of per-category
 * cards and a memory card, with the clean bar pinned beneath it. The constructor creates every
 * widget first. After that, redraw re-reads AppState on each of six model signals to set figures,
 * texts and visibility, while redrawMemory follows the process monitor and updates up to six
 * memory rows in place. reflowGrid recomputes the grid's columns from the view's width on each
 * resize and re-places the cards only when that count changes. Cards are CardButtons that emit
 * routeChosen; the trash row's button goes through confirm_ before asking the model to clean the
 * trash item.
 */
#include "Tarnwick/views/OverviewView.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/Card.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/Ring.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/UsageBar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::views {

using engine::CleanItem;
using engine::DiskCategory;

namespace {

// Looks the text up under the "OverviewView" translation context, so all of this view's localized
// strings share one context; text with no translation comes back unchanged.
QString localized(const char* text)
{
    return QCoreApplication::translate("OverviewView", text);
}

// A card that acts as a plain button: no chrome of its own, the whole card
// clickable; a Tab stop (Space opens it) that shows when it has the focus and
// tells assistive tools what it opens.
class CardButton : public QAbstractButton {
public:
    // The card is made as this button's child and fills it edge to edge through a margin-free
    // layout, so a click anywhere on the card lands on the button. StrongFocus makes it reachable
    // by Tab and by click, and the accessible name and description are whatever the caller passes.
    CardButton(QWidget* content, const QString& name, const QString& description, QWidget* parent)
        : QAbstractButton(parent), card_(new Card(content, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(card_);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAccessibleName(name);
        setAccessibleDescription(description);
    }
    // Both hints come from the layout holding the card, so the grid sizes the button exactly as
    // the card asks.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // Paints nothing, so the button adds no chrome of its own: the card child draws all of the
    // look, and the button only supplies click and focus handling.
    void paintEvent(QPaintEvent*) override {}
    // Calls the base first so QAbstractButton keeps its own focus handling, then tells the card to
    // show its focus mark; focusOutEvent clears the mark the same way.
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        card_->setFocusShown(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        card_->setFocusShown(false);
    }

private:
    // A Qt child of the button, deleted with it.
    Card* card_;
};

// The first item with the id "trash" in the rebuildable list.
const CleanItem* trashItem(const state::Items& items)
{
    // Searches only the rebuildable list; returns null when no item there has the id "trash".
    // Callers look the item up again rather than keep the pointer across a change of the model's
    // items.
    for (const CleanItem& item : state::itemsOf(items, DiskCategory::rebuildable))
        if (item.id == "trash")
            return &item;
    return nullptr;
}

// Plain text format keeps names taken from files or apps from being read as rich text markup. The
// object name is set only when one is given.
QLabel* label(const QString& s, const QFont& f, QWidget* parent, const QString& name = {})
{
    auto* l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(f);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

} // namespace

// Builds every widget and connects the signals, then calls redraw and redrawMemory once at the
// end. Both of those dereference member pointers set up here, so neither may run before this
// point.
OverviewView::OverviewView(state::AppState& state, const monitor::ProcessMonitor& processes, QWidget* parent)
    : QWidget(parent), state_(state), processes_(processes)
{
    setObjectName(QStringLiteral("OverviewView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // With a resizable page and horizontal scrolling off, the page follows the view's width, so
    // the grid reflows instead of scrolling sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    // The 20-point margins on both sides are the 40 that reflowGrid subtracts from the view's
    // width.
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);
    stack->addWidget(makeHero());
    stack->addWidget(label(localized("Disk — biggest wins first"), textFont(TextStyle::headline, QFont::Bold), page));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(14);
    grid_->setVerticalSpacing(14);
    // Each card is created and stored in cards_ here but not placed. reflowGrid adds them to the
    // grid, and because gridColumns_ starts at 0 while the column count is at least 1, its first
    // call always lays out every card.
    for (DiskCategory category : engine::allDiskCategories)
        makeCategoryCard(category);
    stack->addLayout(grid_);
    reflowGrid();
    stack->addWidget(label(localized("Memory — heaviest apps"), textFont(TextStyle::headline, QFont::Bold), page));

    auto* memory = new QWidget;
    memoryRows_ = new QVBoxLayout(memory);
    memoryRows_->setContentsMargins(0, 0, 0, 0);
    memoryRows_->setSpacing(8);
    memoryRows_->setAlignment(Qt::AlignHCenter);
    // A click on the memory card routes to the memory screen; its rows live in memoryRows_ and are
    // filled by redrawMemory.
    memoryCard_ = new CardButton(memory, localized("Processes"), localized("Memory — heaviest apps"), page);
    memoryCard_->setObjectName(QStringLiteral("memoryCard"));
    connect(memoryCard_, &QAbstractButton::clicked, this, [this] { Q_EMIT routeChosen(Route::memory()); });
    stack->addWidget(memoryCard_);
    stack->addStretch(1);
    scroll->setWidget(page);
    // The page's cards take the focus and scroll into view; the scroll area
    // itself would be a Tab stop with no mark of its own.
    scroll->setFocusPolicy(Qt::NoFocus);

    // The clean bar is added outside the scroll area, so it stays in view while the page scrolls.
    cleanBar_ = new CleanBar(state_, this);
    outer->addWidget(cleanBar_);

    // Any of these six model signals triggers a full redraw of the hero and category cards. The
    // memory rows follow only the process monitor's signal.
    for (auto signal : {&state::AppState::diskChanged, &state::AppState::lastScanChanged,
                        &state::AppState::scannedCategoriesChanged, &state::AppState::scanningChanged,
                        &state::AppState::cleaningChanged, &state::AppState::itemsChanged})
        connect(&state_, signal, this, &OverviewView::redraw);
    connect(&processes_, &monitor::ProcessMonitor::groupsChanged, this, &OverviewView::redrawMemory);
    redraw();
    redrawMemory();
}

// Hands the clean bar a copy first and only then moves the function into confirm_; swapping the
// two lines would give the clean bar a moved-from function.
void OverviewView::setConfirm(Confirm confirm)
{
    cleanBar_->setConfirm(confirm);
    confirm_ = std::move(confirm);
}

// A plain switch over the three levels; the empty string after it is reached only for a value
// outside them.
QString OverviewView::headline(engine::AlertLevel level)
{
    switch (level) {
    case engine::AlertLevel::normal: return QStringLiteral("Your disk is in good shape");
    case engine::AlertLevel::warning: return QStringLiteral("Disk space is getting low");
    case engine::AlertLevel::critical: return QStringLiteral("Your disk is almost full");
    }
    return {};
}

int64_t OverviewView::usedBytes(const engine::DiskStatus& disk)
{
    // Computed without overflow for any pair of figures a volume may report.
    if (disk.available >= disk.total)
        return 0;
    // Both figures are converted to unsigned, so the subtraction cannot overflow a signed type;
    // the check above already returns 0 when available meets or exceeds total. Example: total 500
    // GB and available 180 GB give 320 GB. Any result below 1 is reported as 0.
    const int64_t used = static_cast<int64_t>(static_cast<uint64_t>(disk.total) - static_cast<uint64_t>(disk.available));
    return used < 1 ? 0 : used;
}

// Returns a Card wrapping a row made of the ring block and a text column. The column holds both
// the first-run introduction and the figures, and redraw shows exactly one of them.
QWidget* OverviewView::makeHero()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    auto* ringBlock = new QWidget(content);
    // The ring and the two centred labels share grid cell 0,0 of a fixed 140 by 140 block, so the
    // available figure and its caption sit inside the ring.
    ringBlock->setFixedSize(140, 140);
    auto* ringGrid = new QGridLayout(ringBlock);
    ringGrid->setContentsMargins(0, 0, 0, 0);
    ring_ = new Ring(0, color(Tint::green), 16, ringBlock);
    ring_->setObjectName(QStringLiteral("ring"));
    ringGrid->addWidget(ring_, 0, 0);
    auto* centre = new QVBoxLayout;
    centre->setSpacing(2);
    centre->setAlignment(Qt::AlignCenter);
    available_ = label({}, monospacedDigitsFont(TextStyle::title2, QFont::Bold), ringBlock, QStringLiteral("available"));
    available_->setAlignment(Qt::AlignCenter);
    auto* availableCaption = label(localized("available"), textFont(TextStyle::caption), ringBlock);
    availableCaption->setAlignment(Qt::AlignCenter);
    setTextColor(availableCaption, secondaryColor());
    centre->addWidget(available_);
    centre->addWidget(availableCaption);
    ringGrid->addLayout(centre, 0, 0, Qt::AlignCenter);
    row->addWidget(ringBlock, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    headline_ = label({}, textFont(TextStyle::title2, QFont::DemiBold), content, QStringLiteral("headline"));
    column->addWidget(headline_);

    firstRun_ = new QWidget(content);
    firstRun_->setObjectName(QStringLiteral("firstRun"));
    auto* intro = new QVBoxLayout(firstRun_);
    intro->setContentsMargins(0, 0, 0, 0);
    intro->setSpacing(10);
    auto* introText = label(localized("Tarnwick looks for rebuildable developer data, duplicate files, leftover installers and "
                               "the largest files — and explains each one before you delete anything."),
                            textFont(TextStyle::body), firstRun_, QStringLiteral("intro"));
    introText->setWordWrap(true);
    setTextColor(introText, secondaryColor());
    intro->addWidget(introText);
    // Starts without text; redraw sets "Scan My Computer" or "Scanning…" and disables the button
    // while a scan runs.
    scan_ = labelledButton(QString(), "magnifyingglass", firstRun_);
    scan_->setObjectName(QStringLiteral("scan"));
    scan_->setMinimumWidth(140);
    makeProminent(scan_, color(Tint::blue), true);
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scan(); });
    intro->addWidget(scan_, 0, Qt::AlignLeft);
    column->addWidget(firstRun_);

    figures_ = new QWidget(content);
    figures_->setObjectName(QStringLiteral("figures"));
    auto* figureRows = new QVBoxLayout(figures_);
    figureRows->setContentsMargins(0, 0, 0, 0);
    figureRows->setSpacing(10);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(24);
    // Builds one caption-over-value pair, adds it to the stats row and returns the value label for
    // redraw to fill. The caption keeps the secondary colour, and the value takes the given tint.
    const auto stat = [&](const QString& caption, const QColor& tint, const QString& name) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        auto* title = label(caption, textFont(TextStyle::caption), figures_);
        setTextColor(title, secondaryColor());
        auto* value = label({}, monospacedDigitsFont(TextStyle::title3, QFont::DemiBold), figures_, name);
        setTextColor(value, tint);
        block->addWidget(title);
        block->addWidget(value);
        stats->addLayout(block);
        return value;
    };
    found_ = stat(QStringLiteral("Found"), primaryColor(), QStringLiteral("found"));
    safe_ = stat(QStringLiteral("Safe to clean"), color(Tint::green), QStringLiteral("safe"));
    used_ = stat(QStringLiteral("Used"), secondaryColor(), QStringLiteral("used"));
    stats->addStretch(1);
    figureRows->addLayout(stats);

    auto* selection = new QHBoxLayout;
    // Its text is filled by redraw with the safe total, and redraw disables it while that total is
    // 0.
    selectSafe_ = labelledButton(QString(), "checkmark.circle", figures_);
    selectSafe_->setObjectName(QStringLiteral("selectSafe"));
    makeProminent(selectSafe_, color(Tint::blue), true);
    connect(selectSafe_, &QPushButton::clicked, this, [this] { state_.selectSafe(); });
    selection->addWidget(selectSafe_);
    scanned_ = label({}, textFont(TextStyle::caption), figures_, QStringLiteral("scanned"));
    setTextColor(scanned_, secondaryColor());
    selection->addWidget(scanned_);
    selection->addStretch(1);
    figureRows->addLayout(selection);

    // Hidden by redraw unless the rebuildable list holds an item with the id "trash".
    trashRow_ = new QWidget(figures_);
    trashRow_->setObjectName(QStringLiteral("trashRow"));
    auto* trash = new QHBoxLayout(trashRow_);
    trash->setContentsMargins(0, 0, 0, 0);
    trash->setSpacing(8);
    auto* trashIcon = new QLabel(trashRow_);
    // The icon is one line of callout text high, so it matches the message beside it.
    const int iconSize = QFontMetrics(textFont(TextStyle::callout)).height();
    trashIcon->setPixmap(symbolPixmap("trash.fill", iconSize, color(Tint::orange), devicePixelRatioF()));
    trash->addWidget(trashIcon);
    trashText_ = label({}, textFont(TextStyle::callout), trashRow_, QStringLiteral("trashText"));
    trashText_->setWordWrap(true);
    trash->addWidget(trashText_, 1);
    emptyTrash_ = new QPushButton(localized("Empty Trash…"), trashRow_);
    emptyTrash_->setObjectName(QStringLiteral("emptyTrash"));
    connect(emptyTrash_, &QPushButton::clicked, this, &OverviewView::askToEmptyTrash);
    trash->addWidget(emptyTrash_);
    figureRows->addWidget(trashRow_);
    column->addWidget(figures_);

    row->addLayout(column, 1);
    row->addStretch(0);

    auto* hero = new Card(content);
    hero->setObjectName(QStringLiteral("hero"));
    return hero;
}

QWidget* OverviewView::makeCategoryCard(DiskCategory category)
{
    // The category's tint colours both the symbol and the translucent tile behind it.
    const QColor tint = color(views::tint(category));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* tile = new QLabel(content);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    const int symbolSize = QFontMetrics(textFont(TextStyle::title2)).height();
    tile->setPixmap(symbolPixmap(icon(category), symbolSize, tint, devicePixelRatioF()));
    // The tile's background is the tint at 14% opacity with rounded corners, built from the tint's
    // channels. For example, a tint of (52,199,89) gives rgba(52,199,89,0.14).
    tile->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1,%2,%3,0.14); border-radius: 10px; }")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue()));
    header->addWidget(tile);
    header->addStretch(1);
    // Holds pointers to the parts redraw changes; the struct is copied into cards_ once every part
    // exists.
    CategoryCard card;
    card.total = label({}, monospacedDigitsFont(TextStyle::title3, QFont::Bold), content, QStringLiteral("total"));
    header->addWidget(card.total);
    card.busy = new BusyIndicator(BusyIndicator::Size::small, content);
    card.busy->setObjectName(QStringLiteral("busy"));
    header->addWidget(card.busy);
    stack->addLayout(header);

    stack->addWidget(label(title(category), textFont(TextStyle::headline, QFont::Bold), content, QStringLiteral("title")));
    // Two lines at most, ending in "…" when cut, and always two lines high so the cards of a row line up.
    auto* summaryText = new ElidedLabel(summary(category), Qt::ElideRight, content);
    summaryText->setObjectName(QStringLiteral("summary"));
    summaryText->setFont(textFont(TextStyle::caption));
    summaryText->setMaximumLines(2);
    // Two lines apart by the line spacing, the second as high as its ink
    // reaches (the tails of g, p and y go below the font's descent).
    const QFontMetrics summaryMetrics(summaryText->font());
    // For example, with a line spacing of 15 and an ink height of 17 the label is 15 + 17 = 32
    // high; when the ink fits within the spacing it is 15 + 15 = 30.
    summaryText->setFixedHeight(summaryMetrics.lineSpacing() +
                                std::max(ElidedLabel::lineHeight(summaryText->font()), summaryMetrics.lineSpacing()));
    summaryText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(summaryText, secondaryColor());
    stack->addWidget(summaryText);
    auto* biggest = new ElidedLabel({}, Qt::ElideRight, content);
    biggest->setObjectName(QStringLiteral("biggest"));
    biggest->setFont(textFont(TextStyle::caption2));
    setTextColor(biggest, secondaryColor());
    // A card still waiting for its list keeps the room of this line, so it sits
    // exactly where the finished cards beside it do.
    QSizePolicy keepRoom = biggest->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    biggest->setSizePolicy(keepRoom);
    card.biggest = biggest;
    stack->addWidget(biggest);

    // The button is parented to the view, and reflowGrid places it. Its object name is
    // "categoryCard-" followed by the category's value, which gives each card a distinct name.
    card.button = new CardButton(content, title(category), summary(category), this);
    card.button->setObjectName(QStringLiteral("categoryCard-") + QLatin1String(engine::categoryValue(category)));
    // Captures the category by value, so each card routes to its own screen.
    connect(card.button, &QAbstractButton::clicked, this, [this, category] { Q_EMIT routeChosen(Route::disk(category)); });
    // Stored only after every part exists, because redraw walks cards_ and uses each pointer.
    cards_[category] = card;
    return card.button;
}

// Example: a width of 700 leaves 660, and (660 + 14) / 214 gives 3 columns; a width of 400 leaves
// 360, and 374 / 214 gives 1. The +14 lets n columns fit at exactly n·200 + (n−1)·14, and the
// clamp keeps the count between 1 and the number of categories.
void OverviewView::reflowGrid()
{
    // Adaptive columns: as many as fit at 200 points each with 14 between them.
    const int width = std::max(0, this->width() - 40);
    const int columns = std::clamp((width + 14) / (200 + 14), 1, static_cast<int>(engine::allDiskCategories.size()));
    // Returns early when the count is unchanged, so ordinary resizes never re-add the cards.
    if (columns == gridColumns_)
        return;
    // Removes every card, then re-adds all of them in allDiskCategories order, row by row. For
    // example, with 3 columns, index 4 goes to row 1, column 1.
    gridColumns_ = columns;
    for (const auto& [category, card] : cards_)
        grid_->removeWidget(card.button);
    int index = 0;
    for (DiskCategory category : engine::allDiskCategories) {
        grid_->addWidget(cards_.at(category).button, index / columns, index % columns);
        ++index;
    }
    // The grid can still report columns from an earlier, wider layout. Those get stretch 0, so
    // only the columns in use share the width.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

void OverviewView::resizeEvent(QResizeEvent* event)
{
    // Calls the base first, then reflows against the new width.
    QWidget::resizeEvent(event);
    reflowGrid();
}

void OverviewView::redraw()
{
    const engine::DiskStatus disk = state_.disk(); // one reading for every figure
    // The level picks both the ring's colour and the headline.
    const engine::AlertLevel level = disk.level();
    ring_->setColor(color(views::tint(level)));
    // The fraction is used over total, and 0 when total is below 1, which avoids dividing by zero.
    // For example, 320 of 500 gives 0.64.
    ring_->setFraction(disk.total < 1 ? 0.0 : static_cast<double>(usedBytes(disk)) / static_cast<double>(disk.total));
    available_->setText(bytesText(disk.available));
    headline_->setText(headline(level));

    const bool scanning = state_.scanning();
    // First run means no recorded last scan and no scanned category. In that case only the
    // introduction and scan button show; otherwise only the figures do.
    const bool firstRun = !state_.lastScan() && state_.scannedCategories().empty();
    firstRun_->setVisible(firstRun);
    figures_->setVisible(!firstRun);
    scan_->setText(scanning ? localized("Scanning…") : localized("Scan My Computer"));
    scan_->setEnabled(!scanning);

    // Read once, so the safe figure, the button's text and its enabled state all agree.
    const int64_t safeTotal = state_.safeTotal();
    found_->setText(bytesText(state_.reclaimableTotal()));
    safe_->setText(bytesText(safeTotal));
    used_->setText(bytesText(usedBytes(disk)));
    selectSafe_->setText(localized("Select all safe items (%1)").arg(bytesText(safeTotal)));
    selectSafe_->setEnabled(safeTotal != 0);
    // The "Scanned" line stays hidden until a last-scan time exists.
    scanned_->setVisible(state_.lastScan().has_value());
    if (state_.lastScan())
        scanned_->setText(localized("Scanned ") + displayText(engine::Fmt::relative(state_.lastScan())));

    const CleanItem* trash = trashItem(state_.items());
    trashRow_->setVisible(trash != nullptr);
    if (trash)
        trashText_->setText(bytesText(trash->size) + localized(" is waiting in the Trash and still uses disk space."));
    // Disabled while cleaning; askToEmptyTrash checks the same state again before acting.
    emptyTrash_->setEnabled(!state_.cleaning());

    // The total and the biggest line show once a category is scanned, and the busy indicator only
    // while a scan runs and that category isn't done. Before any scan neither shows, and the
    // hidden biggest line still keeps its room.
    for (auto& [category, card] : cards_) {
        const bool scanned = state_.scannedCategories().count(category) > 0;
        card.total->setVisible(scanned);
        card.total->setText(bytesText(state_.total(category)));
        card.busy->setVisible(!scanned && scanning);
        card.biggest->setVisible(scanned);
        // The casts below rely on card.biggest having been made as an ElidedLabel in
        // makeCategoryCard. The line shows the list's first item with its size, or a "nothing
        // found" message when the list is empty.
        const std::vector<CleanItem>& list = state::itemsOf(state_.items(), category);
        if (list.empty())
            static_cast<ElidedLabel*>(card.biggest)->setFullText(showableText(localized("Nothing heavy found 🎉")));
        else
            static_cast<ElidedLabel*>(card.biggest)
                ->setFullText(localized("Biggest: ") + displayText(list.front().name) + QStringLiteral(" · ") +
                              bytesText(list.front().size));
    }
}

// Builds one row: a gear-symbol icon, a name cut to a fixed 200 width, a stretching bar and an
// 80-wide right-aligned amount. The row is appended to memoryRows_, and its parts are returned for
// redrawMemory to keep. iconPath starts empty, matching the icon made with no path.
OverviewView::MemoryRow OverviewView::makeMemoryRow(QWidget* holder)
{
    MemoryRow parts{};
    parts.row = new QWidget(holder);
    parts.row->setObjectName(QStringLiteral("memoryRow"));
    auto* layout = new QHBoxLayout(parts.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    parts.icon = new FileIcon(std::nullopt, "gearshape", 20, parts.row);
    layout->addWidget(parts.icon);
    parts.name = new ElidedLabel(QString(), Qt::ElideRight, parts.row);
    parts.name->setObjectName(QStringLiteral("name"));
    parts.name->setFixedWidth(200);
    parts.name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(parts.name);
    parts.bar = new UsageBar({}, 6, parts.row);
    parts.bar->setObjectName(QStringLiteral("bar"));
    layout->addWidget(parts.bar, 1);
    parts.amount = label(QString(), monospacedDigitsFont(TextStyle::callout), parts.row, QStringLiteral("memory"));
    parts.amount->setFixedWidth(80);
    parts.amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(parts.amount);
    memoryRows_->addWidget(parts.row);
    return parts;
}

void OverviewView::redrawMemory()
{
    // Every refresh lands here: the rows that stay are updated in place (a
    // text or picture that didn't change costs nothing), only the count's
    // difference is made or removed.
    const std::vector<monitor::ProcGroup>& groups = processes_.groups();
    // At most six rows, whatever number of groups the monitor reports.
    const size_t count = std::min<size_t>(groups.size(), 6);
    // Surplus rows are taken from the end, and each widget is deleted after it leaves the layout.
    while (memoryRowParts_.size() > count) {
        QWidget* row = memoryRowParts_.back().row;
        memoryRows_->removeWidget(row);
        delete row;
        memoryRowParts_.pop_back();
    }
    QWidget* holder = memoryRows_->parentWidget();
    // Bars are relative to the first group. For example, a first group of 2 GB and a third of 500
    // MB give the third a bar a quarter full.
    const double scale = groups.empty() ? 1.0 : static_cast<double>(groups.front().totalMemory());
    for (size_t i = 0; i < count; ++i) {
        // A row is appended only when the index reaches the current count, so each index gets
        // exactly one row.
        if (i == memoryRowParts_.size())
            memoryRowParts_.push_back(makeMemoryRow(holder));
        MemoryRow& parts = memoryRowParts_[i];
        const monitor::ProcGroup& group = groups[i];
        const uint64_t memory = group.totalMemory();
        if (parts.iconPath != group.iconPath) { // a new row starts with the symbol of no path
            parts.icon->set(group.iconPath, "gearshape");
            parts.iconPath = group.iconPath;
        }
        const QString name = displayText(group.name);
        if (parts.name->fullText() != name)
            parts.name->setFullText(name);
        // A first group of 0 bytes gives a scale of 0: every bar is then empty.
        const double fraction = scale > 0 ? static_cast<double>(memory) / scale : 0.0;
        // The segment list is replaced on every refresh, each time with a new id.
        parts.bar->setSegments({Segment{QUuid::createUuid(), fraction, color(Tint::blue), QString()}});
        parts.amount->setText(displayText(engine::Fmt::bytes(memory)));
    }
}

// Returns without a dialog when there is no trash item or a clean is running.
void OverviewView::askToEmptyTrash()
{
    const CleanItem* trash = trashItem(state_.items());
    if (!trash || state_.cleaning())
        return;
    ConfirmRequest request;
    request.title = localized("Empty the Trash (%1)?").arg(bytesText(trash->size));
    request.message = localized("Everything in the Trash is deleted permanently and can't be put back.");
    request.buttons = {{localized("Empty Trash"), QMessageBox::DestructiveRole}, {localized("Cancel"), QMessageBox::RejectRole}};
    // The confirm function can run a modal loop, and the view may be deleted meanwhile. The
    // QPointer then turns null, and the method stops before touching any member.
    QPointer<OverviewView> self(this);
    const std::optional<size_t> choice = confirm_(this, request);
    // Only the first button, "Empty Trash", continues; "Cancel" (1) and an empty optional both
    // return.
    if (!self || choice != 0u)
        return;
    // The Trash item as it is now: the dialog may have been up while it changed.
    if (const CleanItem* now = trashItem(state_.items()))
        state_.clean({*now}, true);
}

} // namespace tarnwick::views
