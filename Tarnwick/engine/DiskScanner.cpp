// The scanner object, its size order, and the first phase of a scan: the
// known locations of the knowledge base, the Trash, and the simulators.
#include "Tarnwick/engine/DiskScanner.h"

#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/FolderMeasure.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/engine/Shell.h"
#include "Tarnwick/platform/Beneath.h"
#include "Tarnwick/platform/Dates.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/RemovalName.h"
#include "Tarnwick/platform/Trash.h"

#include <QByteArray>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::engine {

namespace {

constexpr int64_t knownLocationMinBytes = 50'000'000;
constexpr int64_t deviceMinBytes = 50'000'000;
constexpr int64_t trashMinBytes = 10'000'001;
constexpr std::string_view runtimePrefix = "com.apple.CoreSimulator.SimRuntime.";

using platform::FileType;

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `name` inside `folder`; a home folder of "/" gives "/name", not "//name".
std::string childPath(const std::string& folder, std::string_view name)
{
    return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every occurrence of `what` removed in one pass from left to right.
std::string removeAll(std::string_view text, std::string_view what)
{
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        result.append(text.substr(from, at - from));
        from = at + what.size();
    }
    result.append(text.substr(from));
    return result;
}

// What lies at `path` itself, never following a final link; absent when nothing does.
std::optional<FileType> typeAt(const std::string& path)
{
    const auto st = platform::statPath(path);
    return st ? std::optional<FileType>(st->type) : std::nullopt;
}

// The entry names of a folder in name order (so results don't depend on the
// file system's order); absent when the folder can't be opened. A symbolic
// link is not opened: the scan never measures through one.
std::optional<std::vector<std::string>> listNames(const std::string& folder)
{
    platform::FdGuard dir(platform::openDirAt(AT_FDCWD, folder.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<platform::DirEntry> entries;
    platform::listDir(dir.get(), entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries)
        names.push_back(std::move(entry.name));
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's own property list, decoded: a symbolic link in its place is
// not followed (it could lend the folder another device's identity), and
// Plist::fromFile reads regular files only. Absent otherwise.
std::optional<platform::Plist> readPlistFile(const std::string& path)
{
    if (typeAt(path) != FileType::regular)
        return std::nullopt;
    return platform::Plist::fromFile(path);
}

// 8-4-4-4-12 hexadecimal digits: the only form of a simulator device's name
// that is passed on to the removal command.
bool isUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Letters, digits, ".", "-" and "_", not starting with "-": the only form of
// a runtime identifier that is passed on to the removal command (anything
// else could be read as an option or reach beyond one argument).
bool isRuntimeIdentifier(std::string_view text)
{
    if (text.empty() || text.front() == '-')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_';
    });
}

// "com.apple.CoreSimulator.SimRuntime.iOS-17-5" → "iOS 17.5".
std::string deviceRuntimeText(std::string runtime)
{
    runtime = removeAll(runtime, runtimePrefix);
    std::replace(runtime.begin(), runtime.end(), '-', ' ');
    const QRegularExpression digitsSpaceDigits(QStringLiteral("(\\d+) (\\d+)"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
    return QString::fromStdString(runtime).replace(digitsSpaceDigits, QStringLiteral("\\1.\\2")).toStdString();
}

} // namespace

std::optional<TimePoint> DiskScanner::parseInternetDate(const std::string& text)
{
    // Whole seconds, then "Z" or a "±HH:MM" offset; fractional seconds and
    // every other ISO 8601 variant are refused.
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))")));
    const QRegularExpressionMatch m = form.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return std::nullopt;
    const auto field = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(field(1), field(2), field(3));
    if (!date.isValid() || !QTime::isValid(field(4), field(5), field(6)))
        return std::nullopt;
    int64_t offsetSeconds = 0;
    if (m.captured(7).isEmpty()) {
        if (field(9) > 23 || field(10) > 59)
            return std::nullopt;
        offsetSeconds = (int64_t{field(9)} * 3600 + field(10) * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    constexpr int64_t unixEpochJulianDay = 2440588;
    const int64_t seconds = (date.toJulianDay() - unixEpochJulianDay) * 86400 + field(4) * 3600 + field(5) * 60
        + field(6) - offsetSeconds;
    // Years 0000 to 9999 reach beyond what the clock holds: clamped, never overflowed.
    return platform::clampedTime(seconds);
}

DiskScanner::DiskScanner(std::string home, Options options, Progress progress, Publish publish,
                         IsCancelled cancelledFn)
    : isCancelled(std::move(cancelledFn))
    , home_(platform::withoutTrailingSlash(std::move(home)))
    , options_(options)
    , progress_(std::move(progress))
    , publish_(std::move(publish))
{
    environment.trashFolder = platform::trashFolder();
    environment.applicationsFolders = DiskKnowledge::applicationsFolders(home_);
    // allocatedSize stays empty: then every phase measures for itself (the walk
    // with the statx it already made, not a second look by path).
}

void DiskScanner::sortBySize(std::vector<CleanItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
}

int64_t DiskScanner::measure(const std::string& path) const
{
    return measure(std::vector<std::string>{path}).front();
}

std::vector<int64_t> DiskScanner::measure(const std::vector<std::string>& paths) const
{
    if (environment.allocatedSize) {
        std::vector<int64_t> sizes;
        for (const std::string& path : paths)
            sizes.push_back(environment.allocatedSize(path));
        return sizes;
    }
    return measuring().measure(paths);
}

FolderMeasure& DiskScanner::measuring() const
{
    std::call_once(measuring_->made,
                   [this] { measuring_->pool = std::make_shared<FolderMeasure>(environment.walkThreads, mounts()); });
    return *measuring_->pool;
}

std::shared_ptr<const platform::MountWatch> DiskScanner::mounts() const
{
    std::call_once(measuring_->mountsRead, [this] {
        // The home folder is being scanned whatever holds it (a home on NFS
        // is scanned); the mounts below it are passed over.
        if (char* real = ::realpath(home_.c_str(), nullptr)) {
            measuring_->realHome = real;
            ::free(real);
        }
        measuring_->mounts = std::make_shared<const platform::MountWatch>(environment.mountInfo, measuring_->realHome);
    });
    return measuring_->mounts;
}

bool DiskScanner::passedOver(const std::string& path) const
{
    const platform::PassedOverMounts& table = mounts()->latest();
    if (table.empty())
        return false;
    if (table.covers(path))
        return true;
    const std::string& real = measuring_->realHome;
    if (!real.empty() && real != home_ && path.compare(0, home_.size(), home_) == 0
        && (path.size() == home_.size() || path[home_.size()] == '/'))
        return table.covers(real + path.substr(home_.size()));
    return false;
}

std::string DiskScanner::prettyBundleName(const std::string& folderName)
{
    if (folderName.find('.') == std::string::npos)
        return folderName;
    std::vector<std::string_view> parts;
    const std::string_view text = folderName;
    for (size_t start = 0; start <= text.size();) {
        const size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start)
            parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return parts.size() >= 3 ? std::string(parts.back()) : folderName;
}

std::optional<std::string> DiskScanner::backupDeviceName(const std::string& backupFolder)
{
    const auto plist = readPlistFile(backupFolder + "/Info.plist");
    if (!plist || !plist->root().isDict())
        return std::nullopt;
    return plist->root()["Device Name"].string();
}

platform::FileIdentities DiskScanner::identitiesOf(const std::vector<CleanItem>& items) const
{
    platform::FileIdentities found;
    const auto take = [&](const std::optional<std::string>& path) {
        if (!path)
            return;
        if (const auto it = identities_.find(*path); it != identities_.end())
            found.insert(*it);
    };
    for (const CleanItem& item : items) {
        take(item.url);
        take(item.keeperPath);
    }
    return found;
}

// Sizes being measured on the measuring threads, or measured already (injected ones).
struct DiskScanner::PendingSizes {
    std::vector<int64_t> sizes;
    std::optional<FolderMeasure::Measurement> measurement;
};

DiskScanner::PendingSizes DiskScanner::beginMeasure(const std::vector<std::string>& paths) const
{
    PendingSizes pending;
    if (environment.allocatedSize)
        pending.sizes = measure(paths);
    else
        pending.measurement.emplace(measuring().begin(paths));
    return pending;
}

std::vector<int64_t> DiskScanner::finishMeasure(PendingSizes& pending) const
{
    return pending.measurement ? measuring().finish(*pending.measurement) : std::move(pending.sizes);
}

std::vector<CleanItem> DiskScanner::scanKnownLocations()
{
    std::vector<CleanItem> items;
    // A few locations are measured at once, so that the measuring threads
    // don't wait for the last folders of one location (a cold disk answers
    // many requests at once about as fast as one) before the next begins;
    // they are taken in table order. A cancel lets those begun finish.
    constexpr size_t locationsAtOnce = 4;
    struct Begun {
        const DiskKnowledge::PathRule* rule;
        std::string folder;
        std::vector<std::pair<std::string, platform::FileIdentity>> entries;
        PendingSizes sizes;
    };
    std::deque<Begun> begun;
    const auto takeOldest = [&] {
        Begun& location = begun.front();
        report("Measuring " + tildePath(location.folder, home_));
        const std::vector<int64_t> sizes = finishMeasure(location.sizes);
        for (size_t i = 0; i < location.entries.size(); ++i) {
            if (sizes[i] < knownLocationMinBytes)
                continue;
            record(location.entries[i].first, location.entries[i].second);
            items.push_back(knownLocationItem(*location.rule, location.entries[i].first, sizes[i]));
        }
        begun.pop_front();
    };
    // The home folder itself may be reached through a link; nothing below it is.
    const platform::FdGuard homeFd(::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const DiskKnowledge::PathRule& rule : DiskKnowledge::pathRules) {
        if (cancelled())
            break;
        if (!homeFd)
            break;
        const std::string folder = childPath(home_, rule.relPath);
        if (passedOver(folder))
            continue; // on a mount that may hang: never looked at
        // A symbolic link anywhere on the way (a linked ~/.gradle) means the
        // location isn't there: measuring through it would measure, and a
        // clean would remove, whatever it points at.
        const platform::FdGuard location(
            platform::openBeneath(homeFd.get(), std::string(rule.relPath), O_PATH | O_NOFOLLOW));
        const auto st = location ? platform::statFd(location.get()) : std::nullopt;
        if (!st || st->type == FileType::symlink)
            continue;

        std::vector<std::pair<std::string, platform::FileIdentity>> entries;
        if (rule.listChildren) {
            std::vector<platform::DirEntry> listing;
            if (const platform::FdGuard dir(::openat(location.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
                platform::listDir(dir.get(), listing);
            std::sort(listing.begin(), listing.end(),
                      [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
            for (const platform::DirEntry& entry : listing) {
                // A removal cut short is never offered under its private name.
                if (passedOver(folder + "/" + entry.name) || platform::isRemovalName(entry.name))
                    continue;
                const auto entrySt = platform::statAt(location.get(), entry.name.c_str());
                // A link among the entries is measured as the link itself.
                if (entrySt)
                    entries.emplace_back(folder + "/" + entry.name, platform::identityOf(*entrySt));
            }
        } else {
            entries.emplace_back(folder, platform::identityOf(*st));
        }
        // All of a location's entries at once, on the measuring threads.
        std::vector<std::string> paths;
        for (const auto& [entry, identity] : entries)
            paths.push_back(entry);
        PendingSizes sizes = beginMeasure(paths);
        begun.push_back({&rule, folder, std::move(entries), std::move(sizes)});
        if (begun.size() > locationsAtOnce)
            takeOldest();
    }

    // The Trash: the home Trash and this user's Trash on every other file
    // system, as one item. A Trash folder that is a link isn't measured.
    const std::string& trash = environment.trashFolder;
    int64_t size = 0;
    bool anyTrash = false;
    std::vector<std::string> trashes {trash};
    trashes.insert(trashes.end(), environment.otherTrashFolders.begin(), environment.otherTrashFolders.end());
    std::vector<std::string> toMeasure;
    for (const std::string& folder : trashes) {
        // A Trash on a mount that may hang is never looked at.
        const auto type = folder.empty() || passedOver(folder) ? std::nullopt : typeAt(folder);
        if (!type || *type == FileType::symlink)
            continue;
        anyTrash = true;
        toMeasure.push_back(folder);
    }
    PendingSizes trashSizes = beginMeasure(toMeasure);
    while (!begun.empty())
        takeOldest();
    for (const int64_t one : finishMeasure(trashSizes))
        if (__builtin_add_overflow(size, one, &size))
            size = INT64_MAX;
    if (anyTrash) {
        if (size >= trashMinBytes) {
            CleanItem item;
            item.id = "trash";
            item.name = "Trash";
            item.url = trash;
            item.category = DiskCategory::rebuildable;
            item.size = size;
            item.kind = "Deleted files";
            item.whatItIs =
                "Files you already moved to the Trash. They still occupy disk space until the Trash is emptied.";
            item.createdBy = "You (and this app's 'Move to Trash').";
            item.lossIfDeleted = "Files in the Trash are deleted permanently and can't be put back.";
            item.safety = Safety::safe;
            item.action = CleanAction::emptyTrash();
            item.icon = std::string(DiskKnowledge::trashSymbol);
            items.push_back(std::move(item));
        }
    }
    return items;
}

CleanItem DiskScanner::knownLocationItem(const DiskKnowledge::PathRule& rule, const std::string& entry,
                                         int64_t size) const
{
    const std::string fileName = lastComponent(entry);
    const std::string_view relPath = rule.relPath;

    CleanItem item;
    item.id = entry;
    item.name = rule.listChildren ? fileName : std::string(rule.name);
    item.whatItIs = std::string(rule.what);
    item.safety = rule.safety;

    if (endsWith(relPath, "Caches") || relPath == ".cache") {
        const auto& hints = DiskKnowledge::cacheHints();
        if (const auto hint = hints.find(fileName); hint != hints.end()) {
            item.whatItIs = std::string(hint->second.what);
            item.safety = hint->second.safety;
        } else if (relPath == "Library/Caches") {
            item.whatItIs = "Cache for " + prettyBundleName(fileName) + ". " + std::string(rule.what);
        }
        item.name = prettyBundleName(fileName);
    }
    if (endsWith(relPath, "DerivedData")) {
        // Xcode names a project's folder "<Project>-<hash>".
        if (const size_t dash = fileName.rfind('-'); dash != std::string::npos)
            item.name = fileName.substr(0, dash);
    }
    if (relPath.find("MobileSync") != std::string_view::npos) {
        if (auto device = backupDeviceName(entry))
            item.name = std::move(*device);
    }

    item.url = entry;
    item.category = DiskCategory::rebuildable;
    item.size = size;
    item.kind = std::string(rule.name);
    item.createdBy = std::string(rule.by);
    item.lossIfDeleted = std::string(rule.loss);
    item.action = CleanAction::trash(entry);
    item.modified = FileInfo::modified(entry);
    item.icon = std::string(rule.icon);
    return item;
}

std::vector<CleanItem> DiskScanner::scanSimulators()
{
    std::vector<CleanItem> items = simulatorDevices();
    std::vector<CleanItem> runtimes = simulatorRuntimes();
    items.insert(items.end(), std::make_move_iterator(runtimes.begin()), std::make_move_iterator(runtimes.end()));
    return items;
}

std::vector<CleanItem> DiskScanner::simulatorDevices() const
{
    std::vector<CleanItem> items;
    const std::string devices = childPath(home_, "Library/Developer/CoreSimulator/Devices");
    const auto names = passedOver(devices) ? std::nullopt : listNames(devices);
    if (!names)
        return items;
    report("Measuring simulators…");
    for (const std::string& udid : *names) {
        // The folder's name becomes the argument of the removal command, so
        // only a real device folder qualifies: a UUID that its own
        // device.plist confirms.
        if (!isUuid(udid))
            continue;
        const std::string path = devices + "/" + udid;
        if (passedOver(path) || typeAt(path) != FileType::directory)
            continue;
        const auto plist = readPlistFile(path + "/device.plist");
        if (!plist || !plist->root().isDict())
            continue;
        const platform::PlistNode device = plist->root();
        if (device["UDID"].string() != udid)
            continue;
        const std::string deviceName = device["name"].string().value_or(udid);
        const std::string runtime = deviceRuntimeText(device["runtime"].string().value_or(""));
        const int64_t size = measure(path);
        if (size < deviceMinBytes)
            continue;

        CleanItem item;
        item.id = path;
        item.name = deviceName + " (" + runtime + ")";
        item.url = path;
        item.category = DiskCategory::rebuildable;
        item.size = size;
        item.kind = "Simulator device";
        item.whatItIs = "A simulated " + deviceName + " running " + runtime
            + ", with every app you installed into it and their data.";
        item.createdBy = "Xcode / Simulator.app — created when you pick a destination or add a device.";
        item.lossIfDeleted = "Apps and data installed in this simulator (logins, test data, photos added). Xcode can "
                             "create a fresh one anytime.";
        item.safety = Safety::safe;
        item.action = CleanAction::simctlDeleteDevice(udid);
        item.modified = FileInfo::modified(path + "/data");
        item.icon = std::string(DiskKnowledge::simulatorDeviceSymbol);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<CleanItem> DiskScanner::simulatorRuntimes() const
{
    // Where the tool doesn't exist (every Linux system) the status must not
    // claim to be asking it.
    const auto tool = platform::statFollow(environment.xcrunPath);
    if (!tool || tool->type != FileType::regular || ::access(environment.xcrunPath.c_str(), X_OK) != 0)
        return {};
    report("Asking Xcode about simulator runtimes…");
    const Shell::Result listing = Shell::run(environment.xcrunPath, {"simctl", "runtime", "list", "-j"},
                                             environment.runtimeListTimeoutSeconds);
    return listing.status == 0 ? runtimeItems(listing.output) : std::vector<CleanItem>{};
}

std::vector<CleanItem> DiskScanner::runtimeItems(const std::string& json)
{
    std::vector<CleanItem> items;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return items;
    const QJsonObject records = document.object();
    for (auto it = records.begin(); it != records.end(); ++it)
        if (!it.value().isObject())
            return items;

    for (auto it = records.begin(); it != records.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        // A size that isn't a whole number (or doesn't fit) reads back
        // differently with two different fallbacks.
        const QJsonValue sizeValue = record.value(QLatin1String("sizeBytes"));
        const qint64 size = sizeValue.toInteger(0);
        if (!sizeValue.isDouble() || size != sizeValue.toInteger(1) || size < 1)
            continue;
        const QJsonValue deletable = record.value(QLatin1String("deletable"));
        if (!deletable.isBool() || !deletable.toBool())
            continue;
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const QJsonValue value = record.value(QLatin1String(key));
            return value.isString() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt;
        };
        const std::string version = text("version").value_or("?");
        std::string platformName = "Simulator";
        const QStringList parts =
            QString::fromStdString(removeAll(text("runtimeIdentifier").value_or(""), runtimePrefix))
                .split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            platformName = parts.first().toStdString();
        const std::string identifier = text("identifier").value_or(it.key().toStdString());
        if (!isRuntimeIdentifier(identifier))
            continue;
        const std::string osName = platformName + " " + version;

        CleanItem item;
        item.id = "runtime:" + identifier;
        item.name = osName + " Simulator Runtime";
        item.category = DiskCategory::rebuildable;
        item.size = size;
        item.kind = "Simulator runtime";
        item.whatItIs = "The full " + osName + " operating system image that simulators of that version boot from.";
        item.createdBy = "Xcode › Settings › Components (downloaded on demand).";
        item.lossIfDeleted = "You can't run " + osName
            + " simulators until you download it again in Xcode (several GB). Devices using it become 'unavailable'.";
        item.safety = Safety::caution;
        item.action = CleanAction::simctlDeleteRuntime(identifier);
        if (const auto lastUsed = text("lastUsedAt"))
            item.lastOpened = parseInternetDate(*lastUsed);
        item.icon = std::string(DiskKnowledge::simulatorRuntimeSymbol);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace tarnwick::engine
