/*
 * Checks that Demo::enabled treats the first argument as the program name, turns demo mode on only
 * when a later argument is exactly --demo, and is off for the no-argument call in the test runner.
 */
#include "Tarnwick/engine/Demo.h"

#include <gtest/gtest.h>

using tarnwick::engine::Demo::enabled;

TEST(DemoSwitch, LooksAtArgumentsAfterTheProgramName)
{
    EXPECT_TRUE(enabled({"tarnwick", "--demo"}));
    EXPECT_TRUE(enabled({"tarnwick", "--scan", "--demo"}));
    EXPECT_FALSE(enabled({"--demo"}));
    EXPECT_FALSE(enabled({"tarnwick"}));
    EXPECT_FALSE(enabled({}));
    EXPECT_FALSE(enabled({"tarnwick", "--demo=1", "-demo"}));
    EXPECT_FALSE(enabled()); // the test runner isn't launched in demo mode
}
