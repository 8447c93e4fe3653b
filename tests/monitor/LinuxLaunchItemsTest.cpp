// Programs started at login by the desktop's autostart entries or systemd user
// services, and at boot by system services, are explained as such.
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::monitor;
using namespace tarnwick::test;
namespace PK = tarnwick::monitor::ProcessKnowledge;

namespace {

using Format = PK::LaunchFormat;

// Builds a process record for a program that looks as if it were started at login: parent 1, the
// caller's uid 1000, and its own responsible process. The name is what follows the last slash, so
// "/usr/sbin/backupd" gives "backupd"; a path without a slash gives the whole path, since npos + 1
// wraps to 0.
ProcInfo running(const std::string& path)
{
    ProcInfo p;
    p.pid = 4321;
    p.ppid = 1;
    p.uid = 1000;
    p.path = path;
    p.name = path.substr(path.rfind('/') + 1);
    p.responsiblePID = p.pid;
    p.startTime = 99;
    return p;
}

// Returns the sentence that explains who started `program`, or a marker naming the program when no
// launch item has it, so a failed comparison shows the missing key instead of throwing.
std::string who(const LaunchItems& items, const std::string& program, const std::string& home)
{
    // The uid matches the one in `running`, and `home` is passed so paths under it come back
    // shortened to "~/", as the expected sentences below show.
    const PK::Caller caller{1000, 1, home};
    const auto item = items.find(program);
    if (item == items.end())
        return "(no launch item for " + program + ")";
    return PK::explain(running(program), std::nullopt, std::nullopt, false, std::nullopt, item->second, caller).who;
}

} // namespace

// The order matters because a later folder wins: the user's autostart folder follows
// /etc/xdg/autostart, and /etc/systemd/system follows /usr/lib/systemd/system.
TEST(LinuxLaunchItems, FoldersInReadingOrder)
{
    const auto folders = PK::launchFolders("/home/me");
    const std::vector<std::tuple<std::string, std::string, Format>> expected = {
        {"/home/me/Library/LaunchAgents", "user Launch Agent", Format::propertyList},
        {"/Library/LaunchAgents", "Launch Agent", Format::propertyList},
        {"/Library/LaunchDaemons", "Launch Daemon", Format::propertyList},
        {"/etc/xdg/autostart", "autostart entry", Format::desktopEntry},
        {"/home/me/.config/autostart", "user autostart entry", Format::desktopEntry},
        {"/home/me/.config/systemd/user", "user service", Format::serviceUnit},
        {"/usr/lib/systemd/system", "system service", Format::serviceUnit},
        {"/etc/systemd/system", "system service", Format::serviceUnit},
    };
    ASSERT_EQ(folders.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(folders[i].path, std::get<0>(expected[i]));
        EXPECT_EQ(folders[i].scope, std::get<1>(expected[i]));
        EXPECT_EQ(folders[i].format, std::get<2>(expected[i]));
    }
}

TEST(LinuxLaunchItems, AutostartEntriesAndServicesExplainWhoStartedAProgram)
{
    TempDir home;
    const std::string autostart = home / ".config/autostart";
    const std::string userUnits = home / ".config/systemd/user";
    // Kept under the temporary home so its path is shown as "~/system/backup.service".
    const std::string systemUnits = home / "system";
    const std::string bin = home / "bin";
    // Quotes around a path with a space, an escaped quote, and field codes after it.
    writeFile(autostart + "/notes.desktop", "[Desktop Entry]\nType=Application\nName=Sticky Notes\n"
                                            "Name[de]=Notizen\nExec=\"/opt/sticky notes/run\" --tray %U %%\n");
    // Switched off by the user: not started at all.
    writeFile(autostart + "/hidden.desktop",
              "[Desktop Entry]\nName=Hidden\nExec=/usr/bin/hidden-thing\nHidden=true\n");
    // Keys of another group don't count.
    writeFile(autostart + "/actions.desktop", "[Desktop Entry]\nName=Main\nExec=/usr/bin/main-thing\n"
                                              "[Desktop Action new]\nExec=/usr/bin/other-thing\n");
    // Without a name: the label is the file name. A bare program is found on the search path.
    writeFile(autostart + "/bare.desktop", "[Desktop Entry]\nExec=baretool --start\n");
    // Executable in `bin`, which is passed as the search path below; "not-on-the-path" finds no
    // match there and gives no item.
    writeFile(bin + "/baretool", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((bin + "/baretool").c_str(), 0755), 0);
    writeFile(autostart + "/missing.desktop", "[Desktop Entry]\nName=Missing\nExec=not-on-the-path\n");
    // Without an Exec line there is no program to file the entry under.
    writeFile(autostart + "/noexec.desktop", "[Desktop Entry]\nName=Nothing\n");
    // Only files ending in .desktop are read as autostart entries.
    writeFile(autostart + "/readme.txt", "[Desktop Entry]\nExec=/usr/bin/not-an-entry\n");
    ASSERT_EQ(::mkfifo((autostart + "/fifo.desktop").c_str(), 0600), 0); // would block a plain read
    // A link to notes.desktop: were it followed, the same program would be recorded a second time.
    ASSERT_EQ(::symlink((autostart + "/notes.desktop").c_str(), (autostart + "/linked.desktop").c_str()), 0);

    // The leading "-" is stripped and the arguments are dropped, so the key is
    // "/usr/bin/sync-daemon".
    writeFile(userUnits + "/sync.service", "# a comment\n[Unit]\nDescription=Sync\n\n[Service]\nType=simple\n"
                                           "ExecStart=-/usr/bin/sync-daemon --foreground\nRestart=always\n");
    // Spaces around "=" and the "@", "+" and "!" prefixes are all removed before the program path
    // is taken.
    writeFile(userUnits + "/prefixed.service", "[Service]\nExecStart = @+!/usr/bin/prefixed-daemon argv0\n");
    writeFile(userUnits + "/sync.timer", "[Timer]\nExecStart=/usr/bin/not-a-service\n");
    writeFile(systemUnits + "/backup.service", "[Service]\nExecStart=/usr/sbin/backupd\n");

    // A folder that doesn't exist is skipped, and the system units after it are still read.
    const std::vector<PK::LaunchFolder> folders = {
        {autostart, "user autostart entry", Format::desktopEntry},
        {userUnits, "user service", Format::serviceUnit},
        {home / "absent", "system service", Format::serviceUnit},
        {systemUnits, "system service", Format::serviceUnit},
    };
    const LaunchItems items = PK::loadLaunchItems(folders, bin);

    EXPECT_EQ(who(items, "/opt/sticky notes/run", home.path()),
              "The desktop session, from the user autostart entry “Sticky Notes” (~/.config/autostart/notes.desktop). "
              "It starts automatically at login.");
    EXPECT_EQ(who(items, "/usr/bin/sync-daemon", home.path()),
              "systemd, from the user service “sync.service” (~/.config/systemd/user/sync.service). "
              "It starts automatically at login.");
    EXPECT_EQ(who(items, "/usr/sbin/backupd", home.path()),
              "systemd, from the system service “backup.service” (~/system/backup.service). "
              "It starts automatically at boot.");
    // A service has no Name key; its label is the unit's file name.
    EXPECT_EQ(items.at("/usr/bin/prefixed-daemon").label, "prefixed.service");
    EXPECT_EQ(items.at("/usr/bin/main-thing").label, "Main");
    EXPECT_EQ(items.at(bin + "/baretool"), (LaunchItem{"bare.desktop", autostart + "/bare.desktop",
                                                       "user autostart entry"}));
    // The six are notes, main-thing, baretool, sync-daemon, prefixed-daemon and backupd; the
    // "missing" entry is dropped as well.
    EXPECT_EQ(items.size(), 6u) << "hidden, unnamed-program, other-group, timer, FIFO and linked files are left out";
    EXPECT_FALSE(items.contains("/usr/bin/hidden-thing"));
    EXPECT_FALSE(items.contains("/usr/bin/other-thing"));
}

// A later folder wins, so a user's own entry replaces the system's for the
// same program, and a user's entry that hides a system entry of the same
// file name switches it off.
TEST(LinuxLaunchItems, UserEntriesOverrideTheSystems)
{
    TempDir dir;
    writeFile(dir / "xdg/clock.desktop", "[Desktop Entry]\nName=Clock\nExec=/usr/bin/clock\n");
    writeFile(dir / "xdg/applet.desktop", "[Desktop Entry]\nName=Applet\nExec=/usr/bin/applet\n");
    // The arguments differ, but the key is the program path alone, so this entry replaces the
    // system's "Clock".
    writeFile(dir / "user/clock.desktop", "[Desktop Entry]\nName=My Clock\nExec=/usr/bin/clock --seconds\n");
    // Without an Exec line, this entry still removes the system entry of the same file name.
    writeFile(dir / "user/applet.desktop", "[Desktop Entry]\nHidden=true\n");
    // An empty search path is enough here: every Exec line gives an absolute path.
    const LaunchItems items = PK::loadLaunchItems(
        {{dir / "xdg", "autostart entry", Format::desktopEntry}, {dir / "user", "user autostart entry", Format::desktopEntry}},
        "");
    EXPECT_EQ(items.at("/usr/bin/clock"), (LaunchItem{"My Clock", dir / "user/clock.desktop", "user autostart entry"}));
    EXPECT_FALSE(items.contains("/usr/bin/applet"));
}

// Files anyone can drop in these folders are read bounded: an oversized file
// is passed over, and no more than a fixed number of files per folder is read.
TEST(LinuxLaunchItems, ReadsAreBounded)
{
    TempDir dir;
    // The ExecStart line comes first, yet 2 MiB of padding makes the whole file be passed over, so
    // the limit is on file size, not on how much is parsed.
    writeFile(dir / "units/huge.service", "[Service]\nExecStart=/usr/bin/huge\n" + std::string(2 << 20, '#'));
    writeFile(dir / "units/small.service", "[Service]\nExecStart=/usr/bin/small\n");
    const LaunchItems items = PK::loadLaunchItems({{dir / "units", "user service", Format::serviceUnit}}, "");
    EXPECT_FALSE(items.contains("/usr/bin/huge"));
    EXPECT_TRUE(items.contains("/usr/bin/small"));

    // Ten files past the limit; which ones are left out is not checked, only that the count stops
    // at exactly the limit.
    for (size_t i = 0; i < PK::maxLaunchFilesPerFolder + 10; ++i)
        writeFile(dir / ("many/u" + std::to_string(i) + ".service"),
                  "[Service]\nExecStart=/usr/bin/p" + std::to_string(i) + "\n");
    const LaunchItems many = PK::loadLaunchItems({{dir / "many", "user service", Format::serviceUnit}}, "");
    EXPECT_EQ(many.size(), PK::maxLaunchFilesPerFolder);
}
