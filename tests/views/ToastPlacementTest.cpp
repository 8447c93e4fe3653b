// The message over the bottom of the detail column never hides the clean
// bar's buttons: it sits above the bar while the bar shows.
#include "DiskViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/Toast.h"

#include <QPushButton>
#include <QPropertyAnimation>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Where `widget` lies in the window's coordinates.
QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

TEST(ToastPlacement, TheMessageLeavesTheCleanBarsButtonsFree)
{
    DiskViewHarness h;
    const std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
    const state::Items items = engine::Demo::items();
    h.publish(items);
    MainView::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), *demo, std::move(options));
    window.resize(1000, 640);
    window.show();

    const std::string text = "Moved 3 items to the Trash. Space is freed when you empty the Trash; the items that "
                             "could not be moved are still selected.";
    struct Case {
        const char* name;
        views::Route route;
        bool selectFirst; // the bar shows before the message, or after it
    } cases[] = {
        {"overview", views::Route::overview(), true},
        {"large", views::Route::disk(engine::DiskCategory::large), true},
        {"rebuildable, selection after the message", views::Route::disk(engine::DiskCategory::rebuildable), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.state().setSelection({});
        h.state().setToast(std::nullopt);
        window.setRoute(c.route);
        auto select = [&] { h.state().toggle(items.at(engine::DiskCategory::large).front().id); };
        if (c.selectFirst)
            select();
        h.state().setToast(text);
        if (!c.selectFirst)
            select();
        views::Toast* toast = window.toast();
        ASSERT_NE(toast, nullptr);
        // The message has slid in (its slide goes when it ends), however
        // slowly a loaded machine runs the slide.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !toast->findChild<QPropertyAnimation*>(); }, 10'000));
        QCoreApplication::processEvents();
        QWidget* bar = window.screen()->findChild<views::CleanBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        int buttons = 0;
        for (QPushButton* button : bar->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            ++buttons;
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_FALSE(inWindow(toast).intersects(inWindow(button)));
        }
        EXPECT_GE(buttons, 2); // "Deselect All" and "Clean …"
        EXPECT_LE(inWindow(toast).bottom(), inWindow(bar).top());

        // With the selection gone the bar goes, and the message moves down to the edge.
        h.state().setSelection({});
        QCoreApplication::processEvents();
        ASSERT_NE(window.toast(), nullptr);
        EXPECT_GT(inWindow(window.toast()).bottom(), inWindow(bar).top());
    }
}
