/*
 * Builds, once, a scrollable inspector for one process or one application group, then refills it
 * in place. The constructor lays out a header with icon and names, a wrapping row of memory and
 * CPU figures with the safety badge, three Section paragraphs, four label/value fact rows, and
 * both the action buttons and a protected-process label. setContent stores the Content, resets
 * only what changed, and shows exactly one of the two action areas. The static helpers derive each
 * text from a Content, taking the group's name, totals and icon when a group is present and the
 * representative process otherwise. The buttons only forward to the quit and reveal callbacks
 * given at construction.
 */
#include "Tarnwick/views/ProcessInspector.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/ViewParts.h"
#include "Tarnwick/views/WrappingText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::views {

using engine::Safety;
using monitor::ProcInfo;

namespace {

// A sunken line of the style's own colour (the item inspector's divider is a faint plain one).
QFrame* sunkenDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // The sunken shadow draws the line from the style's palette shades rather than from a colour
    // set here.
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The symbol name is kept because set() redraws the symbol whenever the tint changes; until the
// first such call the symbol label has no pixmap.
ProcessInspector::Section::Section(const QString& title, std::string symbol, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    symbolLabel_ = new QLabel(this);
    title_ = new QLabel(title.toUpper(), this);
    title_->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    // Plain text, so a title is never read as rich text.
    title_->setTextFormat(Qt::PlainText);
    header->addWidget(symbolLabel_);
    header->addWidget(title_);
    header->addStretch(1);
    stack->addLayout(header);
    text_ = new WrappingText(QString(), this);
    text_->setFont(textFont(TextStyle::callout));
    stack->addWidget(text_);
}

// The body text is always set, but the symbol pixmap and title colour are redrawn only when the
// tint differs from the last one; tint_ starts as a default QColor, so the first call with a valid
// colour always draws them.
void ProcessInspector::Section::set(const QString& text, const QColor& tint)
{
    text_->setText(text);
    if (tint == tint_)
        return;
    tint_ = tint;
    // The pixmap is as tall as one line of the title's font and drawn at the widget's device pixel
    // ratio, so it matches the title on high-density screens.
    symbolLabel_->setPixmap(symbolPixmap(symbol_, QFontMetrics(title_->font()).height(), tint, devicePixelRatioF()));
    setTextColor(title_, tint);
}

QString ProcessInspector::Section::titleText() const
{
    return title_->text();
}

QString ProcessInspector::Section::bodyText() const
{
    return text_->text();
}

ProcessInspector::ProcessInspector(std::function<void(bool)> quit, std::function<void(const std::string&)> reveal,
                                   QWidget* parent)
    : QScrollArea(parent), quit_(std::move(quit)), revealFn_(std::move(reveal))
{
    // A resizable widget follows the viewport's width; without it the page would keep its size
    // hint and the texts and rows would not wrap to the column.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the content fits the column instead
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    // 1. Header.
    header_ = new QWidget(page);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    // The icon starts with no path and the "terminal" symbol; setContent replaces it once a
    // content gives a path.
    icon_ = new FileIcon(std::nullopt, "terminal", 48, header_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // The title is elided at the right rather than wrapped, so the header stays one line high.
    title_ = new ElidedLabel(QString(), Qt::ElideRight, header_);
    title_->setFont(textFont(TextStyle::headline));
    subtitle_ = new QLabel(header_);
    subtitle_->setFont(textFont(TextStyle::caption));
    setTextColor(subtitle_, secondaryColor());
    names->addWidget(title_);
    names->addWidget(subtitle_);
    headerRow->addWidget(icon_);
    headerRow->addLayout(names, 1);
    column->addWidget(header_);

    // 2. Figures on the first text baseline, the badge at the trailing edge;
    // in a narrow column what doesn't fit goes to the next line.
    auto* figures = new QWidget(page);
    auto* figureRow = new WrapRow(8, 6, true, figures);
    memory_ = new QLabel(figures);
    QFont big = monospacedDigitsFont(TextStyle::body, QFont::Bold);
    // Monospaced digits keep the memory figure's width steady as it changes between refreshes; the
    // fixed pixel size makes it the largest text on the page.
    big.setPixelSize(30);
    memory_->setFont(big);
    cpu_ = new QLabel(figures);
    setTextColor(cpu_, secondaryColor());
    // A placeholder state: setContent replaces it whenever the content's safety differs.
    badge_ = new SafetyBadge(Safety::safe, false, figures);
    figureRow->addWidget(memory_);
    figureRow->addWidget(cpu_);
    figureRow->addWidget(badge_);
    column->addWidget(figures);
    column->addWidget(sunkenDivider(page));

    // 4. The three sections, made once and refilled.
    static const char* const titles[3] = {"What is it", "Who started it", "If you quit it"};
    // Aligned with titles by index; the order what, who, loss is the one setContent fills.
    static const char* const symbols[3] = {"questionmark.circle", "person.crop.circle", "exclamationmark.bubble"};
    for (int i = 0; i < 3; ++i) {
        sections_[i] = new Section(QString::fromUtf8(titles[i]), symbols[i], page);
        column->addWidget(sections_[i]);
    }
    column->addWidget(sunkenDivider(page));

    // 6. Facts: the item inspector's label/value rows; the values wrap and
    // are selected and copied whole (a long executable path included).
    static const char* const facts[4] = {"Executable", "Running for", "User", "Parent PID"};
    auto* factColumn = new QVBoxLayout;
    factColumn->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        // The fact values start empty; their pointers are kept so setContent can refill them
        // without rebuilding the rows.
        const ItemInspector::FactRow row = ItemInspector::meta(QString::fromUtf8(facts[i]), QString(), page);
        factLabels_[i] = row.label;
        factValues_[i] = row.value;
        factColumn->addLayout(row.layout);
    }
    column->addLayout(factColumn);

    // 7. Actions, or the protected label. The reveal button leads (it shows
    // the file in the desktop's file manager, and says so); the two quit
    // buttons keep to the trailing edge, on a line of their own when narrow.
    actions_ = new QWidget(page);
    auto* actionRow = new WrapRow(6, 6, true, actions_);
    // The reveal button is always built; setContent hides it for protected processes and for
    // processes without an executable path.
    reveal_ = labelledButton(tr("Reveal"), "folder", actions_);
    auto* quitButtons = new QWidget(actions_);
    auto* quitRow = new QHBoxLayout(quitButtons);
    quitRow->setContentsMargins(0, 0, 0, 0);
    forceQuit_ = new QPushButton(tr("Force Quit"), quitButtons);
    quitButton_ = labelledButton(tr("Quit"), "xmark.circle", quitButtons);
    // The plain Quit, not Force Quit, is the default button.
    quitButton_->setDefault(true);
    makeProminent(quitButton_, color(Tint::red)); // the bordered prominent style, tinted red
    quitRow->addWidget(forceQuit_);
    quitRow->addWidget(quitButton_);
    actionRow->addWidget(reveal_);
    actionRow->addWidget(quitButtons);
    column->addWidget(actions_);

    // The protected label sits in the same column as the actions; setContent makes exactly one of
    // the two visible.
    protected_ = new QWidget(page);
    auto* protectedRow = new QHBoxLayout(protected_);
    protectedRow->setContentsMargins(0, 0, 0, 0);
    const QFont callout = textFont(TextStyle::callout);
    auto* lock = new QLabel(protected_);
    lock->setPixmap(symbolPixmap("lock.fill", QFontMetrics(callout).height(), secondaryColor(), devicePixelRatioF()));
    auto* protectedText = new QLabel(tr("Protected system process"), protected_);
    protectedText->setFont(callout);
    protectedText->setWordWrap(true);
    setTextColor(protectedText, secondaryColor());
    protectedRow->addWidget(lock);
    protectedRow->addWidget(protectedText, 1);
    column->addWidget(protected_);
    // The trailing stretch keeps everything at the top when the content is shorter than the
    // viewport.
    column->addStretch(1);
    setWidget(page);

    // The path is read from content_ at click time, so it follows the latest setContent; before
    // the first one, or without a callback, the click does nothing.
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (content_ && revealFn_)
            revealFn_(revealPath(content_->process));
    });
    // Force Quit passes true and Quit passes false; quit_ is called as given, so the caller must
    // supply one.
    connect(forceQuit_, &QPushButton::clicked, this, [this] { quit_(true); });
    connect(quitButton_, &QPushButton::clicked, this, [this] { quit_(false); });
}

void ProcessInspector::setContent(const Content& content, uint32_t uid)
{
    // The copy serves the reveal button and content().
    content_ = content;
    const ProcInfo& p = content.process;
    // The file behind the icon is looked at when the shown path changes, not at every refresh.
    const std::optional<std::string> path = iconPath(content);
    if (shownIcon_ != path) {
        icon_->set(path, "terminal");
        shownIcon_ = path;
    }
    // Unchanged texts are left alone: setting one again lays the column out again.
    if (const QString t = title(content); title_->fullText() != t)
        title_->setFullText(t);
    subtitle_->setText(subtitle(content));
    memory_->setText(QString::fromStdString(engine::Fmt::bytes(memory(content))));
    // The translatable template's placeholder is replaced by the value to one decimal plus a
    // percent sign: 12.345 reads "12.3% CPU".
    cpu_->setText(tr("%.1f%% CPU").replace(QLatin1String("%.1f%%"), QString::number(cpu(content), 'f', 1) + QLatin1Char('%')));

    const Safety safety = content.explanation.safety;
    // The badge is only reset when the safety changes.
    if (badge_->safety() != safety)
        badge_->setSafety(safety);

    // Plain texts, shown as they are.
    sections_[0]->set(QString::fromStdString(content.explanation.what), secondaryColor());
    sections_[1]->set(QString::fromStdString(content.explanation.who), secondaryColor());
    sections_[2]->set(QString::fromStdString(content.explanation.loss), color(tint(safety)));

    // In order: executable path, running time from elapsed seconds, owner compared with the
    // running program's uid, and parent PID.
    const QString facts[4] = {QString::fromStdString(p.path), runningTime(p.elapsed), userText(p.uid, uid),
                              QString::number(p.ppid)};
    for (int i = 0; i < 4; ++i)
        factValues_[i]->setText(facts[i]); // the same text again keeps the user's selection

    const bool canQuit = content.explanation.canQuit;
    // canQuit alone decides between the actions and the protected label; reveal also needs a
    // non-empty executable path.
    actions_->setVisible(canQuit);
    reveal_->setVisible(canQuit && !p.path.empty());
    protected_->setVisible(!canQuit);
}

QString ProcessInspector::title(const Content& content)
{
    // A group is titled by its name; a single process by its application name, else its process
    // name.
    if (content.group)
        return QString::fromStdString(content.group->name);
    return QString::fromStdString(content.process.appName.value_or(content.process.name));
}

QString ProcessInspector::subtitle(const Content& content)
{
    if (content.group) {
        const size_t n = content.group->processes.size();
        // The plural is formed by appending "es": 1 reads "1 process", 3 reads "3 processes", and
        // 0 reads "0 processes".
        return QString::number(n) + tr(" process") + (n == 1 ? QString() : tr("es"));
    }
    return tr("PID %d").replace(QLatin1String("%d"), QString::number(content.process.pid));
}

uint64_t ProcessInspector::memory(const Content& content)
{
    // A group shows its total memory, a single process its own.
    return content.group ? content.group->totalMemory() : content.process.memory;
}

double ProcessInspector::cpu(const Content& content)
{
    // A group's CPU is the plain sum of its processes' shares, not capped, so it can exceed 100.
    if (!content.group)
        return content.process.cpu;
    double sum = 0;
    for (const ProcInfo& p : content.group->processes)
        sum += p.cpu;
    return sum;
}

std::optional<std::string> ProcessInspector::iconPath(const Content& content)
{
    // The group's icon is used only when the group has one; otherwise the representative's bundle
    // path, which may be absent.
    if (content.group && content.group->iconPath)
        return content.group->iconPath;
    return content.process.bundlePath;
}

QString ProcessInspector::userText(uint32_t processUid, uint32_t ownUid)
{
    // Root is checked first, so a program running as root still sees "root (system)" rather than
    // "you" for uid 0.
    if (processUid == 0)
        return QStringLiteral("root (system)");
    if (processUid == ownUid)
        return QStringLiteral("you");
    // For example, uid 502 seen from uid 501 reads "uid 502".
    return QStringLiteral("uid ") + QString::number(processUid);
}

QString ProcessInspector::runningTime(int64_t elapsed)
{
    using engine::Fmt::DurationUnit;
    // Exactly 3,600 s still uses minutes as the largest unit and 3,601 s moves to hours; likewise
    // 86,400 s is hours and 86,401 s days.
    const DurationUnit largest = elapsed < 3601 ? DurationUnit::minute
        : elapsed < 86401                       ? DurationUnit::hour
                                                : DurationUnit::day;
    const std::string text = engine::Fmt::duration(elapsed, largest);
    // When the formatter returns nothing, raw seconds are shown instead: 42 reads "42s".
    if (text.empty())
        return QString::number(elapsed) + QLatin1Char('s');
    return QString::fromStdString(text);
}

std::string ProcessInspector::revealPath(const ProcInfo& process)
{
    // The bundle path wins when present, else the executable path, which may be empty.
    return process.bundlePath.value_or(process.path);
}

} // namespace tarnwick::views
