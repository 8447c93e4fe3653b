// Pictures of the lists used from the keyboard alone, for a person to look
// at: the demo data at the window's smallest and a roomier size; Tab into a
// list, the arrows to a row, Space to mark it, and the quit bar and its
// buttons that follow; Ctrl+Space to clear the focus.
//
// Not run by default:
//   tarnwick_views_tests --gtest_also_run_disabled_tests --gtest_filter='KeyboardScreenshot*'
// writes them to $TARNWICK_SHOTS, or else to a new temporary folder it names.
#include "DiskViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/Style.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QString shotsFolder()
{
    static const QString folder = [] {
        QString chosen = qEnvironmentVariable("TARNWICK_SHOTS");
        if (chosen.isEmpty()) {
            QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tarnwick-keyboard-XXXXXX"));
            made.setAutoRemove(false);
            chosen = made.path();
        }
        QDir().mkpath(chosen);
        std::cout << "pictures in " << chosen.toStdString() << std::endl;
        return chosen;
    }();
    return folder;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

void save(QWidget& widget, const std::string& name)
{
    settle();
    const QString path = shotsFolder() + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Presses `key` where the keyboard focus is, as a person at the keyboard does.
void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    settle();
}

// Tabs until `wanted` has the focus (at most 40 presses).
bool tabTo(QWidget& window, const QWidget* wanted)
{
    for (int i = 0; i < 40 && QApplication::focusWidget() != wanted; ++i)
        press(window, Qt::Key_Tab);
    return QApplication::focusWidget() == wanted;
}

} // namespace

TEST(KeyboardScreenshot, DISABLED_ListsFromTheKeyboardAlone)
{
    views::useApplicationIconTheme();
    DiskViewHarness h;
    const std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
    h.publish(engine::Demo::items());

    for (const QSize size : {QSize(1000, 640), QSize(1240, 800)}) {
        const std::string prefix = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "-";
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(h.state(), *demo, std::move(options));
        window.resize(size);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        for (const engine::DiskCategory category : {engine::DiskCategory::large, engine::DiskCategory::duplicates}) {
            window.setRoute(views::Route::disk(category));
            auto* view = qobject_cast<views::CategoryView*>(window.screen());
            ASSERT_NE(view, nullptr);
            const std::string name = prefix + std::string(engine::categoryValue(category));
            ASSERT_TRUE(tabTo(window, view->list()));
            save(window, name + "-1-tabbed-in");
            press(window, Qt::Key_Down);
            press(window, Qt::Key_Down);
            save(window, name + "-2-down-twice");
            press(window, Qt::Key_Space);
            save(window, name + "-3-space");
            press(window, Qt::Key_Space, Qt::ControlModifier);
            save(window, name + "-4-ctrl-space");
            press(window, Qt::Key_Space);
        }

        window.setRoute(views::Route::memory());
        auto* processes = qobject_cast<views::ProcessesView*>(window.screen());
        ASSERT_NE(processes, nullptr);
        ASSERT_TRUE(tabTo(window, processes->list()));
        save(window, prefix + "processes-1-tabbed-in");
        press(window, Qt::Key_Down);
        press(window, Qt::Key_Right); // opens the group
        save(window, prefix + "processes-2-opened");
        press(window, Qt::Key_Down);
        press(window, Qt::Key_Space);
        save(window, prefix + "processes-3-space-on-a-process");
        press(window, Qt::Key_Up);
        press(window, Qt::Key_Space);
        save(window, prefix + "processes-4-space-on-its-group");
        press(window, Qt::Key_Space, Qt::ControlModifier);
        save(window, prefix + "processes-5-ctrl-space");
    }
}
