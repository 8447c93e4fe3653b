/*
 * Tests the updater's pure helpers (version comparison, feed parsing, feed address checks, reading
 * the bundle key file) and its check flow, driven through a harness of fakes. The harness builds
 * Updater::Options whose settings, fetch, present, openUrl and now callbacks all record into the
 * harness, and fetch only parks its completion so each test decides when a transfer ends and with
 * what body, through answer. Settings live in an INI file in a temporary directory, so a second
 * Updater built from the same harness reads what the first stored, which is how persistence across
 * launches is checked. The last tests cover UpdatesSection, the settings panel bound to an
 * Updater.
 */
#include "Tarnwick/views/Updater.h"
#include "Tarnwick/views/UpdatesSection.h"
#include "support/Fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarnwick::views;
using tarnwick::test::TempDir;
using tarnwick::test::writeFile;

namespace {

// An updater wired to fakes: settings in a temp file, a network that answers
// only when the test says so, and a record of what the user was told.
struct UpdaterHarness {
    // Declared before settingsPath, whose initializer reads it; members are initialized in
    // declaration order, so moving this below would build the path from an unconstructed
    // directory.
    TempDir tmp;
    QString settingsPath = QString::fromStdString(tmp / "settings.ini");
    // Every URL the updater asked to fetch, in order; its size counts transfers started.
    std::vector<QUrl> fetched;
    // Completion of the one transfer under way, or empty; each fetch overwrites it and answer
    // clears it.
    std::function<void(std::optional<QByteArray>)> pending;
    // Each result handed to present, with whether the check was user-initiated.
    std::vector<std::pair<UpdateCheckResult, bool>> presented;
    std::vector<QUrl> opened;
    // A fixed clock, so lastChecked can be compared for exact equality with this value.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

    // Each call opens a new QSettings on the same INI file, so tests can read back what the
    // updater stored through its own instance.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    }

    // The lambdas capture this, so the harness must outlive any Updater built from these options
    // and any completion it still holds.
    Updater::Options options(BundleInfo bundle)
    {
        Updater::Options o;
        o.bundle = std::move(bundle);
        o.settings = [this] { return settings(); };
        // Never calls done itself: the check stays under way, and canCheck stays false, until the
        // test calls answer.
        o.fetch = [this](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
            fetched.push_back(url);
            pending = std::move(done);
        };
        o.present = [this](const UpdateCheckResult& r, bool user) { presented.emplace_back(r, user); };
        o.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        o.now = [this] { return now; };
        return o;
    }

    // Moves the completion out and clears pending before calling it, so a completion that starts
    // another fetch can park a new callback without this function then wiping it.
    void answer(std::optional<QByteArray> body)
    {
        ASSERT_TRUE(pending) << "no transfer under way";
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(body));
    }
};

// Installed, with a version and an https feed: the shape runsUpdates accepts and every check flow
// below starts from.
BundleInfo active(QString version = QStringLiteral("1.2.0"))
{
    return BundleInfo{true, version, QStringLiteral("https://updates.example.org/feed.json")};
}

// Version 1.3.0 is newer than active's default 1.2.0, so a check answered with this feed finds an
// update.
const QByteArray newerFeed = R"({"version": "1.3.0", "downloadPage": "https://example.org/get", "notes": "Faster scans."})";

} // namespace

// order is the sign of a compared with b, or nullopt when either side cannot be parsed. Missing
// parts count as zero ("1.2" equals "1.2.0"), parts compare as numbers ("1.10" is above "1.9"), a
// leading v or V and surrounding spaces are accepted, while empty parts, suffixes, a minus sign, a
// trailing dot or a part too large to hold give no order.
TEST(Updater, VersionComparison)
{
    struct Case { const char* a; const char* b; std::optional<int> order; };
    const Case cases[] = {
        {"1.2.0", "1.2.0", 0},  {"1.2", "1.2.0", 0},     {"v1.3", "1.2.9", 1},  {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},    {"2", "1.99.99", 1},     {"0.1.0", "0.1.1", -1}, {"V2.0", "2", 0},
        {"1.2.x", "1.2", {}},   {"", "1.0", {}},         {"1..2", "1.2", {}},   {"1.2-beta", "1.2", {}},
        {" 1.2 ", "1.2", 0},    {"-1", "1", {}},         {"1.2.", "1.2", {}},   {"99999999999999999999999", "1", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updater::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order)
            << c.a << " vs " << c.b;
}

// A feed is accepted only as a JSON object with a text version that compares and a downloadPage
// that is an https URL with a host; notes are optional, and notes that are not text are ignored
// rather than refusing the feed.
TEST(Updater, FeedParsing)
{
    struct Case { const char* body; bool accepted; };
    const Case cases[] = {
        {R"({"version": "1.3.0", "downloadPage": "https://example.org/get", "notes": "n"})", true},
        {R"({"version": "1.3.0", "downloadPage": "https://example.org/get"})", true},           // notes optional
        {R"({"version": "1.3.0", "downloadPage": "https://example.org/get", "notes": 5})", true}, // odd notes ignored
        {R"({"version": "1.3.0", "downloadPage": "http://example.org/get"})", false},           // not https
        {R"x({"version": "1.3.0", "downloadPage": "javascript:alert(1)"})x", false},
        {R"({"version": "1.3.0", "downloadPage": "file:///etc/passwd"})", false},
        {R"({"version": "1.3.0", "downloadPage": "https://"})", false},                         // no host
        {R"({"version": "1.3.0"})", false},                                                     // page missing
        {R"({"downloadPage": "https://example.org/get"})", false},                              // version missing
        {R"({"version": 13, "downloadPage": "https://example.org/get"})", false},               // not text
        {R"({"version": "soon", "downloadPage": "https://example.org/get"})", false},
        {R"(["1.3.0", "https://example.org/get"])", false},
        {R"({"version": "1.3.0", "downloadPage": "https://example.org/get")", false},          // cut off
        {"", false},
        {"\xff\xfe\x00garbage", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updater::parseFeed(QByteArray(c.body)).has_value(), c.accepted) << c.body;

    // The accepted feed's three fields come through as given in newerFeed.
    const auto feed = Updater::parseFeed(newerFeed);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->version, QStringLiteral("1.3.0"));
    EXPECT_EQ(feed->downloadPage, QUrl(QStringLiteral("https://example.org/get")));
    EXPECT_EQ(feed->notes, QStringLiteral("Faster scans."));
}

// runsUpdates needs installed set and a feed value present; whether that value is a usable address
// is not judged here.
TEST(Updater, RunsUpdatesOnlyInstalledWithAFeed)
{
    EXPECT_TRUE(Updater::runsUpdates(active()));
    EXPECT_FALSE(Updater::runsUpdates(BundleInfo{false, QStringLiteral("1.0"), QStringLiteral("https://x.org/f")}));
    EXPECT_FALSE(Updater::runsUpdates(BundleInfo{true, QStringLiteral("1.0"), std::nullopt}));
    // Any value names a feed; an unusable one is refused when a check starts.
    EXPECT_TRUE(Updater::runsUpdates(BundleInfo{true, std::nullopt, QString()}));
    // With no version in the bundle, version falls back to the word "development".
    EXPECT_EQ(Updater::version(BundleInfo{true, std::nullopt, std::nullopt}), QStringLiteral("development"));
    EXPECT_EQ(Updater::version(active(QStringLiteral("2.0.1"))), QStringLiteral("2.0.1"));
}

// A prefix with no key file still reads as installed but names no feed, so runsUpdates is false
// for it.
TEST(Updater, ReadsTheKeyFileOfAnInstalledPrefix)
{
    TempDir prefix;
    EXPECT_EQ(BundleInfo::read(prefix.path()).feed, std::nullopt); // no file: nothing named
    EXPECT_TRUE(BundleInfo::read(prefix.path()).installed);

    writeFile(prefix / "share/tarnwick/bundle.ini",
              "[bundle]\nversion=1.4.0\nupdateFeed=https://example.org/feed.json\n");
    const BundleInfo info = BundleInfo::read(prefix.path());
    EXPECT_EQ(info.version, QStringLiteral("1.4.0"));
    EXPECT_EQ(info.feed, QStringLiteral("https://example.org/feed.json"));

    // An empty version value reads as no version, which then shows as "development".
    writeFile(prefix / "share/tarnwick/bundle.ini", "[bundle]\nversion=\n");
    EXPECT_EQ(BundleInfo::read(prefix.path()).version, std::nullopt);
    EXPECT_EQ(Updater::version(BundleInfo::read(prefix.path())), QStringLiteral("development"));

    // A file that does not parse as a key file names no feed.
    writeFile(prefix / "share/tarnwick/bundle.ini", "\x01\x02 not a key file \xff");
    EXPECT_EQ(BundleInfo::read(prefix.path()).feed, std::nullopt);
}

// feedUrl accepts only a valid URL with the https scheme and a host; a missing scheme, another
// scheme, no host, a space in the host or an empty string are refused.
TEST(Updater, FeedAddressMustBeHttps)
{
    struct Case { const char* address; bool accepted; };
    const Case cases[] = {
        {"https://updates.example.org/feed.json", true}, {"http://updates.example.org/feed.json", false},
        {"ftp://updates.example.org/feed.json", false},  {"updates.example.org/feed.json", false},
        {"https://", false},                             {"", false},
        {"https://exa mple.org/feed", false},            {"file:///tmp/feed.json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updater::feedUrl(QString::fromUtf8(c.address)).has_value(), c.accepted) << c.address;
}

// A default BundleInfo is not installed, so neither kind of check reaches fetch or present.
TEST(Updater, NotActiveMeansNoCheckAndNoNetwork)
{
    UpdaterHarness h;
    Updater updater(h.options(BundleInfo{}));
    EXPECT_FALSE(updater.runsUpdates());
    EXPECT_FALSE(updater.started());
    EXPECT_FALSE(updater.canCheck());
    updater.checkInBackground();
    updater.checkForUpdates();
    EXPECT_TRUE(h.fetched.empty());
    EXPECT_TRUE(h.presented.empty());
}

// The http feed is refused before any fetch, yet the user who asked still gets a failed result
// carrying a reason.
TEST(Updater, InsecureFeedIsRefusedWithoutFetching)
{
    UpdaterHarness h;
    BundleInfo bundle = active();
    bundle.feed = QStringLiteral("http://updates.example.org/feed.json");
    Updater updater(h.options(bundle));
    updater.checkForUpdates();
    EXPECT_TRUE(h.fetched.empty());
    ASSERT_EQ(h.presented.size(), 1u);
    EXPECT_EQ(h.presented[0].first.kind, UpdateCheckResult::Kind::failed);
    EXPECT_FALSE(h.presented[0].first.reason.isEmpty());
    // Since no transfer started, the updater is free to check again at once.
    EXPECT_TRUE(updater.canCheck()); // nothing under way
}

TEST(Updater, UserCheckFindsANewerRelease)
{
    UpdaterHarness h;
    Updater updater(h.options(active()));
    QSignalSpy canCheck(&updater, &Updater::canCheckChanged);
    QSignalSpy lastChecked(&updater, &Updater::lastCheckedChanged);
    ASSERT_TRUE(updater.canCheck());
    EXPECT_EQ(updater.lastChecked(), std::nullopt);

    updater.checkForUpdates();
    ASSERT_EQ(h.fetched.size(), 1u);
    EXPECT_EQ(h.fetched[0], QUrl(QStringLiteral("https://updates.example.org/feed.json")));
    // canCheck drops while the transfer is under way, and a second request during it starts no
    // second fetch.
    EXPECT_FALSE(updater.canCheck()); // one check at a time
    updater.checkForUpdates();
    EXPECT_EQ(h.fetched.size(), 1u);

    h.answer(newerFeed);
    EXPECT_TRUE(updater.canCheck());
    // canCheckChanged fires twice: once going false at the start, once going true at the end.
    EXPECT_EQ(canCheck.count(), 2);
    EXPECT_EQ(lastChecked.count(), 1);
    EXPECT_EQ(updater.lastChecked(), h.now);
    ASSERT_EQ(h.presented.size(), 1u);
    EXPECT_EQ(h.presented[0].first.kind, UpdateCheckResult::Kind::available);
    EXPECT_TRUE(h.presented[0].second);
    EXPECT_EQ(h.presented[0].first.feed->version, QStringLiteral("1.3.0"));
    EXPECT_TRUE(h.opened.empty()); // the user decides

    // The date of the last check is kept across runs, in the updater's own group.
    Updater again(h.options(active()));
    EXPECT_EQ(again.lastChecked(), h.now);
    EXPECT_TRUE(h.settings()->contains(QStringLiteral("updater/lastCheck")));
}

// Rules traced by the table: a user check always presents its outcome, available, upToDate or
// failed; a background check presents only a newer release, and only when automatic downloads are
// off; with them on it opens the download page instead. In every case the check ends, canCheck
// returns to true and lastChecked is set, even when the fetch fails or the feed is malformed.
TEST(Updater, OutcomesOfUserAndBackgroundChecks)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> body;
        bool userInitiated;
        bool automatic;
        std::optional<UpdateCheckResult::Kind> presented;
        bool opensPage;
    };
    // "1.2" compares equal to active's "1.2.0", so this feed counts as up to date, not newer.
    const QByteArray same = R"({"version": "1.2", "downloadPage": "https://example.org/get"})";
    const QByteArray older = R"({"version": "1.1.9", "downloadPage": "https://example.org/get"})";
    const Case cases[] = {
        {"user, newer", newerFeed, true, false, UpdateCheckResult::Kind::available, false},
        {"user, newer, automatic", newerFeed, true, true, UpdateCheckResult::Kind::available, false},
        {"user, same", same, true, false, UpdateCheckResult::Kind::upToDate, false},
        {"user, older", older, true, false, UpdateCheckResult::Kind::upToDate, false},
        {"user, unreachable", std::nullopt, true, false, UpdateCheckResult::Kind::failed, false},
        {"user, malformed", QByteArray("{\"version\":"), true, false, UpdateCheckResult::Kind::failed, false},
        {"background, newer", newerFeed, false, false, UpdateCheckResult::Kind::available, false},
        {"background, newer, automatic", newerFeed, false, true, std::nullopt, true},
        {"background, same", same, false, false, std::nullopt, false},
        {"background, unreachable", std::nullopt, false, false, std::nullopt, false},
        {"background, malformed", QByteArray("[]"), false, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Updater updater(h.options(active()));
        updater.setAutomaticallyDownloadsUpdates(c.automatic);
        // The same fake answer then serves either kind of check.
        c.userInitiated ? updater.checkForUpdates() : updater.checkInBackground();
        h.answer(c.body);
        if (c.presented) {
            ASSERT_EQ(h.presented.size(), 1u);
            EXPECT_EQ(h.presented[0].first.kind, *c.presented);
            EXPECT_EQ(h.presented[0].second, c.userInitiated);
        } else {
            EXPECT_TRUE(h.presented.empty());
        }
        EXPECT_EQ(h.opened.size(), c.opensPage ? 1u : 0u);
        EXPECT_TRUE(updater.canCheck());
        EXPECT_EQ(updater.lastChecked(), h.now);
    }
}

// A background check offers a release at most once, by opening its page when automatic and by
// presenting it otherwise, and remembers the offer in settings across launches; a newer version is
// offered again once, and a user check always presents.
TEST(Updater, OffersEachReleaseOnce)
{
    // Its own download page lets the opened list tell the two offers apart.
    const QByteArray newest = R"({"version": "1.4.0", "downloadPage": "https://example.org/get-1.4"})";
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic downloads" : "asking");
        UpdaterHarness h;
        size_t offered = 0;
        // Counts the one kind of offer each mode makes: opened pages when automatic, presented
        // results otherwise.
        auto offers = [&] { return automatic ? h.opened.size() : h.presented.size(); };
        {
            Updater updater(h.options(active()));
            updater.setAutomaticallyDownloadsUpdates(automatic);
            updater.checkInBackground();
            h.answer(newerFeed);
            EXPECT_EQ(offers(), ++offered);
            // The window opened again: the same release is not offered again.
            updater.checkInBackground();
            h.answer(newerFeed);
            EXPECT_EQ(offers(), offered);
        }
        {
            // The next launch remembers what was offered.
            Updater updater(h.options(active()));
            updater.checkInBackground();
            h.answer(newerFeed);
            EXPECT_EQ(offers(), offered);
            // A newer release is offered, once.
            updater.checkInBackground();
            h.answer(newest);
            EXPECT_EQ(offers(), ++offered);
            updater.checkInBackground();
            h.answer(newest);
            EXPECT_EQ(offers(), offered);
            // Asking still tells the user, whatever was offered before.
            const size_t presentedBefore = h.presented.size();
            updater.checkForUpdates();
            h.answer(newest);
            ASSERT_EQ(h.presented.size(), presentedBefore + 1);
            EXPECT_EQ(h.presented.back().first.kind, UpdateCheckResult::Kind::available);
            EXPECT_TRUE(h.presented.back().second);
        }
        // Exactly two pages opened, one per release, in order; the user check at the end opened
        // none.
        if (automatic) {
            EXPECT_EQ(h.opened, (std::vector<QUrl> {QUrl(QStringLiteral("https://example.org/get")),
                                                    QUrl(QStringLiteral("https://example.org/get-1.4"))}));
        } else {
            EXPECT_TRUE(h.opened.empty());
        }
    }
}

// A user check made while a background check is under way joins that transfer instead of starting
// another; its answer is presented as user-initiated, and no page is opened even with automatic
// downloads on.
TEST(Updater, UserCheckDuringABackgroundCheckGetsThatChecksAnswer)
{
    const QByteArray same = R"({"version": "1.2.0", "downloadPage": "https://example.org/get"})";
    const struct {
        const char* name;
        std::optional<QByteArray> body;
        bool automatic;
        UpdateCheckResult::Kind kind;
    } cases[] = {
        {"newer", newerFeed, false, UpdateCheckResult::Kind::available},
        {"newer, automatic", newerFeed, true, UpdateCheckResult::Kind::available},
        {"same", same, false, UpdateCheckResult::Kind::upToDate},
        {"unreachable", std::nullopt, false, UpdateCheckResult::Kind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Updater updater(h.options(active()));
        updater.setAutomaticallyDownloadsUpdates(c.automatic);
        updater.checkInBackground();
        updater.checkForUpdates();
        EXPECT_EQ(h.fetched.size(), 1u); // one transfer serves both
        h.answer(c.body);
        ASSERT_EQ(h.presented.size(), 1u);
        EXPECT_EQ(h.presented[0].first.kind, c.kind);
        EXPECT_TRUE(h.presented[0].second);
        EXPECT_TRUE(h.opened.empty()); // the user asked: the user decides
        // The next check is the background's own again.
        updater.checkInBackground();
        h.answer(same);
        EXPECT_EQ(h.presented.size(), 1u);
    }
}

// With present empty the updater shows its own dialog titled "Software Update"; every label with
// text must be plain text and not open links, so markup in the feed's notes appears literally.
TEST(Updater, PresentsFeedNotesAsPlainText)
{
    UpdaterHarness h;
    Updater::Options options = h.options(active());
    options.present = nullptr; // the application's own dialogs
    Updater updater(std::move(options));
    updater.checkForUpdates();
    const QString notes = QStringLiteral("<font color=red size=7>Big</font> <a href=\"https://evil.example/\">news</a>");
    // The quotes inside the notes are escaped so they fit in the JSON string.
    h.answer(QByteArray(R"({"version": "1.3.0", "downloadPage": "https://example.org/get", "notes": ")")
             + notes.toUtf8().replace("\"", "\\\"") + QByteArray("\"}"));
    QWidget* dialog = nullptr;
    // Searches the visible top-level widgets by title; if several match, the last one found is
    // used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Software Update"))
            dialog = w;
    ASSERT_NE(dialog, nullptr);
    bool notesShown = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks());
        notesShown = notesShown || label->text().contains(notes);
    }
    EXPECT_TRUE(notesShown);
    // "Open Download Page" opens the feed's page.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Open Download Page"))
            b->click();
    EXPECT_EQ(h.opened, (std::vector<QUrl> {QUrl(QStringLiteral("https://example.org/get"))}));
    // Deleted here so later tests searching top-level widgets do not find it.
    delete dialog;
}

// The updater is destroyed with a transfer under way; its completion, still held by the harness,
// must present nothing when called afterwards.
TEST(Updater, AnswerAfterTheUpdaterIsGoneDoesNothing)
{
    UpdaterHarness h;
    {
        Updater updater(h.options(active()));
        updater.checkForUpdates();
    }
    h.answer(newerFeed);
    EXPECT_TRUE(h.presented.empty());
}

// Defaults are checking on launch and not downloading automatically. Each setter stores its value
// and then emits changed once, so the two setters give two signals.
TEST(Updater, SettingsReadTheirDefaultsAndStoreWhatIsSet)
{
    UpdaterHarness h;
    Updater updater(h.options(BundleInfo{}));
    QSignalSpy changed(&updater, &Updater::changed);
    EXPECT_TRUE(updater.checksOnLaunch());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());

    bool seenOnAnnounce = true;
    QObject::connect(&updater, &Updater::changed, [&] { seenOnAnnounce = updater.checksOnLaunch(); });
    updater.setChecksOnLaunch(false);
    EXPECT_FALSE(seenOnAnnounce); // observers read the new value
    EXPECT_FALSE(updater.checksOnLaunch());
    // The launch setting is stored under a flat key as the text "false".
    EXPECT_EQ(h.settings()->value(QStringLiteral("updates.checkOnLaunch")).toString(), QStringLiteral("false"));
    updater.setAutomaticallyDownloadsUpdates(true);
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());
    // The automatic setting lives under the updater's own group.
    EXPECT_TRUE(h.settings()->contains(QStringLiteral("updater/automaticallyDownloads")));
    EXPECT_EQ(changed.count(), 2);

    // A stored value of the wrong type reads as the default.
    h.settings()->setValue(QStringLiteral("updates.checkOnLaunch"), QStringLiteral("maybe"));
    EXPECT_TRUE(updater.checksOnLaunch());
}

// The section titles its controls, shows "Version " followed by the version as plain text, enables
// its button only when a check may start, and binds both toggles to the updater's settings.
TEST(UpdatesSection, ShowsAndChangesTheUpdaterSettings)
{
    struct Case { const char* name; BundleInfo bundle; bool buttonEnabled; QString version; };
    const Case cases[] = {
        {"active", active(QStringLiteral("1.2.0")), true, QStringLiteral("Version 1.2.0")},
        {"not installed", BundleInfo{false, QStringLiteral("1.2.0"), QStringLiteral("https://x.org/f")}, false,
         QStringLiteral("Version 1.2.0")},
        {"no feed", BundleInfo{true, std::nullopt, std::nullopt}, false, QStringLiteral("Version development")},
        {"markup in the key file", active(QStringLiteral("<b>2</b>")), true, QStringLiteral("Version <b>2</b>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Updater updater(h.options(c.bundle));
        UpdatesSection section(updater);
        EXPECT_EQ(section.title(), QStringLiteral("Updates"));
        EXPECT_EQ(section.checkOnLaunchToggle()->text(), QStringLiteral("Check for updates when Tarnwick opens"));
        EXPECT_EQ(section.automaticDownloadsToggle()->text(), QStringLiteral("Download updates automatically"));
        EXPECT_EQ(section.checkButton()->text(), QStringLiteral("Check for Updates…"));
        EXPECT_EQ(section.versionLabel()->text(), c.version);
        // Plain text keeps markup from the key file, as in the last case, shown as written.
        EXPECT_EQ(section.versionLabel()->textFormat(), Qt::PlainText); // the key file's text, as written
        EXPECT_EQ(section.checkButton()->isEnabled(), c.buttonEnabled);
        EXPECT_TRUE(section.checkOnLaunchToggle()->isChecked());
        EXPECT_FALSE(section.automaticDownloadsToggle()->isChecked());

        // Both toggles work whether or not updates are active.
        section.checkOnLaunchToggle()->click();
        EXPECT_FALSE(updater.checksOnLaunch());
        EXPECT_FALSE(section.checkOnLaunchToggle()->isChecked());
        section.automaticDownloadsToggle()->click();
        EXPECT_TRUE(updater.automaticallyDownloadsUpdates());

        // Clicking a disabled button does nothing, so only the enabled cases start a fetch.
        section.checkButton()->click();
        EXPECT_EQ(h.fetched.size(), c.buttonEnabled ? 1u : 0u);
    }
}

// The button is disabled while a transfer is under way and enabled again once it is answered.
TEST(UpdatesSection, ButtonFollowsWhetherACheckMayStart)
{
    UpdaterHarness h;
    Updater updater(h.options(active()));
    UpdatesSection section(updater);
    ASSERT_TRUE(section.checkButton()->isEnabled());
    section.checkButton()->click();
    EXPECT_FALSE(section.checkButton()->isEnabled()); // a check is under way
    h.answer(newerFeed);
    EXPECT_TRUE(section.checkButton()->isEnabled());

    // Another window changing the setting shows at the next announcement.
    updater.setChecksOnLaunch(false);
    EXPECT_FALSE(section.checkOnLaunchToggle()->isChecked());
}
