/*
 * Tests the process inspector: the static formatters for running time and user, the title, counts,
 * sums and facts for a single process or a group, which action buttons show, what path Reveal
 * passes, selectable fact values, and scrolling. The Inspector helper builds the widget with two
 * callbacks that only record their arguments. A test clicks a button, then reads quits or
 * revealed. Content goes in through setContent as a process, an optional group and an explanation,
 * with the current uid deciding how the user fact reads.
 */
#include "ProcessesViewFakes.h"
#include "ScrollBars.h"

#include "Tarnwick/views/InfoSection.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/WrappingText.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using monitor::ProcGroup;
using monitor::ProcInfo;
using monitor::ProcessExplanation;
using views::ProcessInspector;

namespace {

// Fixed section texts so section bodies can be compared; only canQuit and the safety vary between
// tests.
ProcessExplanation explanation(bool canQuit, engine::Safety safety = engine::Safety::safe)
{
    return ProcessExplanation{"What it is.", "Who started it.", "What is lost.", safety, canQuit};
}

// Members are built in declaration order, so both record vectors exist before the widget whose
// callbacks write into them through this.
struct Inspector {
    std::vector<bool> quits;
    std::vector<std::string> revealed;
    ProcessInspector widget{[this](bool force) { quits.push_back(force); },
                            [this](const std::string& path) { revealed.push_back(path); }};
};

} // namespace

// At most two units are shown, the largest and the next smaller, and the second only when it is
// non-zero. 3601 s is "1 hr" because its leftover is one second, and 90000 s is "1 day, 1 hr". A
// unit steps up only past the exact boundary (3600 s is still 60 min), and negative input reads 0
// sec.
TEST(ProcessInspector, RunningTimeUnitsGrowWithTheTime)
{
    struct Case { int64_t seconds; const char* text; };
    const Case cases[] = {
        {0, "0 sec"},          {59, "59 sec"},         {60, "1 min"},          {125, "2 min, 5 sec"},
        {3600, "60 min"},      {3601, "1 hr"},         {3660, "1 hr, 1 min"},  {86400, "24 hr"},
        {86401, "1 day"},      {90000, "1 day, 1 hr"}, {9000, "2 hr, 30 min"}, {-5, "0 sec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessInspector::runningTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(ProcessInspector, UserFact)
{
    // uid 0 reads as root even when it is the current uid, so the root check comes before the
    // "you" check.
    EXPECT_EQ(ProcessInspector::userText(0, myUid), QStringLiteral("root (system)"));
    EXPECT_EQ(ProcessInspector::userText(myUid, myUid), QStringLiteral("you"));
    EXPECT_EQ(ProcessInspector::userText(777, myUid), QStringLiteral("uid 777"));
    EXPECT_EQ(ProcessInspector::userText(0, 0), QStringLiteral("root (system)")); // root first
}

TEST(ProcessInspector, GroupShowsSumsOverAllItsProcesses)
{
    Inspector i;
    ProcGroup group{"app:/Applications/Foo.app", "Foo", std::string("/Applications/Foo.app"),
                    {process(10, "Foo", 1'000'000, myUid, "/Applications/Foo.app"), process(11, "Foo Helper", 500'000, 0)}};
    group.processes[1].cpu = 2.2;
    // Memory sums over both processes, 1,000,000 + 500,000 = 1.5 MB. CPU adds the first process's
    // 1.5 to the 2.2 set here.
    i.widget.setContent({group.main(), group, explanation(true)}, myUid);
    EXPECT_EQ(i.widget.titleLabel()->fullText(), QStringLiteral("Foo"));
    EXPECT_EQ(i.widget.subtitleLabel()->text(), QStringLiteral("2 processes"));
    EXPECT_EQ(i.widget.memoryLabel()->text(), QStringLiteral("1.5 MB"));
    EXPECT_EQ(i.widget.cpuLabel()->text(), QStringLiteral("3.7% CPU")); // 1.5 + 2.2
    // The icon path is the main process's bundle path.
    EXPECT_EQ(ProcessInspector::iconPath(*i.widget.content()), std::optional<std::string>("/Applications/Foo.app"));

    group.processes.resize(1);
    i.widget.setContent({group.main(), group, explanation(true)}, myUid);
    // One process gives the singular subtitle.
    EXPECT_EQ(i.widget.subtitleLabel()->text(), QStringLiteral("1 process"));
}

TEST(ProcessInspector, SingleProcessTitleAndFacts)
{
    Inspector i;
    ProcInfo p = process(4321, "helperd", 2'000'000);
    p.appName = "Helper App";
    p.ppid = 77;
    p.elapsed = 3600;
    // Caution safety shows the "Review" badge and its tool tip.
    i.widget.setContent({p, std::nullopt, explanation(true, engine::Safety::caution)}, myUid);
    EXPECT_EQ(i.widget.titleLabel()->fullText(), QStringLiteral("Helper App"));
    EXPECT_EQ(i.widget.subtitleLabel()->text(), QStringLiteral("PID 4321"));
    EXPECT_EQ(i.widget.badge()->text(), QStringLiteral("Review"));
    EXPECT_EQ(i.widget.badge()->toolTip(), QStringLiteral("Review first — you may lose something you care about"));
    // Facts come in a fixed order: executable, running time, user, parent PID. The 3600 s set
    // above shows as 60 min.
    const char* labels[] = {"Executable", "Running for", "User", "Parent PID"};
    const char* values[] = {"/usr/bin/helperd", "60 min", "you", "77"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(i.widget.factLabel(k)->text(), QString::fromUtf8(labels[k]));
        EXPECT_EQ(i.widget.factValue(k)->text(), QString::fromUtf8(values[k]));
    }
    const char* titles[] = {"WHAT IS IT", "WHO STARTED IT", "IF YOU QUIT IT"};
    const char* texts[] = {"What it is.", "Who started it.", "What is lost."};
    // Only the loss section takes the safety's colour.
    const QColor tints[] = {views::secondaryColor(), views::secondaryColor(), views::color(views::Tint::orange)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(i.widget.section(k)->titleText(), QString::fromUtf8(titles[k]));
        EXPECT_EQ(i.widget.section(k)->bodyText(), QString::fromUtf8(texts[k]));
        QLabel* title = nullptr;
        // Finds the section's title label by its text, since the section exposes only the text.
        for (QLabel* label : i.widget.section(k)->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(titles[k]))
                title = label;
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->palette().color(QPalette::WindowText), tints[k]) << titles[k];
    }

    // Without an app name the title falls back to the process name, and there is no icon path.
    p.appName.reset();
    i.widget.setContent({p, std::nullopt, explanation(true)}, myUid);
    EXPECT_EQ(i.widget.titleLabel()->fullText(), QStringLiteral("helperd"));
    EXPECT_EQ(ProcessInspector::iconPath(*i.widget.content()), std::nullopt); // the "terminal" symbol
}

// Quit and Force Quit show only when canQuit is set, with the protected label in their place
// otherwise. Reveal needs both canQuit and a non-empty path.
TEST(ProcessInspector, ActionsFollowCanQuitAndThePath)
{
    struct Case { const char* name; bool canQuit; std::string path; bool reveal; };
    const Case cases[] = {
        {"quittable", true, "/usr/bin/tool", true},
        {"quittable without a path", true, "", false},
        {"protected", false, "/usr/bin/tool", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector i;
        i.widget.resize(330, 800);
        // Shown, because the check uses isVisible, which is false for any widget whose window
        // isn't shown.
        i.widget.show();
        ProcInfo p = process(10, "tool", 1);
        p.path = c.path;
        i.widget.setContent({p, std::nullopt, explanation(c.canQuit)}, myUid);
        EXPECT_EQ(i.widget.revealButton()->isVisible(), c.reveal);
        EXPECT_EQ(i.widget.revealButton()->text(), QStringLiteral("Reveal"));
        EXPECT_EQ(i.widget.quitButton()->isVisible(), c.canQuit);
        EXPECT_EQ(i.widget.forceQuitButton()->isVisible(), c.canQuit);
        EXPECT_EQ(i.widget.protectedLabel()->isVisible(), !c.canQuit);
        if (c.canQuit) {
            EXPECT_EQ(i.widget.quitButton()->text(), QStringLiteral("Quit"));
            EXPECT_EQ(i.widget.forceQuitButton()->text(), QStringLiteral("Force Quit"));
            // Force Quit is clicked first, so the recorded order true, false shows each button
            // passes its own force flag.
            i.widget.forceQuitButton()->click();
            i.widget.quitButton()->click();
            EXPECT_EQ(i.quits, (std::vector<bool>{true, false}));
        }
    }
}

TEST(ProcessInspector, RevealShowsTheBundleRatherThanTheExecutable)
{
    Inspector i;
    const ProcInfo inBundle = process(10, "Foo", 1, myUid, "/Applications/Foo.app");
    i.widget.setContent({inBundle, std::nullopt, explanation(true)}, myUid);
    i.widget.revealButton()->click();
    const ProcInfo plain = process(11, "tool", 1);
    i.widget.setContent({plain, std::nullopt, explanation(true)}, myUid);
    i.widget.revealButton()->click();
    // A process carrying a bundle path reveals the bundle, and one without reveals its executable.
    EXPECT_EQ(i.revealed, (std::vector<std::string>{"/Applications/Foo.app", "/usr/bin/tool"}));
}

// The facts are the item inspector's selectable values: a long executable
// path wraps within the column and copies whole; a refresh with the same
// texts keeps what the user selected.
TEST(ProcessInspector, FactsAreSelectableValuesThatWrapAndCopyWhole)
{
    Inspector i;
    i.widget.resize(300, 800);
    i.widget.show();
    ProcInfo p = process(10, "some-longer-process-binary", 1);
    p.path = "/home/someone/.local/share/applications/vendor/tools/bin/x86_64-linux-gnu/some-longer-process-binary";
    i.widget.setContent({p, std::nullopt, explanation(true)}, myUid);
    QCoreApplication::processEvents();

    // The running time and parent values come from what the process helper sets, since only the
    // path was changed.
    const QString values[] = {QString::fromStdString(p.path), QStringLiteral("2 min, 5 sec"), QStringLiteral("you"),
                              QStringLiteral("1")};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        views::WrappingText* value = i.widget.factValue(k);
        EXPECT_EQ(value->text(), values[k]);
        EXPECT_EQ(value->objectName(), QStringLiteral("factValue"));
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // Inside the column, as tall as its wrapped text.
        const QRect inColumn(value->mapTo(i.widget.viewport(), QPoint(0, 0)), value->size());
        // Each value must end inside the viewport and be at least as tall as its wrapped text
        // needs.
        EXPECT_LE(inColumn.right(), i.widget.viewport()->width()) << "past the column";
        EXPECT_GE(value->height(), value->heightForWidth(value->width()));
    }
    views::WrappingText* executable = i.widget.factValue(0);
    EXPECT_GT(executable->heightForWidth(executable->width()), 2 * QFontMetrics(executable->font()).height())
        << "a long path takes several lines";

    // Selecting the executable and copying it gives the whole path.
    QApplication::clipboard()->clear();
    executable->setFocus();
    // Ctrl+A selects the whole value and Ctrl+C copies it, so the clipboard must hold the full
    // path and not a cut version.
    QTest::keyClick(executable, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(executable, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(p.path));

    // A refresh with the same facts leaves the selection alone.
    p.cpu = 9.5;
    i.widget.setContent({p, std::nullopt, explanation(true)}, myUid);
    EXPECT_EQ(executable->textCursor().selectedText(), QString::fromStdString(p.path));
}

TEST(ProcessInspector, AVerticalBarOnlyWhenItScrolls)
{
    Inspector i;
    i.widget.setContent({process(4321, "helperd", 2'000'000), std::nullopt, explanation(true)}, myUid);
    // The inspector is passed as both the view and its own scroll area.
    expectAVerticalBarOnlyWhenItScrolls(i.widget, i.widget, 320);
}
