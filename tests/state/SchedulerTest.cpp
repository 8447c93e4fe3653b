/*
 * Tests the event-loop scheduler and BackgroundTasks. A repeating 0.01 s timer and a one-shot 0.02
 * s timer must fire while Qt's event loop runs, and resetting the scheduler must stop any timers
 * still pending. BackgroundTasks must join every task when it is destroyed, even one that throws.
 * With a thread factory that throws, start must return false and must not run the work.
 */
#include "Tarnwick/state/BackgroundTasks.h"
#include "Tarnwick/state/Scheduler.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

using namespace tarnwick;

TEST(EventLoopScheduler, RunsRepeatingAndOneShotWorkUntilItGoes)
{
    auto scheduler = state::makeEventLoopScheduler();
    int ticks = 0;
    int once = 0;
    scheduler->every(0.01, [&] { ++ticks; });
    scheduler->after(0.02, [&] { ++once; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3 && once == 1; }, 5000));
    // The extra 50 ms gives a second firing of the one-shot time to show.
    QTest::qWait(50);
    EXPECT_EQ(once, 1); // once is once

    scheduler->after(0.02, [&] { ++once; });
    scheduler.reset(); // its timers go with it
    const int ticksAtReset = ticks;
    QTest::qWait(80);
    EXPECT_EQ(ticks, ticksAtReset);
    EXPECT_EQ(once, 1);
}

TEST(BackgroundTasks, JoinsEveryTaskAndKeepsWhatATaskThrowsInside)
{
    std::atomic<int> done {0};
    {
        state::BackgroundTasks tasks;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(tasks.start([&done, i] {
                // Tasks sleep 0, 10, 20 and 30 ms, so they finish at different times before the
                // destructor joins them.
                QTest::qSleep(10 * i);
                ++done;
                if (i == 2)
                    throw std::runtime_error("a task's own failure");
            }));
    } // the destructor waits for all four
    EXPECT_EQ(done, 4);

    // The constructor takes a thread factory. This one throws resource_unavailable_try_again, as a
    // refused thread creation would.
    state::BackgroundTasks refused([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    bool ran = false;
    EXPECT_FALSE(refused.start([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(refused.running(), 0u);
}
