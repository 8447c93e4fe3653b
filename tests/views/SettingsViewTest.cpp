/*
 * Tests the settings window against an INI file in a temporary folder. Each test builds a
 * SettingsView from a harness whose options read and write that file. It then checks which
 * threshold and alerts choices the view shows and what choosing them stores. The harness also owns
 * an Updater bound to the same file, whose fetch fails the test if it is ever called. The
 * permissions section appears only when openFullDiskAccess is supplied.
 */
#include "Tarnwick/SettingsView.h"
#include "Tarnwick/views/Updater.h"
#include "Tarnwick/views/UpdatesSection.h"
#include "support/Fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

using tarnwick::SettingsView;
using tarnwick::test::TempDir;
using tarnwick::views::BundleInfo;
using tarnwick::views::Updater;

namespace {

// Each call to settings opens a fresh QSettings on the same path, so a test reads back what the
// view stored through its own handle. The harness must outlive any view it configured, since
// options hands out lambdas capturing this and a raw pointer to the Updater it keeps.
struct SettingsHarness {
    TempDir tmp;
    QString path = QString::fromStdString(tmp / "settings.ini");
    std::unique_ptr<Updater> updater;

    std::unique_ptr<QSettings> settings() const { return std::make_unique<QSettings>(path, QSettings::IniFormat); }

    // Replaces the previous Updater each time, so a view built from an earlier Options must be
    // gone first. The permissions test does this by scoping its first view.
    SettingsView::Options options()
    {
        Updater::Options u;
        u.bundle = BundleInfo{};
        u.settings = [this] { return settings(); };
        u.fetch = [](const QUrl&, auto) { ADD_FAILURE() << "no network in this test"; };
        u.present = [](auto&&...) {};
        updater = std::make_unique<Updater>(std::move(u));
        SettingsView::Options o;
        o.settings = [this] { return settings(); };
        o.updater = updater.get();
        return o;
    }
};

} // namespace

TEST(SettingsView, ThresholdChoicesWriteTheirMegabytes)
{
    SettingsHarness h;
    SettingsView view(h.options());
    QComboBox* picker = view.thresholdPicker();
    ASSERT_EQ(picker->count(), 4);
    const std::pair<const char*, int> expected[] = {{"100 MB", 100}, {"200 MB", 200}, {"500 MB", 500}, {"1 GB", 1000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(picker->itemText(i), QString::fromUtf8(expected[i].first));
        Q_EMIT picker->activated(i); // what choosing it in the popup does
        EXPECT_EQ(h.settings()->value(QStringLiteral("largeFileMinMB")).toInt(), expected[i].second);
    }
    EXPECT_EQ(view.width(), 520);
}

TEST(SettingsView, ShowsWhatIsStored)
{
    // An invalid QVariant means the key is left unset. Index -1 means the picker selects no
    // choice.
    struct Case { const char* name; QVariant threshold; int index; QVariant alerts; bool alertsOn; };
    const Case cases[] = {
        {"nothing stored", QVariant(), 1, QVariant(), true},
        {"500, alerts off", 500, 2, false, false},
        {"1000", 1000, 3, true, true},
        {"other value shows no choice", 300, -1, QVariant(), true},
        // What the next scan would use: the default.
        {"not a number", QStringLiteral("lots"), 1, QStringLiteral("perhaps"), true},
        {"below one", 0, 1, QVariant(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        // Values written through QSettings in INI format read back as strings, which is why the
        // last check compares against c.threshold.toString().
        if (c.threshold.isValid())
            h.settings()->setValue(QStringLiteral("largeFileMinMB"), c.threshold);
        if (c.alerts.isValid())
            h.settings()->setValue(QStringLiteral("alertsEnabled"), c.alerts);
        SettingsView view(h.options());
        EXPECT_EQ(view.thresholdPicker()->currentIndex(), c.index);
        EXPECT_EQ(view.alertsToggle()->isChecked(), c.alertsOn);
        // Showing never writes: an odd stored value stays for the next scan.
        EXPECT_EQ(h.settings()->value(QStringLiteral("largeFileMinMB")), c.threshold.isValid()
                                                                             ? QVariant(c.threshold.toString())
                                                                             : QVariant());
    }
}

TEST(SettingsView, AlertsToggleWritesItsKey)
{
    SettingsHarness h;
    SettingsView view(h.options());
    EXPECT_EQ(view.alertsToggle()->text(), QStringLiteral("Notify me when disk space or memory runs low"));
    view.alertsToggle()->click();
    // Alerts start on when nothing is stored, so the first click writes false, read back from the
    // INI file as a string.
    EXPECT_EQ(h.settings()->value(QStringLiteral("alertsEnabled")).toString(), QStringLiteral("false"));
    view.alertsToggle()->click();
    EXPECT_EQ(h.settings()->value(QStringLiteral("alertsEnabled")).toString(), QStringLiteral("true"));
    // Toggling alerts leaves the threshold key unwritten.
    EXPECT_FALSE(h.settings()->contains(QStringLiteral("largeFileMinMB")));
}

TEST(SettingsView, PermissionsSectionOnlyWhereTheSystemHasTheSetting)
{
    SettingsHarness h;
    {
        SettingsView view(h.options());
        view.show();
        EXPECT_FALSE(view.permissionsSection()->isVisible()); // Linux: no full-disk-access setting
        EXPECT_TRUE(view.updatesSection()->isVisible());
    }
    // Supplying openFullDiskAccess is what makes the section appear; each click on its button
    // calls it once.
    int opened = 0;
    SettingsView::Options o = h.options();
    o.openFullDiskAccess = [&] { ++opened; };
    SettingsView view(o);
    view.show();
    EXPECT_TRUE(view.permissionsSection()->isVisible());
    EXPECT_EQ(view.permissionsSection()->title(), QStringLiteral("Permissions"));
    EXPECT_EQ(view.fullDiskAccessButton()->text(), QStringLiteral("Open Full Disk Access Settings"));
    view.fullDiskAccessButton()->click();
    EXPECT_EQ(opened, 1);
}
