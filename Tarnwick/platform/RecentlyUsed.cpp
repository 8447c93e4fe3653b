/*
 * Builds a map from local file paths to their last-use time out of an XBEL recently-used list, and
 * keeps one parsed copy of the user's list shared across calls and threads. parse walks bookmark
 * elements with a streaming reader, and localPathOf and parseStamp turn each bookmark's attributes
 * into a key and a time. load and defaultPath find and read the file. lastUsedFromDesktop stats
 * the file on every call and reparses only when it changed.
 */
#include "Tarnwick/platform/RecentlyUsed.h"

#include "Tarnwick/platform/Dates.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"

#include <QDateTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <mutex>

namespace tarnwick::platform {

namespace {

// Far more than a desktop keeps (it trims the list to a few hundred entries).
constexpr size_t maxListBytes = 64u << 20;

std::optional<RecentlyUsed::TimePoint> parseStamp(QStringView text)
{
    // Empty or unparsable text gives no time, so a bookmark that lacks one stamp can still use the
    // other.
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return clampedTimeFromMilliseconds(when.toMSecsSinceEpoch());
}

// The path bytes of a "file://[host]/path" address, percent-decoded as bytes
// (names need not be UTF-8); empty for any other address.
QByteArray localPathOf(QStringView href)
{
    const QByteArray text = href.toUtf8();
    const QByteArray scheme = QByteArrayLiteral("file://");
    if (!text.startsWith(scheme))
        return {};
    const qsizetype slash = text.indexOf('/', scheme.size());
    if (slash < 0)
        return {};
    return QByteArray::fromPercentEncoding(text.mid(slash));
}

} // namespace

RecentlyUsed RecentlyUsed::parse(const std::string& xbelText)
{
    RecentlyUsed list;
    // fromRawData doesn't copy, so the reader works on xbelText directly, which outlives it within
    // this call.
    QXmlStreamReader xml(QByteArray::fromRawData(xbelText.data(), static_cast<qsizetype>(xbelText.size())));
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark")
            continue;
        const auto attributes = xml.attributes();
        const QByteArray bytes = localPathOf(attributes.value(QLatin1String("href")));
        if (bytes.isEmpty())
            continue;
        // GTK keeps "visited" at the first use and moves "modified" at every
        // later one (other writers do the reverse): the later of the two is the last use.
        const auto visited = parseStamp(attributes.value(QLatin1String("visited")));
        const auto modified = parseStamp(attributes.value(QLatin1String("modified")));
        if (!visited && !modified)
            continue;
        // An absent stamp counts as TimePoint::min, so the max picks whichever stamp parsed.
        const TimePoint stamp = std::max(visited.value_or(TimePoint::min()), modified.value_or(TimePoint::min()));
        // A path listed twice keeps its later time.
        auto [it, inserted] = list.entries_.try_emplace(std::string(bytes.constData(), size_t(bytes.size())), stamp);
        if (!inserted && it->second < stamp)
            it->second = stamp;
    }
    return list;
}

RecentlyUsed RecentlyUsed::load(const std::string& xbelPath)
{
    const auto data = readRegularFile(xbelPath, maxListBytes);
    return data ? parse(*data) : RecentlyUsed();
}

std::string RecentlyUsed::defaultPath()
{
    if (const char* dataHome = ::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return withoutTrailingSlash(dataHome) + "/recently-used.xbel";
    return homeDirectory() + "/.local/share/recently-used.xbel";
}

std::optional<RecentlyUsed::TimePoint> RecentlyUsed::lastUsed(const std::string& path) const
{
    const auto it = entries_.find(path);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

std::optional<RecentlyUsed::TimePoint> lastUsedFromDesktop(const std::string& path)
{
    struct Cache {
        std::string source;
        std::optional<FileStat> stamp;
        std::shared_ptr<const RecentlyUsed> list = std::make_shared<RecentlyUsed>();
    };
    static std::mutex mutex;
    static Cache cache;

    const std::string source = RecentlyUsed::defaultPath();
    // Not through a link, as it will be read.
    const auto stamp = statPath(source);
    std::shared_ptr<const RecentlyUsed> list;
    {
        std::lock_guard lock(mutex);
        // The cached list is reused only when the path, the file's presence and its modification
        // time, size and inode all match. A file that is gone gives an empty list.
        const bool same = cache.source == source && stamp.has_value() == cache.stamp.has_value()
            && (!stamp || (stamp->modified == cache.stamp->modified && stamp->sizeBytes == cache.stamp->sizeBytes
                           && stamp->inode == cache.stamp->inode));
        if (!same) {
            cache.source = source;
            cache.stamp = stamp;
            // Parsing runs under the lock, so concurrent callers wait for one load rather than
            // each parsing the file.
            cache.list = std::make_shared<RecentlyUsed>(stamp ? RecentlyUsed::load(source) : RecentlyUsed());
        }
        // Copying the shared pointer lets the lookup run after the lock is released: another
        // thread's reload replaces cache.list but keeps this list alive.
        list = cache.list;
    }
    return list->lastUsed(path);
}

} // namespace tarnwick::platform
