#include "InstalledCopy.h"
#include "ViewFakes.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/Notifier.h"
#include "support/PrivateBus.h"
#include "support/VirtualDisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/views/Updater.h"
#include "support/Fixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;
using tarnwick::test::FakeNotificationServer;
using tarnwick::test::PrivateBus;
using tarnwick::test::VirtualDisplay;

namespace {

bool isRegularFile(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The keys of a desktop file's [Desktop Entry] group, as written.
std::map<std::string, std::string> desktopEntry(const std::string& path)
{
    std::map<std::string, std::string> keys;
    std::istringstream lines(readFile(path));
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("["))
            inEntry = line == "[Desktop Entry]";
        else if (const size_t eq = line.find('='); inEntry && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

} // namespace

TEST(Install, MakesACompletePrefixThatTheProgramRecognises)
{
    QString failure;
    const InstalledCopy* copy = installedCopy(&failure);
    if (!copy)
        GTEST_SKIP() << failure.toStdString();

    for (const char* file : {"bin/tarnwick", "libexec/tarnwick/tarnwick-keeper", "share/applications/tarnwick.desktop",
                             "share/icons/hicolor/scalable/apps/tarnwick.svg", "share/tarnwick/bundle.ini"})
        EXPECT_TRUE(isRegularFile(copy->prefix + "/" + file)) << file;
    // The program, and the keeper of the commands it runs, found beside it.
    for (const std::string& program : {copy->program, copy->prefix + "/libexec/tarnwick/tarnwick-keeper"}) {
        struct stat st{};
        ASSERT_EQ(::stat(program.c_str(), &st), 0) << program;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
    }

    EXPECT_EQ(platform::installedPrefix(copy->program), copy->prefix);
    const views::BundleInfo bundle = views::BundleInfo::read(copy->prefix);
    EXPECT_TRUE(bundle.installed);
    EXPECT_EQ(bundle.version, QStringLiteral(TARNWICK_CONFIGURED_VERSION));
    EXPECT_EQ(views::Updater::version(bundle), QStringLiteral(TARNWICK_CONFIGURED_VERSION));

    // The desktop entry starts the installed program and names the installed icon.
    const std::map<std::string, std::string> entry = desktopEntry(copy->prefix + "/share/applications/tarnwick.desktop");
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Name"), "Tarnwick");
    EXPECT_EQ(entry.at("Icon"), "tarnwick");
    EXPECT_EQ(entry.at("Exec"), "\"" + copy->program + "\"");

    // The icon is scalable art that draws.
    QSvgRenderer icon(QString::fromStdString(copy->prefix + "/share/icons/hicolor/scalable/apps/tarnwick.svg"));
    EXPECT_TRUE(icon.isValid());
}

namespace {

const QString lowDiskTitle = QStringLiteral("Your disk is almost full");
const QRegularExpression lowDiskBody(QStringLiteral(
    "^Only [0-9.]+ (bytes|KB|MB) left\\. The system slows down and apps can fail to save\\. Open Tarnwick to "
    "free space\\.$"));

// The labels of a menu layout (ia{sv}av) as a tray host reads it, depth first.
void collectLabels(const QDBusArgument& node, QStringList& labels)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    labels << properties.value(QStringLiteral("label")).toString();
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        collectLabels(child.variant().value<QDBusArgument>(), labels);
    }
    node.endArray();
    node.endStructure();
}

// Stands in for a desktop's tray host (a StatusNotifierItem watcher with a
// host registered): records the items that register.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    QStringList registered;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

    bool serve(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { registered.append(service); }
    void RegisterStatusNotifierHost(const QString&) {}
};

} // namespace

// The installed program on an X server, with a tray host on its bus: its tray
// item gives the icon by name, and its menu starts with "Open Tarnwick".
TEST(Install, InstalledCopysTrayItemNamesItsIcon)
{
    TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus);
    VirtualDisplay x;
    if (!x.up())
        GTEST_SKIP() << "no Xvfb to run the tray on";
    QDBusConnection host = bus.connect(QStringLiteral("tarnwick-tray-host"));
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.serve(host));

    TempDir tmp;
    QProcess program;
    program.setProcessEnvironment(desktopSession(tmp.path(), bus.address(), x.name()));
    program.start(QString::fromStdString(copy->program), {QStringLiteral("--demo")});
    ASSERT_TRUE(program.waitForStarted(5000));
    const bool registered = QTest::qWaitFor(
        [&] { return !watcher.registered.isEmpty() || program.state() == QProcess::NotRunning; }, 15'000);
    QString iconName;
    QStringList labels;
    if (registered && !watcher.registered.isEmpty()) {
        QString service = watcher.registered.front();
        QString path = QStringLiteral("/StatusNotifierItem");
        if (service.startsWith(QLatin1Char('/'))) { // some items register by path
            path = service;
            service = QString();
        }
        QDBusInterface item(service, path, QStringLiteral("org.kde.StatusNotifierItem"), host);
        iconName = item.property("IconName").toString();
        // The item's menu, as the host would draw it.
        const QDBusObjectPath menuPath = qvariant_cast<QDBusObjectPath>(item.property("Menu"));
        QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath.path(),
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList {QStringLiteral("label")};
        const QDBusMessage layout = host.call(call, QDBus::Block, 5000);
        if (layout.type() == QDBusMessage::ReplyMessage && layout.arguments().size() == 2)
            collectLabels(layout.arguments().at(1).value<QDBusArgument>(), labels);
    }
    program.kill();
    program.waitForFinished(5000);
    ASSERT_TRUE(registered && !watcher.registered.isEmpty()) << "no tray item registered";
    EXPECT_EQ(iconName, QStringLiteral("tarnwick-tray-critical")); // the demo's 11.4 GB free of 494 GB
    labels.removeAll(QString());
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front(), QStringLiteral("Open Tarnwick"));
}

// The installed program itself, with its home folder on a file system of a
// few megabytes (critical by any measure), on a private bus with a fake
// notification server: its start-up tick posts the low-disk notification.
TEST(Install, InstalledCopyPostsTheLowDiskNotification)
{
    if (!isRoot())
        GTEST_SKIP() << "mounting a small home folder needs root";
    TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus);
    FakeNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect(QStringLiteral("tarnwick-notification-server"))));

    TempDir tmp;
    makeDir(tmp / "home");
    makeDir(tmp / "runtime");
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(tmp / "home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(tmp / "runtime"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    // A mount of its own, seen by nobody else; the program replaces the shell.
    program.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs -o size=4m tmpfs \"$HOME\" || exit 97; exec \"$0\""),
                   QString::fromStdString(copy->program)});
    ASSERT_TRUE(program.waitForStarted(5000));
    const bool posted = QTest::qWaitFor([&] { return !server.received.empty() || program.state() == QProcess::NotRunning; },
                                        15'000);
    if (program.state() == QProcess::NotRunning && program.exitCode() == 97)
        GTEST_SKIP() << "can't mount a small file system here";
    // A few more seconds in which nothing more arrives (the next tick is 10 s away).
    QTest::qWait(1500);
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);
    ASSERT_TRUE(posted);
    EXPECT_TRUE(stillRunning);
    ASSERT_EQ(server.received.size(), 1u);
    const auto& n = server.received.front();
    EXPECT_EQ(n.appName, QStringLiteral("Tarnwick"));
    EXPECT_EQ(n.appIcon, QStringLiteral("tarnwick"));
    EXPECT_EQ(n.summary, lowDiskTitle);
    EXPECT_TRUE(lowDiskBody.match(n.body).hasMatch()) << n.body.toStdString();
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tarnwick"));
}

// The same road in one process, on a clock the test moves: the installed
// prefix's program counts as installed, the tick posts over the bus, and the
// notification comes again only after its interval.
TEST(Install, LowDiskNotificationOfAnInstalledCopyIsThrottled)
{
    TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus);
    FakeNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect(QStringLiteral("tarnwick-notification-server"))));

    Harness h;
    h.disk.available = 4'000'000; // a critical disk: "disk-critical" every 3,600 s
    auto deps = h.dependencies();
    deps.installedBundle = platform::installedPrefix(copy->program).has_value();
    deps.notifier = platform::makeDesktopNotifier(bus.connect(QStringLiteral("tarnwick-installed-copy")));
    h.notifier = nullptr;
    state::AppState& app = h.start(std::move(deps));
    auto arrived = [&](size_t n) {
        return QTest::qWaitFor([&] { return server.received.size() >= n; }, 5000);
    };
    ASSERT_TRUE(arrived(1)); // the start-up tick
    EXPECT_EQ(server.received[0].summary, lowDiskTitle);
    EXPECT_EQ(server.received[0].body.toStdString(),
              "Only " + engine::Fmt::bytes(int64_t {4'000'000})
                  + " left. The system slows down and apps can fail to save. Open Tarnwick to free space.");

    h.clock.boot += std::chrono::seconds(3'599);
    app.tick();
    QTest::qWait(300);
    EXPECT_EQ(server.received.size(), 1u);
    h.clock.boot += std::chrono::seconds(1);
    app.tick();
    ASSERT_TRUE(arrived(2));
    EXPECT_EQ(server.received[1].summary, lowDiskTitle);
    // The second replaces the first where it is still shown.
    EXPECT_EQ(server.received[1].replacesId, 1u);
    h.app.reset();
}

#include "InstallTest.moc"
