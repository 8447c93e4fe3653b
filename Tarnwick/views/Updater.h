#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace tarnwick::views {

// What the installed program says about itself: the key file
// `<prefix>/share/tarnwick/bundle.ini` of an installed prefix.
//
//   [bundle]
//   version=1.4.0
//   updateFeed=https://example.org/tarnwick/feed.json
struct BundleInfo {
    bool installed = false;               // the program runs from an installed prefix
    std::optional<QString> version;       // "version" when it is text
    std::optional<QString> feed;          // "updateFeed", whatever its value
    // Reads the key file below `prefix`; a missing or unreadable file gives no values.
    static BundleInfo read(const std::string& prefix);
    // The running program's prefix (through the platform's installed-prefix test).
    static BundleInfo current();
};

// One published release, as the feed describes it.
struct UpdateFeed {
    QString version;      // dotted numbers, an optional leading "v"
    QUrl downloadPage;    // https only
    QString notes;        // may be empty
};

// The outcome of one check, as the user is told it.
struct UpdateCheckResult {
    enum class Kind { upToDate, available, failed };
    Kind kind = Kind::failed;
    std::optional<UpdateFeed> feed; // for `available` (and `upToDate` when the feed was read)
    QString reason;                 // for `failed`: why, in plain words
};

// The application's own small updater: it reads a JSON feed over HTTPS
// ({"version": "1.4.0", "downloadPage": "https://…", "notes": "…"}), compares
// the feed's version with the running one, tells the user and opens the
// download page. One instance (`shared()`), created on first use, lives on the
// main thread until the application quits.
//
// Updates are active (`runsUpdates`) exactly when the program runs from an
// installed prefix whose key file names a feed address. A feed address that is
// not https, or malformed, is refused at check time: nothing is fetched.
//
// Observed values: `canCheck` (whether a check may start now: started and no
// check under way) and `lastChecked` (when a check last finished); both
// announce every write, after the value is stored. `changed` is announced
// after every change the settings form shows, once the new value is stored.
//
// Kept in its own settings group "updater": the last-check date
// ("updater/lastCheck"), the automatic-download setting
// ("updater/automaticallyDownloads") and the release last offered
// ("updater/lastOffered"). The launch-check setting lives under
// "updates.checkOnLaunch" beside the application's other settings.
class Updater : public QObject {
    Q_OBJECT
public:
    // Fetches `url` and calls `done` once on the main thread with the body, or
    // with nothing when the transfer failed. Tests pass a fake; nothing else
    // touches the network.
    using Fetch = std::function<void(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)>;
    // Tells the user the outcome of a check. `userInitiated` checks are always
    // reported; background checks only when an update is available.
    using Present = std::function<void(const UpdateCheckResult& result, bool userInitiated)>;

    struct Options {
        std::optional<BundleInfo> bundle;                       // BundleInfo::current()
        std::function<std::unique_ptr<QSettings>()> settings;   // a default-constructed QSettings
        Fetch fetch;                                            // QNetworkAccessManager, https only
        Present present;                                        // the application's own dialogs
        std::function<void(const QUrl&)> openUrl;               // QDesktopServices::openUrl
        std::function<QDateTime()> now;                         // QDateTime::currentDateTimeUtc
        QString runningVersion;                                 // the key file's version, else the build's
    };

    static constexpr const char* checkOnLaunchKey = "updates.checkOnLaunch";
    static constexpr const char* lastCheckKey = "updater/lastCheck";
    static constexpr const char* automaticDownloadsKey = "updater/automaticallyDownloads";
    static constexpr const char* lastOfferedKey = "updater/lastOffered";
    static constexpr qint64 maxFeedBytes = 256 * 1024;

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // The one wrapper of the run, created on first use (a child of the application object).
    static Updater& shared();

    // Whether updates are active for `bundle`: installed and a feed address named.
    static bool runsUpdates(const BundleInfo& bundle);
    bool runsUpdates() const { return runsUpdates(bundle_); }
    // The version shown: the key file's "version" when it is text, else "development".
    static QString version(const BundleInfo& bundle);
    QString version() const { return version(bundle_); }

    // "updates.checkOnLaunch" read as a boolean; true when absent or not a boolean.
    bool checksOnLaunch() const;
    static bool checksOnLaunch(const QSettings& settings);
    void setChecksOnLaunch(bool on);

    // The automatic-download setting: when on, a background check that finds a
    // newer release opens its download page at once instead of asking.
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    bool canCheck() const { return canCheck_; }
    const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
    bool started() const { return started_; }

    // Return at once; nothing happens while updates aren't active. A check
    // asked for while one runs joins it: a user who asks during a background
    // check is told that check's outcome.
    // A background check offers a newer release only once: the version last
    // offered ("updater/lastOffered") is kept, and a release of that version
    // is neither shown nor opened again, at a later window opening or launch.
    void checkInBackground();
    void checkForUpdates(); // user-initiated: the outcome is always shown

    // Parses a feed body; nothing for malformed JSON, a missing or non-text
    // "version" or "downloadPage", a version that isn't dotted numbers, or a
    // download page that isn't an https address with a host.
    static std::optional<UpdateFeed> parseFeed(const QByteArray& body);
    // Compares two dotted versions ("1.2" equals "1.2.0"; a leading "v" is
    // ignored): negative, 0 or positive; nothing when either is malformed.
    static std::optional<int> compareVersions(const QString& a, const QString& b);
    // The feed address to fetch: only a well-formed https address with a host.
    static std::optional<QUrl> feedUrl(const QString& address);

Q_SIGNALS:
    void changed();
    void canCheckChanged();
    void lastCheckedChanged();

private:
    void check(bool userInitiated);
    void finish(bool userInitiated, const UpdateCheckResult& result);
    void setCanCheck(bool value);
    void setLastChecked(std::optional<QDateTime> value);
    std::unique_ptr<QSettings> settings() const;

    Options options_;
    BundleInfo bundle_;
    bool started_ = false;
    bool checking_ = false;
    bool userWaiting_ = false; // a user asked while the running check runs
    bool canCheck_ = false;
    std::optional<QDateTime> lastChecked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // fetch callbacks outliving us do nothing
};

} // namespace tarnwick::views
