#include "Tarnwick/platform/Symbols.h"

#include <gtest/gtest.h>

using namespace tarnwick::platform;

TEST(Symbols, EverySymbolTheWindowsShowHasItsOwnRow)
{
    const char* shown[] = {
        "hammer.fill", "doc.on.doc.fill", "shippingbox.fill", "externaldrive.fill", "checkmark.shield.fill",
        "exclamationmark.triangle.fill", "xmark.octagon.fill", "gauge.with.dots.needle.67percent", "memorychip",
        "memorychip.fill", "internaldrive.fill", "magnifyingglass", "stop.circle", "sparkles", "xmark.circle.fill",
        "trash", "trash.fill", "folder", "gearshape", "power", "lock.fill", "checkmark.circle", "terminal",
        "sidebar.right", "chevron.right", "cpu", "iphone.gen3", "doc.zipper", "cube.box",
    };
    for (const char* symbol : shown) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(Symbols::known(symbol));
        const auto names = Symbols::iconNames(symbol);
        ASSERT_FALSE(names.empty());
        for (const auto& name : names)
            EXPECT_FALSE(name.empty());
    }
}

TEST(Symbols, UnknownSymbolGivesAGenericPicture)
{
    for (const char* symbol : {"", "no.such.symbol", "hammer.fill.extra", "HAMMER.FILL"}) {
        SCOPED_TRACE(symbol);
        EXPECT_FALSE(Symbols::known(symbol));
        const auto names = Symbols::iconNames(symbol);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "image-missing-symbolic");
    }
}
