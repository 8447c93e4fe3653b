// Pictures of the memory screen on this machine's own processes, at the
// window's smallest and default sizes, and of the tray panel, for a person
// to look at. Not run by default:
//   --gtest_also_run_disabled_tests --gtest_filter='*ProcessesViewScreenshot*'
// writes them to /tmp.
#include "ProcessesViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST(ProcessesViewScreenshot, DISABLED_RealProcessesAtBothSizes)
{
    Harness model;
    model.start(model.dependencies());
    monitor::ProcessMonitor::Options options;
    options.demo = false;
    options.scheduler = std::make_shared<RecordingRefreshScheduler>(); // one reading, no timer
    monitor::ProcessMonitor processes(options);
    processes.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processes.isRefreshing(); }, 20000));
    ASSERT_FALSE(processes.groups().empty());

    const QSize sizes[] = {{TarnwickApp::minimumWidth, TarnwickApp::minimumHeight}, {1240, 800}};
    for (const QSize size : sizes) {
        MainView::Options o;
        o.launchArguments = {"tarnwick", "--memory"};
        MainView window(*model.app, processes, std::move(o));
        window.resize(size);
        window.show();
        auto* screen = window.findChild<views::ProcessesView*>();
        ASSERT_NE(screen, nullptr);
        // The heaviest group selected and opened, one of its processes marked.
        const monitor::ProcGroup& first = processes.groups().front();
        screen->setFocused(views::ProcessesView::groupTag(first.id));
        screen->redrawNow();
        if (first.processes.size() > 1)
            screen->toggleExpanded(first.id);
        for (const monitor::ProcGroup& g : processes.groups())
            for (const monitor::ProcInfo& p : g.processes)
                if (screen->marked().empty() && processes.mayQuit(p))
                    screen->setMarked({p.key()});
        const QModelIndex current = screen->listModel()->indexOf(views::ProcessesView::groupTag(first.id));
        screen->list()->setCurrentIndex(current);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString name = QStringLiteral("/tmp/tarnwick-processes-%1x%2.png").arg(size.width()).arg(size.height());
        EXPECT_TRUE(window.grab().save(name));
    }

    MenuBarView panel(*model.app, processes, {});
    panel.setWindowFlags(Qt::Popup);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.grab().save(QStringLiteral("/tmp/tarnwick-panel.png")));
}
