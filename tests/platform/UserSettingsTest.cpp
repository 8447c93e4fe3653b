// The settings file sits in the user's configuration folder, where anything
// running as the user can put a FIFO or a link to a device in its place.
#include "Tarnwick/platform/UserSettings.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cstdlib>
#include <sys/stat.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

// Points the configuration folder at `folder` while it lives.
struct ConfigHome {
    explicit ConfigHome(const std::string& folder) : before(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder));
    }
    ~ConfigHome()
    {
        if (before.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", before);
    }
    QByteArray before;
};

mode_t typeAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(UserSettings, ReadsAndWritesTheUsersFileThroughALinkToo)
{
    TempDir dir;
    const ConfigHome config(dir / "config");
    const std::string file = userSettingsPath().toStdString();
    ASSERT_EQ(file.rfind(dir / "config/", 0), 0u) << file;

    // Absent: the first write makes it.
    {
        auto settings = openUserSettings();
        settings->setValue(QStringLiteral("largeFileMinMB"), 300);
        settings->sync();
        EXPECT_EQ(settings->status(), QSettings::NoError);
    }
    ASSERT_EQ(typeAt(file), S_IFREG);
    EXPECT_EQ(openUserSettings()->value(QStringLiteral("largeFileMinMB")).toInt(), 300);

    // A link to a regular file (a dotfiles folder) is read as that file.
    writeFile(dir / "dotfiles/tarnwick.conf", "[General]\nlargeFileMinMB=4500\n");
    ::unlink(file.c_str());
    makeSymlink(dir / "dotfiles/tarnwick.conf", file);
    EXPECT_EQ(openUserSettings()->value(QStringLiteral("largeFileMinMB")).toInt(), 4500);
}

TEST(UserSettings, AHostileFileInItsPlaceNeitherHangsNorIsTouched)
{
    for (const Hostile kind : allHostile) {
        SCOPED_TRACE(hostileName(kind));
        TempDir dir;
        const ConfigHome config(dir / "config");
        const std::string file = userSettingsPath().toStdString();
        makeHostile(file, kind);
        const mode_t before = typeAt(file);
        const int status = runInChild([] {
            auto settings = openUserSettings();
            if (settings->value(QStringLiteral("largeFileMinMB")).isValid())
                return 2; // the defaults, nothing read
            settings->setValue(QStringLiteral("largeFileMinMB"), 300);
            settings->sync();
            return settings->value(QStringLiteral("largeFileMinMB")).toInt() == 300 ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << "-1: hung or crashed";
        EXPECT_EQ(typeAt(file), before) << "the odd file stays as it was";
    }
}
