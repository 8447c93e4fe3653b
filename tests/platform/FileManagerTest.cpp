/*
 * Checks how a file is shown in the desktop's file manager. parentFolder and fileUri turn a path
 * into the folder to open and the URI to send. makeDesktopFileManager builds a revealer from a bus
 * connection plus a fallback that opens a folder. When a service owns
 * org.freedesktop.FileManager1, reveal sends it ShowItems with the item's URI and the fallback
 * stays unused. With no usable bus the fallback runs before reveal returns; with a bus but no such
 * service it runs later.
 */
#include "Tarnwick/platform/FileManager.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarnwick::platform;
using tarnwick::test::PrivateBus;

namespace {

// Stands in for a desktop file manager on a private bus; records what it was asked to show.
class FakeFileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per ShowItems call, in arrival order, each holding the URIs that call passed.
    std::vector<QStringList> shown;
public Q_SLOTS:
    // The slot's name and argument types are what ExportAllSlots exports as the D-Bus method, so a
    // renamed slot would no longer receive ShowItems calls; the startup id is ignored.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.push_back(uris);
    }
};

} // namespace

// A trailing slash is ignored when cutting, so a folder path names its own parent; the root is its
// own parent, and a bare name has ".". The URI keeps the path as given, doubled slash included,
// and percent-encodes byte by byte: space as %20, '#' as %23, '%' as %25, the single byte 0xE9 as
// %E9, tab as %09.
TEST(FileManager, ParentFolderAndUri)
{
    const struct {
        std::string path, parent, uri;
    } cases[] = {
        {"/home/ann/Downloads/setup.dmg", "/home/ann/Downloads", "file:///home/ann/Downloads/setup.dmg"},
        {"/home/ann/proj/node_modules/", "/home/ann/proj", "file:///home/ann/proj/node_modules/"},
        {"/top", "/", "file:///top"},
        {"/", "/", "file:///"},
        {"/a//b", "/a", "file:///a//b"},
        {"/home/ann/My Files/#1 100%.iso", "/home/ann/My Files", "file:///home/ann/My%20Files/%231%20100%25.iso"},
        {std::string("/home/ann/caf\xe9.zip"), "/home/ann", "file:///home/ann/caf%E9.zip"},
        {"/home/ann/tab\tand\nnewline", "/home/ann", "file:///home/ann/tab%09and%0Anewline"},
        {"relative", ".", "file://relative"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(fileUri(c.path), c.uri) << c.path;
    }
}

TEST(FileManager, WithoutABusOpensTheParentFolderAtOnce)
{
    std::vector<std::string> opened;
    // A connection by a name that was never opened stands for no bus: the fallback must already
    // have run when reveal returns, since nothing is waited for.
    auto manager = makeDesktopFileManager(QDBusConnection(QStringLiteral("tarnwick-no-such-bus")),
                                          [&](const std::string& folder) { opened.push_back(folder); });
    manager->reveal("/home/ann/Downloads/setup.dmg");
    EXPECT_EQ(opened, std::vector<std::string> {"/home/ann/Downloads"});
}

TEST(FileManager, AsksTheRegisteredFileManagerToShowExactlyThatItem)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection serverBus = bus.connect(QStringLiteral("tarnwick-fm-server"));
    FakeFileManagerService service;
    // The object is exported before the well-known name is taken, so a client that sees the name
    // also finds the path.
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<std::string> opened;
    auto manager = makeDesktopFileManager(bus.connect(QStringLiteral("tarnwick-fm-client")),
                                          [&](const std::string& folder) { opened.push_back(folder); });
    const std::string path = std::string("/home/ann/My Files/caf\xe9.mov");
    manager->reveal(path);
    // The call travels over the bus, so the test waits for it instead of checking right after
    // reveal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.shown.empty(); }, 10000));
    EXPECT_EQ(service.shown.front(), QStringList {QStringLiteral("file:///home/ann/My%20Files/caf%E9.mov")});
    QTest::qWait(50); // a wrong fall-back would run with the reply
    EXPECT_TRUE(opened.empty());
}

TEST(FileManager, NoFileManagerOnTheBusFallsBackToTheParentFolder)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    std::vector<std::string> opened;
    auto manager = makeDesktopFileManager(bus.connect(QStringLiteral("tarnwick-fm-lonely")),
                                          [&](const std::string& folder) { opened.push_back(folder); });
    manager->reveal("/home/ann/Desktop/old.zip");
    // Here the fallback comes only once the call on the bus has failed, so it is waited for rather
    // than checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened, std::vector<std::string> {"/home/ann/Desktop"});
}

#include "FileManagerTest.moc"
