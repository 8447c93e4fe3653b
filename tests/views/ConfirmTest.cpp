/*
 * Tests the modal confirmation dialog that shows a ConfirmRequest's title, message and role-tagged
 * buttons and returns the index of the chosen button, or nullopt. confirmWithMessageBox blocks in
 * a modal loop, so ask queues a zero-delay timer that finds the dialog as the active modal widget,
 * runs the test's action on it, and rejects it if it is still open. Three shared requests model
 * the clean, empty-Trash and force-quit prompts. Button order is checked under layouts forced
 * through a proxy style, and also under a real desktop theme by re-running a disabled test in a
 * child process on a virtual X display.
 */
#include "Tarnwick/views/Confirm.h"
#include "support/VirtualDisplay.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tarnwick;
using views::ConfirmButton;
using views::ConfirmDialog;
using views::ConfirmRequest;
using tarnwick::test::VirtualDisplay;
using tarnwick::test::expectPassesOnDisplay;

namespace {

// The one request whose first button is a non-destructive accept; the other two pair a single
// destructive action with Cancel.
const ConfirmRequest cleanRequest {"Clean 2 items (3 MB)?",
                                   "Move to Trash lets you restore things.",
                                   {{"Move to Trash", QMessageBox::AcceptRole},
                                    {"Delete Immediately", QMessageBox::DestructiveRole},
                                    {"Cancel", QMessageBox::RejectRole}}};
const ConfirmRequest emptyTrashRequest {"Empty the Trash (2 GB)?",
                                        "Everything in the Trash is deleted permanently and can't be put back.",
                                        {{"Empty Trash", QMessageBox::DestructiveRole},
                                         {"Cancel", QMessageBox::RejectRole}}};
const ConfirmRequest forceQuitRequest {"Force quit 2 processes?",
                                       "Force quitting kills immediately — unsaved work in these apps is lost.",
                                       {{"Force Quit", QMessageBox::DestructiveRole},
                                        {"Cancel", QMessageBox::RejectRole}}};

// Runs the dialog for `request`, lets `act` work on it once it is shown, and
// returns the answer.
std::optional<size_t> ask(const ConfirmRequest& request, const std::function<void(ConfirmDialog&)>& act)
{
    // seen proves the timer callback actually ran while the dialog was open.
    bool seen = false;
    // A zero-delay timer fires only once an event loop runs, which here is the dialog's own modal
    // loop started below.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        // An ASSERT inside the lambda ends only the lambda, not the test.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        act(*dialog);
        // An action that doesn't close the dialog would otherwise leave the modal loop waiting for
        // input.
        if (dialog->isVisible()) // the action didn't answer: give up so the test can't hang
            dialog->reject();
    });
    const std::optional<size_t> answer = views::confirmWithMessageBox(nullptr, request);
    EXPECT_TRUE(seen);
    return answer;
}

// The texts of the dialog's buttons as they stand on screen, left to right.
std::vector<QString> onScreenOrder(ConfirmDialog& dialog)
{
    // findChildren also returns hidden buttons, so only the visible ones count toward the
    // on-screen order.
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (b->isVisible())
            buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* a, QAbstractButton* b) {
        // Buttons can sit in different nested widgets, so each one's origin is mapped into dialog
        // coordinates before the x positions are compared.
        return a->mapTo(&dialog, QPoint(0, 0)).x() < b->mapTo(&dialog, QPoint(0, 0)).x();
    });
    std::vector<QString> texts;
    for (QAbstractButton* b : buttons)
        texts.push_back(b->text());
    return texts;
}

// The button texts in request order, which is the order they must appear in on screen.
std::vector<QString> texts(const ConfirmRequest& request)
{
    std::vector<QString> t;
    for (const ConfirmButton& b : request.buttons)
        t.push_back(b.text);
    return t;
}

// The desktop's button-box convention, as a desktop's platform theme hands it
// to every dialog through the style.
class ButtonLayoutStyle : public QProxyStyle {
public:
    // Wraps the named base style and overrides a single hint.
    ButtonLayoutStyle(const QString& base, int layout) : QProxyStyle(QStyleFactory::create(base)), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // Dialog button boxes read SH_DialogButtonLayout to order buttons by role, so returning a
        // fixed layout imitates a desktop's convention.
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    int layout_;
};

} // namespace

TEST(ConfirmDialog, ShowsTitleAndMessageAsPlainTextWithoutLinks)
{
    // Both texts carry markup and a link, and the dialog must show them literally.
    const ConfirmRequest request {QString::fromUtf8("Clean “<font color=red size=7>OK.mov” (3 MB)?"),
                                  "Kept copy: <a href=\"https://example.com/\">~/<b>Films</b>/<font color=red "
                                  "size=7>OK.mov</a>",
                                  {{"Move to Trash", QMessageBox::AcceptRole},
                                   {"Delete Immediately", QMessageBox::DestructiveRole},
                                   {"Cancel", QMessageBox::RejectRole}}};
    ask(request, [&](ConfirmDialog& dialog) {
        EXPECT_EQ(dialog.text(), request.title);
        EXPECT_EQ(dialog.informativeText(), request.message);
        int labelsWithText = 0;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            ++labelsWithText;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
            EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        }
        // Only the title and the message labels carry text.
        EXPECT_EQ(labelsWithText, 2);
    });
}

TEST(ConfirmDialog, ButtonsStandInTheGivenOrderOnEveryDesktop)
{
    // The style and XDG_CURRENT_DESKTOP are process-wide, so both are saved here and restored
    // after the loop for the tests that follow.
    const QString styleName = QApplication::style()->name();
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const struct {
        const char* desktop;
        QDialogButtonBox::ButtonLayout layout;
    } desktops[] = {
        {"GNOME", QDialogButtonBox::GnomeLayout},
        {"KDE", QDialogButtonBox::KdeLayout},
        {"XFCE", QDialogButtonBox::WinLayout},
        {"", QDialogButtonBox::MacLayout},
        {"", QDialogButtonBox::AndroidLayout},
    };
    for (const auto& d : desktops) {
        SCOPED_TRACE(std::string(d.desktop) + " " + std::to_string(d.layout));
        qputenv("XDG_CURRENT_DESKTOP", d.desktop);
        // QApplication takes ownership of the new style.
        QApplication::setStyle(new ButtonLayoutStyle(styleName, d.layout));
        for (const ConfirmRequest* request : {&cleanRequest, &emptyTrashRequest, &forceQuitRequest}) {
            SCOPED_TRACE(request->title.toStdString());
            ask(*request, [&](ConfirmDialog& dialog) { EXPECT_EQ(onScreenOrder(dialog), texts(*request)); });
        }
    }
    QApplication::setStyle(QStyleFactory::create(styleName));
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST(ConfirmDialog, ReturnNeverConfirmsADestructiveChoiceAndEscapeCancels)
{
    const struct {
        const char* name;
        const ConfirmRequest* request;
        // An empty focus sends the key to whatever widget inside the dialog has focus when it
        // opens, or else to the dialog itself.
        QString focus; // the button that has the focus when the key is pressed; empty: as the dialog opens
        Qt::Key key;
        std::optional<size_t> expected;
    } cases[] = {
        {"return as opened, clean", &cleanRequest, "", Qt::Key_Return, 2},
        {"enter as opened, clean", &cleanRequest, "", Qt::Key_Enter, 2},
        {"return on delete", &cleanRequest, "Delete Immediately", Qt::Key_Return, 2},
        {"enter on delete", &cleanRequest, "Delete Immediately", Qt::Key_Enter, 2},
        {"return on move to trash", &cleanRequest, "Move to Trash", Qt::Key_Return, 0},
        {"escape, clean", &cleanRequest, "", Qt::Key_Escape, 2},
        {"escape on delete", &cleanRequest, "Delete Immediately", Qt::Key_Escape, 2},
        {"return as opened, empty trash", &emptyTrashRequest, "", Qt::Key_Return, 1},
        {"return on empty trash", &emptyTrashRequest, "Empty Trash", Qt::Key_Return, 1},
        {"escape, empty trash", &emptyTrashRequest, "", Qt::Key_Escape, 1},
        {"return as opened, force quit", &forceQuitRequest, "", Qt::Key_Return, 1},
        {"return on force quit", &forceQuitRequest, "Force Quit", Qt::Key_Return, 1},
        {"escape, force quit", &forceQuitRequest, "", Qt::Key_Escape, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<size_t> answer = ask(*c.request, [&](ConfirmDialog& dialog) {
            QWidget* target = &dialog;
            if (!c.focus.isEmpty()) {
                for (QAbstractButton* b : dialog.buttons())
                    if (b->text() == c.focus)
                        target = b;
                ASSERT_NE(target, &dialog);
                target->setFocus();
            } else if (QWidget* focused = QApplication::focusWidget(); focused && dialog.isAncestorOf(focused)) {
                target = focused;
            }
            // keyClick sends both the press and the release to the target.
            QTest::keyClick(target, c.key);
        });
        EXPECT_EQ(answer, c.expected);
    }
}

TEST(ConfirmDialog, ClosingWithoutACancelButtonAnswersNothing)
{
    // With no reject-role button, Escape and Return both answer nullopt, and only a click on
    // Remove answers 0.
    const ConfirmRequest request {"Remove?", "Gone for good.", {{"Remove", QMessageBox::DestructiveRole}}};
    EXPECT_EQ(ask(request, [](ConfirmDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }), std::nullopt);
    EXPECT_EQ(ask(request, [](ConfirmDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }), std::nullopt);
    EXPECT_EQ(ask(request, [](ConfirmDialog& dialog) { dialog.buttons().front()->click(); }), 0u);
}

TEST(ConfirmDialog, LongNamesWrapInsteadOfBeingCut)
{
    // 120 letters with no space force the wrap to break inside the word.
    const QString name = QString(120, QLatin1Char('x')) + QStringLiteral(".mov");
    const ConfirmRequest request {QString::fromUtf8("Clean “%1” (3 MB)?").arg(name), "Kept: ~/Movies/" + name,
                                  {{"Remove", QMessageBox::DestructiveRole}, {"Cancel", QMessageBox::RejectRole}}};
    ask(request, [&](ConfirmDialog& dialog) {
        EXPECT_LE(dialog.width(), 600);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            const QFontMetrics metrics(label->font());
            // Every character is drawn: the lines it takes hold the whole width of the text.
            const int lines = label->height() / metrics.lineSpacing();
            EXPECT_GE(lines, 2) << label->text().toStdString();
            // The lines together must be at least as wide as the whole text on one line, so no
            // character is cut off.
            EXPECT_GE(lines * label->width(), metrics.horizontalAdvance(label->text()));
            EXPECT_LE(label->geometry().right(), dialog.width());
        }
    });
}

// Under a real desktop's platform theme (X server, XDG_CURRENT_DESKTOP set):
// run by ButtonsKeepTheirOrderUnderGnomeAndKde in a child process.
TEST(ConfirmDialog, DISABLED_OnScreenOrderUnderThisDesktop)
{
    // The parent process passes the expected layout in the environment;
    // qEnvironmentVariableIntValue yields 0 if the variable is unset.
    const int expected = qEnvironmentVariableIntValue("TARNWICK_EXPECTED_BUTTON_LAYOUT");
    // The desktop's convention is really in force here …
    ASSERT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonLayout), expected);
    // … and the dialog keeps the asked order anyway.
    for (const ConfirmRequest* request : {&cleanRequest, &emptyTrashRequest, &forceQuitRequest})
        ask(*request, [&](ConfirmDialog& dialog) { EXPECT_EQ(onScreenOrder(dialog), texts(*request)); });
}

TEST(ConfirmDialog, ButtonsKeepTheirOrderUnderGnomeAndKde)
{
    const struct {
        const char* desktop;
        QDialogButtonBox::ButtonLayout layout;
    } desktops[] = {{"GNOME", QDialogButtonBox::GnomeLayout}, {"KDE", QDialogButtonBox::KdeLayout}};
    // VirtualDisplay provides an X server; without one the test is skipped instead of failing.
    VirtualDisplay x;
    if (!x.up())
        GTEST_SKIP() << "no Xvfb to run a desktop's theme";
    const QString display = x.name();
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.desktop);
        // Runs the disabled test by name in a child process on that display, with the environment
        // edited by the lambda.
        expectPassesOnDisplay(display, QStringLiteral("ConfirmDialog.DISABLED_OnScreenOrderUnderThisDesktop"),
                              [&](QProcessEnvironment& env) {
                                  env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(d.desktop));
                                  // Qt's KDE theme asks for it.
                                  env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
                                  // Without these overrides, the platform theme and style come
                                  // from XDG_CURRENT_DESKTOP alone.
                                  env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
                                  env.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
                                  // The child compares this number with the style's
                                  // SH_DialogButtonLayout hint before it checks the order.
                                  env.insert(QStringLiteral("TARNWICK_EXPECTED_BUTTON_LAYOUT"),
                                             QString::number(int(d.layout)));
                              });
    }
}
