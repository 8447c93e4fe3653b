/*
 * Tests that isPackageName picks out package folders by the text after the last dot, ignoring
 * case. The table from packageExtensions is checked for its form and for agreeing with
 * isPackageName.
 */
#include "Tarnwick/platform/Packages.h"

#include <gtest/gtest.h>

using tarnwick::platform::isPackageName;
using tarnwick::platform::packageExtensions;

TEST(Packages, RecognisesFolderNamesByExtensionInAnyCase)
{
    const struct {
        const char* name;
        bool package;
    } cases[] = {
        {"Docker.app", true},
        {"Docker.APP", true},
        {"Qt.framework", true},
        {"Thing.bundle", true},
        {"Filter.plugin", true},
        {"Driver.kext", true},
        {"Helper.xpc", true},
        {"Share.appex", true},
        {"Photos Library.photoslibrary", true},
        {"Disk.sparsebundle", true},
        {"MyApp 2024-01-01.xcarchive", true},
        {".hidden.app", true},      // the extension follows the last dot
        {".app", false},            // a hidden name whose only dot starts it
        {"app", false},
        {"Weird.app.", false},      // ends with a dot: no extension
        {"node_modules", false},
        {"Photos.backup", false},
        {"archive.zip", false},
        {"", false},
        {"name.\xff\xfe", false},   // bytes that aren't UTF-8 are just another extension
    };
    // The failure message names the folder, because the cases are checked in a loop.
    for (const auto& c : cases)
        EXPECT_EQ(isPackageName(c.name), c.package) << c.name;
}

TEST(Packages, TableIsLowerCaseWithoutDotsOrRepeats)
{
    const auto& table = packageExtensions();
    // At least ten entries are expected. Each entry must be non-empty, lower case, without a dot
    // and unique.
    EXPECT_GE(table.size(), 10u);
    for (size_t i = 0; i < table.size(); ++i) {
        const auto ext = table[i];
        EXPECT_FALSE(ext.empty());
        EXPECT_EQ(ext.find('.'), std::string_view::npos) << ext;
        for (const char c : ext)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << ext;
        for (size_t j = i + 1; j < table.size(); ++j)
            EXPECT_NE(ext, table[j]);
        // Ties the table to the classifier: every listed extension after "x." must be recognised.
        EXPECT_TRUE(isPackageName("x." + std::string(ext))) << ext;
    }
}
