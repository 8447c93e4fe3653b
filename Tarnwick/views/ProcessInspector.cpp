#include "Tarnwick/views/ProcessInspector.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/InfoSection.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::views {

using engine::Safety;
using monitor::ProcInfo;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProcessInspector", text);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The label form the inspectors' buttons share: a text and a system symbol.
QPushButton* labelledButton(const char* text, std::string_view symbol, QWidget* parent)
{
    return new QPushButton(symbolIcon(symbol), tr(text), parent);
}

} // namespace

ProcessInspector::ProcessInspector(std::function<void(bool)> quit, std::function<void(const std::string&)> reveal,
                                   QWidget* parent)
    : QScrollArea(parent), quit_(std::move(quit)), revealFn_(std::move(reveal))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long texts wrap instead
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    // 1. Header.
    header_ = new QWidget(page);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    icon_ = new FileIcon(std::nullopt, "terminal", 48, header_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new QLabel(header_);
    title_->setFont(textFont(TextStyle::headline));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    subtitle_ = new QLabel(header_);
    subtitle_->setFont(textFont(TextStyle::caption));
    setTextColor(subtitle_, secondaryColor());
    names->addWidget(title_);
    names->addWidget(subtitle_);
    headerRow->addWidget(icon_);
    headerRow->addLayout(names, 1);
    column->addWidget(header_);

    // 2. Figures, on the first text baseline.
    auto* figures = new QHBoxLayout;
    memory_ = new QLabel(page);
    QFont big = monospacedDigitsFont(TextStyle::body, QFont::Bold);
    big.setPixelSize(30);
    memory_->setFont(big);
    cpu_ = new QLabel(page);
    setTextColor(cpu_, secondaryColor());
    badge_ = new SafetyBadge(Safety::safe, false, page);
    figures->addWidget(memory_, 0, Qt::AlignBaseline);
    figures->addWidget(cpu_, 0, Qt::AlignBaseline);
    figures->addStretch(1);
    figures->addWidget(badge_, 0, Qt::AlignVCenter);
    column->addLayout(figures);
    column->addWidget(divider(page));

    // 4. The three sections, made anew with each content.
    sectionColumn_ = new QVBoxLayout;
    sectionColumn_->setSpacing(18);
    column->addLayout(sectionColumn_);
    column->addWidget(divider(page));

    // 6. Facts: each the label/value row the inspectors share.
    static const char* const facts[4] = {"Executable", "Running for", "User", "Parent PID"};
    auto* factColumn = new QVBoxLayout;
    factColumn->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        factLabels_[i] = new QLabel(QString::fromUtf8(facts[i]), page);
        factLabels_[i]->setFont(textFont(TextStyle::caption));
        setTextColor(factLabels_[i], secondaryColor());
        factLabels_[i]->setFixedWidth(80);
        factValues_[i] = new QLabel(page);
        factValues_[i]->setFont(textFont(TextStyle::caption));
        factValues_[i]->setWordWrap(true);
        factValues_[i]->setTextFormat(Qt::PlainText);
        factValues_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(factLabels_[i], 0, Qt::AlignTop);
        row->addWidget(factValues_[i], 1, Qt::AlignTop);
        factColumn->addLayout(row);
    }
    column->addLayout(factColumn);

    // 7. Actions, or the protected label.
    actions_ = new QWidget(page);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    reveal_ = labelledButton("Reveal", "folder", actions_);
    forceQuit_ = new QPushButton(tr("Force Quit"), actions_);
    quitButton_ = labelledButton("Quit", "xmark.circle", actions_);
    quitButton_->setDefault(true);
    QPalette red = quitButton_->palette();
    red.setColor(QPalette::Button, color(Tint::red));
    red.setColor(QPalette::ButtonText, Qt::white);
    quitButton_->setPalette(red);
    actionRow->addWidget(reveal_);
    actionRow->addStretch(1);
    actionRow->addWidget(forceQuit_);
    actionRow->addWidget(quitButton_);
    column->addWidget(actions_);

    protected_ = new QWidget(page);
    auto* protectedRow = new QHBoxLayout(protected_);
    protectedRow->setContentsMargins(0, 0, 0, 0);
    const QFont callout = textFont(TextStyle::callout);
    auto* lock = new QLabel(protected_);
    lock->setPixmap(symbolPixmap("lock.fill", QFontMetrics(callout).height(), secondaryColor(), devicePixelRatioF()));
    auto* protectedText = new QLabel(tr("Protected system process"), protected_);
    protectedText->setFont(callout);
    setTextColor(protectedText, secondaryColor());
    protectedRow->addWidget(lock);
    protectedRow->addWidget(protectedText);
    protectedRow->addStretch(1);
    column->addWidget(protected_);
    column->addStretch(1);
    setWidget(page);

    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (content_ && revealFn_)
            revealFn_(revealPath(content_->process));
    });
    connect(forceQuit_, &QPushButton::clicked, this, [this] { quit_(true); });
    connect(quitButton_, &QPushButton::clicked, this, [this] { quit_(false); });
}

void ProcessInspector::setContent(const Content& content, uint32_t uid)
{
    content_ = content;
    const ProcInfo& p = content.process;
    icon_->set(iconPath(content), "terminal");
    title_->setText(title(content));
    subtitle_->setText(subtitle(content));
    memory_->setText(QString::fromStdString(engine::Fmt::bytes(memory(content))));
    cpu_->setText(tr("%.1f%% CPU").replace(QLatin1String("%.1f%%"), QString::number(cpu(content), 'f', 1) + QLatin1Char('%')));

    const Safety safety = content.explanation.safety;
    badge_->setSafety(safety);

    // Plain texts, shown as they are.
    struct Row {
        const char* title;
        const char* symbol;
        const std::string& text;
        QColor tint;
    };
    const Row rows[3] = {
        {"What is it", "questionmark.circle", content.explanation.what, secondaryColor()},
        {"Who started it", "person.crop.circle", content.explanation.who, secondaryColor()},
        {"If you quit it", "exclamationmark.bubble", content.explanation.loss, color(tint(safety))},
    };
    for (int i = 0; i < 3; ++i) {
        delete sections_[i];
        sections_[i] = new InfoSection(QString::fromUtf8(rows[i].title), rows[i].symbol,
                                       QString::fromStdString(rows[i].text), rows[i].tint, widget());
        sectionColumn_->addWidget(sections_[i]);
    }

    factValues_[0]->setText(QString::fromStdString(p.path));
    factValues_[1]->setText(runningTime(p.elapsed));
    factValues_[2]->setText(userText(p.uid, uid));
    factValues_[3]->setText(QString::number(p.ppid));

    const bool canQuit = content.explanation.canQuit;
    actions_->setVisible(canQuit);
    reveal_->setVisible(canQuit && !p.path.empty());
    protected_->setVisible(!canQuit);
}

QString ProcessInspector::title(const Content& content)
{
    if (content.group)
        return QString::fromStdString(content.group->name);
    return QString::fromStdString(content.process.appName.value_or(content.process.name));
}

QString ProcessInspector::subtitle(const Content& content)
{
    if (content.group) {
        const size_t n = content.group->processes.size();
        return QString::number(n) + tr(" process") + (n == 1 ? QString() : tr("es"));
    }
    return tr("PID %d").replace(QLatin1String("%d"), QString::number(content.process.pid));
}

uint64_t ProcessInspector::memory(const Content& content)
{
    return content.group ? content.group->totalMemory() : content.process.memory;
}

double ProcessInspector::cpu(const Content& content)
{
    if (!content.group)
        return content.process.cpu;
    double sum = 0;
    for (const ProcInfo& p : content.group->processes)
        sum += p.cpu;
    return sum;
}

std::optional<std::string> ProcessInspector::iconPath(const Content& content)
{
    if (content.group && content.group->iconPath)
        return content.group->iconPath;
    return content.process.bundlePath;
}

QString ProcessInspector::userText(uint32_t processUid, uint32_t ownUid)
{
    if (processUid == 0)
        return QStringLiteral("root (system)");
    if (processUid == ownUid)
        return QStringLiteral("you");
    return QStringLiteral("uid ") + QString::number(processUid);
}

QString ProcessInspector::runningTime(int64_t elapsed)
{
    using engine::Fmt::DurationUnit;
    const DurationUnit largest = elapsed < 3601 ? DurationUnit::minute
        : elapsed < 86401                       ? DurationUnit::hour
                                                : DurationUnit::day;
    const std::string text = engine::Fmt::duration(elapsed, largest);
    if (text.empty())
        return QString::number(elapsed) + QLatin1Char('s');
    return QString::fromStdString(text);
}

std::string ProcessInspector::revealPath(const ProcInfo& process)
{
    return process.bundlePath.value_or(process.path);
}

} // namespace tarnwick::views
