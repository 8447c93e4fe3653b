/*
 * Shows one clean item as a scrollable page: icon and name, size with a safety badge, advice,
 * three info sections, a column of facts, and the Reveal and Clean buttons. redraw builds a whole
 * new page each time the item is set and hands it to the scroll area, and clean_ is repointed at
 * that page's button. The Clean button follows the app state's cleaning flag through
 * updateEnabled. askToClean asks through confirm_ before it passes the item to the state.
 */
#include "Tarnwick/views/ItemInspector.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/InfoSection.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/WrappingText.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::views {

using engine::CleanAction;
using engine::CleanItem;

namespace {

QString localized(const char* text)
{
    // Looks the text up in the "ItemInspector" translation context.
    return QCoreApplication::translate("ItemInspector", text);
}

// A label that wraps and grows in height as its width needs.
QLabel* wrappingLabel(const QString& s, const QFont& f, QWidget* parent)
{
    auto* label = new QLabel(s, parent);
    // Plain text, so names and kinds containing markup characters show literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(f);
    return label;
}

} // namespace

ItemInspector::ItemInspector(state::AppState& state, platform::FileManager& fileManager, CleanItem item,
                             QWidget* parent)
    : QScrollArea(parent), state_(state), fileManager_(fileManager), item_(std::move(item))
{
    setObjectName(QStringLiteral("ItemInspector"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Connected once here rather than in redraw, so rebuilding pages never piles up connections;
    // updateEnabled always acts on the current clean_.
    connect(&state_, &state::AppState::cleaningChanged, this, &ItemInspector::updateEnabled);
    // Builds the first page. clean_ stays null until this runs, which is why updateEnabled checks
    // it.
    redraw();
}

void ItemInspector::setItem(CleanItem item)
{
    item_ = std::move(item);
    redraw();
}

QString ItemInspector::removalText(const CleanAction& action)
{
    switch (action.kind) {
    // These texts are returned untranslated, unlike the button labels built through localized.
    case CleanAction::Case::trash: return QStringLiteral("Move to Trash (or delete immediately)");
    case CleanAction::Case::simctlDeleteDevice: return QStringLiteral("xcrun simctl delete");
    case CleanAction::Case::simctlDeleteRuntime: return QStringLiteral("xcrun simctl runtime delete");
    case CleanAction::Case::emptyTrash: return QStringLiteral("Emptying the Trash");
    }
    // Empty for an action kind that no case names.
    return {};
}

std::vector<ItemInspector::Fact> ItemInspector::facts(const CleanItem& item, const std::string& home,
                                                      std::chrono::system_clock::time_point now)
{
    std::vector<Fact> rows;
    // An item without a url gets no Location row. The path is shortened against `home` by
    // engine::tildePath.
    const std::string location = item.url ? engine::tildePath(*item.url, home) : std::string();
    if (!location.empty())
        rows.push_back({QStringLiteral("Location"), displayText(location)});
    if (item.modified)
        rows.push_back({QStringLiteral("Modified"), displayText(engine::Fmt::relative(item.modified, now))});
    if (item.lastOpened)
        rows.push_back({QStringLiteral("Last opened"), displayText(engine::Fmt::relative(item.lastOpened, now))});
    // "Removed by" is the only row that is always added, so the fact list is never empty.
    rows.push_back({QStringLiteral("Removed by"), removalText(item.action)});
    return rows;
}

ItemInspector::FactRow ItemInspector::meta(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setAlignment(Qt::AlignTop);
    auto* name = new QLabel(label, parent);
    name->setObjectName(QStringLiteral("factLabel"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(textFont(TextStyle::caption));
    // The fixed 80-pixel label column lines up every value column, whatever each label's length.
    name->setFixedWidth(80);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(name, secondaryColor());
    // A label wraps only between words, so a long path would be cut off at
    // the column's edge; this text breaks inside it when it must.
    auto* shown = new WrappingText(value, parent);
    shown->setObjectName(QStringLiteral("factValue"));
    shown->setFont(textFont(TextStyle::caption));
    row->addWidget(name, 0, Qt::AlignTop);
    // Stretch 1 gives the value all the spare width. Both widgets are top-aligned, so a wrapped
    // path starts level with its label.
    row->addWidget(shown, 1, Qt::AlignTop);
    return {row, name, shown};
}

void ItemInspector::redraw()
{
    const CleanItem& item = item_;
    const QColor tint = color(views::tint(item.safety));

    // A fresh page for every redraw; setWidget below takes it over.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    // Identity.
    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    identity->addWidget(new FileIcon(item.url, item.icon, 48, page), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // At most two lines; a longer name ends in "…", the whole of it in the hover help.
    auto* name = new ElidedLabel(displayText(item.name), Qt::ElideRight, page);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(textFont(TextStyle::headline, QFont::Bold));
    name->setMaximumLines(2);
    auto* kind = wrappingLabel(displayText(item.kind), textFont(TextStyle::caption), page);
    kind->setObjectName(QStringLiteral("kind"));
    setTextColor(kind, secondaryColor());
    names->addWidget(name);
    names->addWidget(kind);
    identity->addLayout(names, 1);
    column->addLayout(identity);

    // Size and rating.
    auto* sizeRow = new QHBoxLayout;
    QFont sizeFont = monospacedDigitsFont(TextStyle::body, QFont::Bold);
    sizeFont.setPixelSize(30); // 30 device-independent pixels
    auto* size = new QLabel(bytesText(item.size), page);
    size->setObjectName(QStringLiteral("size"));
    size->setFont(sizeFont);
    sizeRow->addWidget(size);
    sizeRow->addStretch(1);
    sizeRow->addWidget(new SafetyBadge(item.safety, false, page));
    column->addLayout(sizeRow);

    auto* advice = wrappingLabel(views::advice(item.safety), textFont(TextStyle::caption), page);
    advice->setObjectName(QStringLiteral("advice"));
    setTextColor(advice, tint);
    column->addWidget(advice);

    column->addWidget(divider(page));

    // Each body is a reference into item_, which stays unchanged while the loop below reads it.
    const struct {
        const char* title;
        const char* icon;
        const std::string& body;
        QColor tint;
    } sections[] = {
        {"What is it", "questionmark.circle", item.whatItIs, secondaryColor()},
        {"Who created it", "person.crop.circle", item.createdBy, secondaryColor()},
        {"If you delete it", "exclamationmark.bubble", item.lossIfDeleted, tint},
    };
    // Only the last section uses the safety tint, so the loss warning shares the advice line's
    // colour.
    for (const auto& s : sections)
        column->addWidget(new InfoSection(QString::fromUtf8(s.title), s.icon, displayText(s.body), s.tint, page));

    column->addWidget(divider(page));

    auto* factColumn = new QVBoxLayout;
    factColumn->setSpacing(6);
    // The home folder and the current time are read on each redraw, so the relative times are as
    // of the moment the page was built.
    for (const Fact& fact : facts(item, platform::homeDirectory(), std::chrono::system_clock::now()))
        factColumn->addLayout(meta(fact.label, fact.value, page).layout);
    column->addLayout(factColumn);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    if (item.url) {
        // Shows the file in the desktop's file manager; the process inspector's button says the same.
        auto* reveal = labelledButton(localized("Reveal"), "folder", page);
        reveal->setObjectName(QStringLiteral("reveal"));
        // Reads item_ when the button is clicked and checks the url again, rather than capturing
        // it when the button is built.
        connect(reveal, &QPushButton::clicked, this, [this] {
            if (item_.url)
                fileManager_.reveal(*item_.url);
        });
        actions->addWidget(reveal);
    }
    actions->addStretch(1);
    // clean_ now points at this page's button; the previous button goes with the previous page.
    clean_ = labelledButton(localized("Clean"), "trash", page);
    clean_->setObjectName(QStringLiteral("clean"));
    makeProminent(clean_, color(Tint::red));
    connect(clean_, &QPushButton::clicked, this, &ItemInspector::askToClean);
    actions->addWidget(clean_);
    column->addLayout(actions);
    column->addStretch(1);

    setWidget(page); // the previous page goes
    // Gives the new button the current cleaning state straight away.
    updateEnabled();
}

void ItemInspector::updateEnabled()
{
    if (clean_)
        clean_->setEnabled(!state_.cleaning());
}

void ItemInspector::askToClean()
{
    // Also returns here when asked while a clean is running, whatever the button's state.
    if (state_.cleaning())
        return;
    ConfirmRequest request;
    request.title = localized("Clean “%1” (%2)?").arg(displayText(item_.name), bytesText(item_.size));
    request.message = displayText(item_.lossIfDeleted);
    // Only trash actions offer a choice between the Trash and immediate deletion; every other kind
    // gets a single Remove button.
    const bool file = item_.action.kind == CleanAction::Case::trash;
    if (file)
        request.buttons = {{localized("Move to Trash"), QMessageBox::AcceptRole},
                           {localized("Delete Immediately"), QMessageBox::DestructiveRole}};
    else
        request.buttons = {{localized("Remove"), QMessageBox::DestructiveRole}};
    // Cancel always goes last, which the index test below relies on.
    request.buttons.push_back({localized("Cancel"), QMessageBox::RejectRole});

    // If the inspector is destroyed while confirm_ waits, the QPointer becomes null, and the
    // method stops before touching item_ or state_.
    QPointer<ItemInspector> self(this);
    const std::optional<size_t> choice = confirm_(this, request);
    // No choice, or the last index (Cancel), ends here. With the two trash buttons, Cancel is
    // index 2, and 2 + 1 == 3.
    if (!self || !choice || *choice + 1 == request.buttons.size())
        return;
    // For a trash action, index 0 moves the item to the Trash and index 1 deletes it. Any other
    // action has only Remove at index 0 and is always permanent.
    const bool permanently = !file || *choice == 1;
    state_.clean({item_}, permanently);
}

} // namespace tarnwick::views
