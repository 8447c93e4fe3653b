#pragma once
// A scroll area of a screen shows its vertical bar only while there is
// something to scroll: never an empty bar beside content that fits.
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarnwick::test {

// Shows `window` (which holds `area`) `width` wide, first tall enough for all
// its content, then too short for it.
inline void expectAVerticalBarOnlyWhenItScrolls(QWidget& window, QAbstractScrollArea& area, int width)
{
    window.resize(width, 4000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(area.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(area.verticalScrollBar()->isVisible()) << "an empty bar beside content that fits";

    window.resize(width, 200);
    QCoreApplication::processEvents();
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(area.verticalScrollBar()->isVisible()) << "no bar for content taller than the area";
}

} // namespace tarnwick::test
