/*
 * Shows the current selection and starts a clean of it. The constructor builds a two-line summary,
 * a "Deselect All" button and the clean button, and subscribes to the selection, item and cleaning
 * signals of the app state. Each of these signals runs redraw, which copies the selected items
 * into reading_, adds up their size, caution and risky counts, and hides the bar when nothing is
 * selected. askToClean works from that same copy: it asks through confirm_ with three buttons and
 * passes the copy to the state's clean, with a flag for immediate deletion.
 */
#include "Tarnwick/views/CleanBar.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarnwick::views {

using engine::CleanAction;
using engine::CleanItem;
using engine::Safety;

namespace {

// Translations are looked up under the "CleanBar" context, so every string of this bar shares one
// context.
QString localized(const char* text)
{
    return QCoreApplication::translate("CleanBar", text);
}

} // namespace

CleanBar::CleanBar(state::AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("CleanBar"));
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);

    auto* summary = new QVBoxLayout;
    summary->setSpacing(2);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setFont(monospacedDigitsFont(TextStyle::headline, QFont::Bold));
    summary_->setTextFormat(Qt::PlainText);
    review_ = new QLabel(this);
    review_->setObjectName(QStringLiteral("review"));
    review_->setFont(textFont(TextStyle::caption));
    review_->setTextFormat(Qt::PlainText);
    summary->addWidget(summary_);
    summary->addWidget(review_);
    row->addLayout(summary);
    row->addStretch(1);

    deselectAll_ = new QPushButton(localized("Deselect All"), this);
    deselectAll_->setObjectName(QStringLiteral("deselectAll"));
    // An empty selection sends selectionChanged, and the redraw that follows hides the bar.
    connect(deselectAll_, &QPushButton::clicked, this, [this] { state_.setSelection({}); });
    row->addWidget(deselectAll_);

    clean_ = labelledButton(QString(), "trash", this);
    clean_->setObjectName(QStringLiteral("clean"));
    clean_->setMinimumWidth(130);
    makeProminent(clean_, color(Tint::red), true);
    connect(clean_, &QPushButton::clicked, this, &CleanBar::askToClean);
    row->addWidget(clean_);

    connect(&state_, &state::AppState::selectionChanged, this, &CleanBar::redraw);
    connect(&state_, &state::AppState::itemsChanged, this, &CleanBar::redraw);
    connect(&state_, &state::AppState::cleaningChanged, this, &CleanBar::redraw);
    // Draws once now, so a bar created with nothing selected starts out hidden instead of waiting
    // for the first signal.
    redraw();
}

QString CleanBar::confirmMessage(const std::vector<CleanItem>& items, int riskyCount)
{
    // One item using the trash action is enough for the Trash text; a selection made only of items
    // removed by another action gets the owning-tool text.
    const bool anyFile = std::any_of(items.begin(), items.end(),
                                     [](const CleanItem& item) { return item.action.kind == CleanAction::Case::trash; });
    QString message = anyFile ? QStringLiteral("Move to Trash lets you restore things, but space is only freed after you "
                                               "empty the Trash. Delete Immediately frees space now and can't be undone.")
                              : QStringLiteral("These items are removed by their owning tool (simctl) or are the Trash "
                                               "itself.");
    // The warning follows a blank line and only appears for a positive count; zero or a negative
    // count adds nothing.
    if (riskyCount >= 1)
        message += QStringLiteral("\n\n\u26A0\uFE0F %1 item(s) are marked Risky \u2014 they contain data that can't be "
                                  "regenerated.")
                       .arg(riskyCount);
    return message;
}

void CleanBar::redraw()
{
    // This copy is what askToClean later confirms and cleans, so the dialog and the cleaned items
    // match what the bar showed.
    reading_ = state_.selectedItems();
    int64_t total = 0;
    int reviewCount = 0;
    riskyCount_ = 0;
    for (const CleanItem& item : reading_) {
        total += item.size;
        // A bool counts as 1, so each item adds to at most one of the two counts. For example,
        // three caution items and one risky item give "3 to review, 1 risky" in red.
        reviewCount += item.safety == Safety::caution;
        riskyCount_ += item.safety == Safety::risky;
    }
    setVisible(!reading_.empty());

    summary_->setText(localized("%1 selected · %2").arg(QString::number(reading_.size()), bytesText(total)));
    // Hidden when every selected item is neither caution nor risky, so the line only appears when
    // there is something to warn about.
    review_->setVisible(reviewCount + riskyCount_ >= 1);
    QString review = localized("%1 to review").arg(reviewCount);
    if (riskyCount_ >= 1)
        review += localized(", %1 risky").arg(riskyCount_);
    review_->setText(review);
    setTextColor(review_, color(riskyCount_ >= 1 ? Tint::red : Tint::orange));

    const bool cleaning = state_.cleaning();
    clean_->setText(cleaning ? localized("Cleaning…") : localized("Clean %1").arg(bytesText(total)));
    // At least 130 wide, and never narrower than its text: a tight bar squeezes the summary, not the button.
    clean_->setMinimumWidth(0);
    // Recomputed on every redraw, so the minimum follows the current text. "Clean 1.2 GB" and
    // "Cleaning…" each get the wider of 130 and their own hint.
    clean_->setMinimumWidth(std::max(130, clean_->sizeHint().width()));
    // Disabled while cleaning; askToClean also checks the cleaning state, which guards against a
    // click that arrives late.
    clean_->setEnabled(!cleaning);
}

void CleanBar::askToClean()
{
    if (state_.cleaning() || reading_.empty())
        return;
    // The total comes from the same copy the dialog names, not from the state's current selection.
    int64_t total = 0;
    for (const CleanItem& item : reading_)
        total += item.size;
    ConfirmRequest request;
    request.title = localized("Clean %1 items (%2)?").arg(QString::number(reading_.size()), bytesText(total));
    request.message = confirmMessage(reading_, riskyCount_);
    // The order matters: index 0 moves to the Trash, 1 deletes, and 2 cancels. The choice is
    // compared against these indices.
    request.buttons = {{localized("Move to Trash"), QMessageBox::AcceptRole},
                       {localized("Delete Immediately"), QMessageBox::DestructiveRole},
                       {localized("Cancel"), QMessageBox::RejectRole}};
    const std::optional<size_t> choice = confirm_(this, request);
    // The model may have changed while the dialog was up; the latest reading is what is cleaned.
    // It is handed over, not copied: a clean that starts redraws the bar, and so reads the selection again.
    if (choice != 0u && choice != 1u)
        return;
    // Index 1 means immediate deletion. std::exchange leaves reading_ empty, so it only fills
    // again if a redraw runs during the clean.
    state_.clean(std::exchange(reading_, {}), choice == 1u);
    if (reading_.empty())
        redraw(); // nothing started: the bar shows the selection as it is
}

void CleanBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Auto-fill is off, so the bar paints its own window-coloured background.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor line = primaryColor();
    line.setAlphaF(0.15);
    // A one-pixel line across the top, in the primary colour at 15% opacity, separates the bar
    // from the content above it.
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

} // namespace tarnwick::views
