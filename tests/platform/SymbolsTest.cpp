/*
 * Checks Symbols, which maps symbol names to lists of icon theme names. Every symbol the windows
 * show must be known and yield names that aren't empty. Unknown names fall back to a list led by
 * image-missing-symbolic. themeFolders is checked against the XDG rules, using HOME, XDG_DATA_HOME
 * and XDG_DATA_DIRS, with the environment restored afterwards.
 */
#include "Tarnwick/platform/Symbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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
    // Matching is exact and case-sensitive, so an extra suffix or uppercase makes a symbol
    // unknown.
    for (const char* symbol : {"", "no.such.symbol", "hammer.fill.extra", "HAMMER.FILL"}) {
        SCOPED_TRACE(symbol);
        EXPECT_FALSE(Symbols::known(symbol));
        const auto names = Symbols::iconNames(symbol);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "image-missing-symbolic");
    }
}

TEST(Symbols, ThemeFoldersFollowTheFreedesktopRules)
{
    // Keeps each variable's value, with nullopt meaning unset, so it can be restored or removed
    // afterwards.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto home = keep("HOME"), dataHome = keep("XDG_DATA_HOME"), dataDirs = keep("XDG_DATA_DIRS");
    // ~/.icons always comes first. Unset variables fall back to ~/.local/share and then
    // /usr/local/share and /usr/share. A trailing slash is trimmed, and relative or empty entries,
    // which the XDG rules treat as invalid, are dropped, so "relative" falls back to the default.
    const struct {
        const char* dataHome;
        const char* dataDirs;
        std::vector<std::string> folders;
    } cases[] = {
        {nullptr, nullptr, {"/h/.icons", "/h/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons"}},
        {"/d", "/a:/b/", {"/h/.icons", "/d/icons", "/a/icons", "/b/icons"}},
        {"relative", "rel::/c", {"/h/.icons", "/h/.local/share/icons", "/c/icons"}},
    };
    for (const auto& c : cases) {
        setenv("HOME", "/h", 1);
        // The conditional picks between setenv and unsetenv, so an unset case really removes the
        // variable.
        c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        c.dataDirs ? setenv("XDG_DATA_DIRS", c.dataDirs, 1) : unsetenv("XDG_DATA_DIRS");
        EXPECT_EQ(Symbols::themeFolders(), c.folders) << (c.dataDirs ? c.dataDirs : "unset");
    }
    const auto restore = [](const char* name, const std::optional<std::string>& v) {
        v ? setenv(name, v->c_str(), 1) : unsetenv(name);
    };
    restore("HOME", home);
    restore("XDG_DATA_HOME", dataHome);
    restore("XDG_DATA_DIRS", dataDirs);
}
