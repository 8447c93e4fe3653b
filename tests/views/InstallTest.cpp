#include "InstalledCopy.h"

#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/views/Updater.h"
#include "support/Fixture.h"

#include <QFile>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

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

    for (const char* file : {"bin/tarnwick", "share/applications/tarnwick.desktop",
                             "share/icons/hicolor/scalable/apps/tarnwick.svg", "share/tarnwick/bundle.ini"})
        EXPECT_TRUE(isRegularFile(copy->prefix + "/" + file)) << file;
    struct stat st{};
    ASSERT_EQ(::stat(copy->program.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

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
