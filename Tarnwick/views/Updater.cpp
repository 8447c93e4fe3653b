/*
 * Checks a JSON release feed over HTTPS and reports the outcome. The constructor fills every unset
 * Options hook with a real implementation (settings, network fetch, dialogs, URL opening, clock),
 * so tests can swap any one of them. check() validates the feed address and hands it to the fetch
 * hook; the hook's callback parses the body, compares versions and passes a result to finish().
 * finish() stamps the last-check time and decides whether to present the result or open the page.
 * The checking_/userWaiting_ pair lets a second request join a running check, and the alive_ flag
 * stops late fetch callbacks.
 */
#include "Tarnwick/views/Updater.h"

#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/platform/UserSettings.h"
#include "Tarnwick/views/Confirm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace tarnwick::views {

namespace {

// Dotted non-negative numbers, an optional leading "v"; nothing otherwise.
std::optional<std::vector<qulonglong>> versionParts(const QString& text)
{
    // Example: " v1.10.2 " becomes "1.10.2" and yields [1, 10, 2]; a bare "v" leaves nothing and
    // is refused below.
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1Char('v')) || rest.startsWith(QLatin1Char('V')))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return std::nullopt;
    std::vector<qulonglong> parts;
    for (const QString& piece : rest.split(QLatin1Char('.'))) {
        // An empty piece comes from a doubled, leading or trailing dot, as in "1..2" or "1.", so
        // such text is refused rather than read as zero.
        if (piece.isEmpty())
            return std::nullopt;
        // Only ASCII digits pass, so signs, spaces and other scripts' digits are refused before
        // conversion.
        for (QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const qulonglong value = piece.toULongLong(&ok);
        // A piece too large for qulonglong fails conversion and refuses the whole text.
        if (!ok)
            return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

bool isHttpsWithHost(const QUrl& url)
{
    // An address whose host is empty is refused, whatever its scheme.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The real transfer: HTTPS only, never redirected to a less safe scheme,
// bounded in time and size.
Updater::Fetch networkFetch(QObject* owner)
{
    // The manager is a child of owner and serves every fetch the returned function makes.
    auto* manager = new QNetworkAccessManager(owner);
    return [manager](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
        QNetworkRequest request(url);
        // Redirects are followed only when they don't drop to a less safe scheme.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // 30'000 ms: a transfer that stalls for 30 seconds fails.
        request.setTransferTimeout(30'000);
        QNetworkReply* reply = manager->get(request);
        // Aborting once more than maxFeedBytes (256 KiB) have arrived makes the reply finish with
        // an error, so done gets nothing.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > Updater::maxFeedBytes)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            // deleteLater lets the reply still be read in the rest of this handler.
            reply->deleteLater();
            // The reply's final URL, after any redirects, must still be https.
            const bool secure = reply->url().scheme() == QLatin1String("https");
            if (reply->error() != QNetworkReply::NoError || !secure) {
                done(std::nullopt);
                return;
            }
            // Reading one byte past the limit reveals an oversize body: 262145 bytes exceeds
            // 262144 and is refused.
            QByteArray body = reply->read(Updater::maxFeedBytes + 1);
            if (body.size() > Updater::maxFeedBytes)
                done(std::nullopt);
            else
                done(std::move(body));
        });
    };
}

// Tells the user in a window of its own (not modal: a background check must
// not block the windows). The feed's notes are outside text: plain text only.
void presentWithDialogs(const UpdateCheckResult& result, bool userInitiated,
                        const std::function<void(const QUrl&)>& openUrl)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("Updater", text); };
    ConfirmRequest request;
    request.icon = QMessageBox::Information;
    std::optional<QUrl> page;
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        // Background checks stay silent when nothing is new or the check failed; only an available
        // release reaches the user unasked.
        if (!userInitiated)
            return;
        request.title = tr("You’re up to date!");
        request.message = tr("Tarnwick %1 is the newest version available.")
                              .arg(result.feed ? result.feed->version : QString());
        request.buttons = {{tr("OK"), QMessageBox::RejectRole}};
        break;
    case UpdateCheckResult::Kind::failed:
        if (!userInitiated)
            return;
        request.icon = QMessageBox::Warning;
        request.title = tr("Update check failed");
        request.message = result.reason;
        request.buttons = {{tr("OK"), QMessageBox::RejectRole}};
        break;
    case UpdateCheckResult::Kind::available:
        request.title = tr("A new version of Tarnwick is available!");
        // The feed's notes follow the headline after a blank line, when there are any.
        request.message = tr("Tarnwick %1 is now available.").arg(result.feed->version)
                          + (result.feed->notes.isEmpty() ? QString() : QStringLiteral("\n\n") + result.feed->notes);
        request.buttons = {{tr("Open Download Page"), QMessageBox::AcceptRole}, {tr("Later"), QMessageBox::RejectRole}};
        // Only this case sets a page, so the OK-only dialogs never open anything.
        page = result.feed->downloadPage;
        break;
    }
    auto* dialog = new ConfirmDialog(request);
    dialog->setWindowTitle(tr("Software Update"));
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The connection's context is the dialog, so it ends when the dialog deletes itself on close;
    // index 0 is the first button, "Open Download Page".
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, openUrl, page] {
        if (page && dialog->chosen() == 0u)
            openUrl(*page);
    });
    dialog->show();
}

} // namespace

BundleInfo BundleInfo::read(const std::string& prefix)
{
    BundleInfo info;
    // Reaching this line counts as installed even when the key file is missing; without a feed,
    // runsUpdates still gives false.
    info.installed = true;
    const QString file = QString::fromStdString(prefix) + QStringLiteral("/share/tarnwick/bundle.ini");
    if (!QFileInfo(file).isFile())
        return info;
    QSettings keys(file, QSettings::IniFormat);
    const QVariant version = keys.value(QStringLiteral("bundle/version"));
    // An empty or non-text version stays unset, so version() shows "development".
    if (version.typeId() == QMetaType::QString && !version.toString().isEmpty())
        info.version = version.toString();
    const QVariant feed = keys.value(QStringLiteral("bundle/updateFeed"));
    // Any present value is taken as text; feedUrl judges it only at check time.
    if (feed.isValid())
        info.feed = feed.toString();
    return info;
}

BundleInfo BundleInfo::current()
{
    const auto prefix = platform::installedPrefix(QCoreApplication::applicationFilePath().toStdString());
    // No installed prefix gives the default info: not installed, so updates stay off.
    if (!prefix)
        return BundleInfo{};
    return read(*prefix);
}

Updater::Updater(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    bundle_ = options_.bundle ? *options_.bundle : BundleInfo::current();
    if (!options_.settings)
        options_.settings = [] { return platform::openUserSettings(); };
    if (!options_.fetch)
        options_.fetch = networkFetch(this);
    if (!options_.openUrl)
        options_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // openUrl is defaulted before this step because the default present copies it; with the order
    // reversed it would capture an empty function.
    if (!options_.present)
        options_.present = [open = options_.openUrl](const UpdateCheckResult& r, bool user) {
            presentWithDialogs(r, user, open);
        };
    if (!options_.now)
        options_.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Falls back to the key file's version, then to the build's TARNWICK_VERSION.
    if (options_.runningVersion.isEmpty())
        options_.runningVersion = bundle_.version.value_or(QStringLiteral(TARNWICK_VERSION));

    // The controller starts only when updates are active; its stored values
    // are read either way, as the settings form shows them.
    started_ = runsUpdates();
    // finish() stores the date as ISO text, but a native QDateTime is accepted too; anything
    // unreadable leaves lastChecked unset.
    const QVariant stored = settings()->value(QString::fromLatin1(lastCheckKey));
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        lastChecked_ = stored.toDateTime();
    else if (stored.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(stored.toString(), Qt::ISODate);
        if (parsed.isValid())
            lastChecked_ = parsed;
    }
    // Set directly, so no signals are emitted during construction.
    canCheck_ = started_;
}

// Pending fetch callbacks hold only a weak reference to this flag and return without touching the
// destroyed object.
Updater::~Updater()
{
    *alive_ = false;
}

Updater& Updater::shared()
{
    // QPointer turns null if the instance is deleted, so a later call builds a fresh one.
    static QPointer<Updater> instance;
    if (!instance)
        instance = new Updater(Options{}, QCoreApplication::instance());
    return *instance;
}

bool Updater::runsUpdates(const BundleInfo& bundle)
{
    return bundle.installed && bundle.feed.has_value();
}

QString Updater::version(const BundleInfo& bundle)
{
    return bundle.version.value_or(QStringLiteral("development"));
}

std::unique_ptr<QSettings> Updater::settings() const
{
    return options_.settings();
}

bool Updater::checksOnLaunch(const QSettings& settings)
{
    const QVariant value = settings.value(QString::fromLatin1(checkOnLaunchKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Text-based settings formats keep booleans as words.
    if (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("false"))
        return false;
    // Missing, or any other value: checks run on launch.
    return true;
}

bool Updater::checksOnLaunch() const
{
    return checksOnLaunch(*settings());
}

void Updater::setChecksOnLaunch(bool on)
{
    // Each call opens a fresh QSettings through the hook; changed lets the settings form redraw.
    settings()->setValue(QString::fromLatin1(checkOnLaunchKey), on);
    Q_EMIT changed();
}

bool Updater::automaticallyDownloadsUpdates() const
{
    const QVariant value = settings()->value(QString::fromLatin1(automaticDownloadsKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Unlike the launch check, this defaults to off: only a boolean true or the text "true" turns
    // it on.
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    settings()->setValue(QString::fromLatin1(automaticDownloadsKey), on);
    Q_EMIT changed();
}

void Updater::checkInBackground()
{
    check(false);
}

void Updater::checkForUpdates()
{
    check(true);
}

void Updater::check(bool userInitiated)
{
    if (!started_)
        return;
    if (checking_) {
        // A check runs already: its answer goes to the user who asked now.
        userWaiting_ = userWaiting_ || userInitiated;
        return;
    }
    userWaiting_ = userInitiated;
    // started_ implies runsUpdates, which requires a feed, so bundle_.feed has a value here.
    const auto url = feedUrl(*bundle_.feed);
    if (!url) {
        // A refused address still counts as a finished check: the date is stored and an asking
        // user is told why, but no fetch starts and canCheck is untouched.
        finish(userInitiated, {UpdateCheckResult::Kind::failed, std::nullopt,
                               QCoreApplication::translate("Updater", "The update feed address is not a secure https address.")});
        return;
    }
    checking_ = true;
    setCanCheck(false);
    // The callback keeps a weak reference so it can tell whether this object still exists before
    // using it.
    std::weak_ptr<bool> alive = alive_;
    options_.fetch(*url, [this, alive](std::optional<QByteArray> body) {
        const auto guard = alive.lock();
        if (!guard || !*guard)
            return;
        checking_ = false;
        // Reads and clears the joined flag, so the next check starts without it.
        const bool userInitiated = std::exchange(userWaiting_, false);
        UpdateCheckResult result;
        // In this branch and the next, result.kind keeps its default, failed.
        if (!body) {
            result.reason = QCoreApplication::translate("Updater", "The update feed could not be reached.");
        } else if (const auto feed = parseFeed(*body); !feed) {
            result.reason = QCoreApplication::translate("Updater", "The update feed could not be read.");
        } else {
            // Example: a feed "1.4.0" against running "1.3.9" gives 1, available; against "v1.4"
            // it gives 0, up to date.
            const auto order = compareVersions(feed->version, options_.runningVersion);
            result.feed = feed;
            // A running version that doesn't compare (a development build) takes any release.
            result.kind = !order || *order > 0 ? UpdateCheckResult::Kind::available : UpdateCheckResult::Kind::upToDate;
        }
        finish(userInitiated, result);
        // Re-enabled only after finish, so the form's button stays off until the outcome is
        // recorded.
        setCanCheck(true);
    });
}

void Updater::finish(bool userInitiated, const UpdateCheckResult& result)
{
    // Every outcome, failures included, stamps the last-check time as ISO text.
    const QDateTime when = options_.now();
    settings()->setValue(QString::fromLatin1(lastCheckKey), when.toString(Qt::ISODate));
    setLastChecked(when);
    if (userInitiated) {
        // Recording a release the user was shown keeps a later background check from offering it
        // again.
        if (result.kind == UpdateCheckResult::Kind::available)
            settings()->setValue(QString::fromLatin1(lastOfferedKey), result.feed->version);
        options_.present(result, true);
        return;
    }
    if (result.kind != UpdateCheckResult::Kind::available)
        return;
    // A background check offers each release once, across window openings and launches.
    const QVariant offered = settings()->value(QString::fromLatin1(lastOfferedKey));
    // A stored "v1.4" matches a feed "1.4.0"; a stored value that doesn't parse compares to
    // nothing, which is not 0, so the release is offered.
    if (offered.typeId() == QMetaType::QString && compareVersions(offered.toString(), result.feed->version) == 0)
        return;
    settings()->setValue(QString::fromLatin1(lastOfferedKey), result.feed->version);
    // With automatic downloads on, the page opens without any dialog.
    if (automaticallyDownloadsUpdates())
        options_.openUrl(result.feed->downloadPage);
    else
        options_.present(result, false);
}

void Updater::setCanCheck(bool value)
{
    canCheck_ = value;
    // Signals follow the store, so listeners read the new value.
    Q_EMIT canCheckChanged();
    Q_EMIT changed();
}

void Updater::setLastChecked(std::optional<QDateTime> value)
{
    lastChecked_ = std::move(value);
    Q_EMIT lastCheckedChanged();
    Q_EMIT changed();
}

std::optional<UpdateFeed> Updater::parseFeed(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue page = object.value(QLatin1String("downloadPage"));
    // versionParts trims on its own, so the untrimmed text is checked here; the stored version is
    // trimmed below.
    if (!version.isString() || !page.isString() || !versionParts(version.toString()))
        return std::nullopt;
    // StrictMode refuses malformed addresses instead of repairing them.
    const QUrl url(page.toString(), QUrl::StrictMode);
    if (!isHttpsWithHost(url))
        return std::nullopt;
    UpdateFeed feed;
    feed.version = version.toString().trimmed();
    feed.downloadPage = url;
    const QJsonValue notes = object.value(QLatin1String("notes"));
    // Non-text notes are ignored, leaving the notes empty.
    if (notes.isString())
        feed.notes = notes.toString();
    return feed;
}

std::optional<int> Updater::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a), right = versionParts(b);
    if (!left || !right)
        return std::nullopt;
    // Missing trailing parts count as 0: "1.2" against "1.2.0" compares 1=1, 2=2, 0=0 and gives 0;
    // "1.10" against "1.9" gives 1, since parts compare as numbers.
    const size_t n = std::max(left->size(), right->size());
    for (size_t i = 0; i < n; ++i) {
        const qulonglong x = i < left->size() ? (*left)[i] : 0, y = i < right->size() ? (*right)[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<QUrl> Updater::feedUrl(const QString& address)
{
    // Surrounding spaces from the key file are dropped before parsing.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isHttpsWithHost(url))
        return std::nullopt;
    return url;
}

} // namespace tarnwick::views
