// The home-folder walk and the descriptions of the files it finds.
#include "Tarnwick/engine/DiskScanner.h"

#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/engine/HomeWalk.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <set>

namespace tarnwick::engine {

namespace {

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool oneOf(const std::string& ext, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// Code points of UTF-8 text (continuation bytes don't count).
size_t characterCount(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// The host of the first download address, when that address is a URL with one,
// spelled as the address spells it ("Example.COM"): QUrl lower-cases hosts.
// Parsed tolerantly, as browsers record addresses: a space or a "|" in the
// path or query doesn't cost the address its host.
std::optional<std::string> downloadHost(const std::vector<std::string>& origins)
{
    if (origins.empty())
        return std::nullopt;
    const QString address = QString::fromStdString(origins.front());
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The host as written: the authority after "scheme://", less any user
    // part and port. Used only when it is the same host as QUrl's (a
    // percent-encoded or otherwise rewritten host keeps QUrl's spelling).
    const qsizetype slashes = address.indexOf(QLatin1String("//"));
    if (slashes >= 0) {
        const qsizetype start = slashes + 2;
        qsizetype end = start;
        while (end < address.size() && !QStringLiteral("/?#").contains(address[end]))
            ++end;
        QString written = address.mid(start, end - start);
        written = written.mid(written.lastIndexOf(QLatin1Char('@')) + 1);
        if (written.startsWith(QLatin1Char('['))) {
            written = written.mid(1, written.indexOf(QLatin1Char(']')) - 1);
        } else if (const qsizetype colon = written.indexOf(QLatin1Char(':')); colon >= 0) {
            written.truncate(colon);
        }
        if (written.compare(url.host(), Qt::CaseInsensitive) == 0)
            return written.toStdString();
    }
    return url.host().toStdString();
}

// The first installed application whose key and the installer's stem share
// their start: the key starts with the stem, or the stem with a key of more
// than three characters. Stems under four characters match nothing.
const DiskKnowledge::InstalledApp* installedMatch(const std::string& fileName,
                                                  const std::vector<DiskKnowledge::InstalledApp>& installed)
{
    const std::string stem = DiskKnowledge::installerStem(fileName);
    if (characterCount(stem) < 4)
        return nullptr;
    for (const auto& app : installed) {
        if (app.key.starts_with(stem) || (stem.starts_with(app.key) && characterCount(app.key) > 3))
            return &app;
    }
    return nullptr;
}

// Gathers the walk's findings, in walk order, and passes its news on as
// progress texts as the walk goes, on the scanning thread.
class Gatherer final : public WalkSink, public WalkProgress {
public:
    Gatherer(const DiskScanner& scanner, DiskScanner::Progress progress,
             const std::vector<std::string>& applicationsFolders, std::function<bool(const std::string&)> passedOver)
        : scanner_(scanner)
        , progress_(std::move(progress))
        , passedOver_(std::move(passedOver))
        , installed_(DiskKnowledge::installedAppKeys(applicationsFolders))
    {
    }

    void enterFolder(const std::string&) override {}
    void leaveFolder() override {}
    void entries(uint64_t) override {}
    void measuring(const std::string&) override {} // told as it happens, below

    void scanning(const std::string& folder) override { progress_("Scanning " + tildePath(folder, scanner_.home())); }
    void measuringFolder(const std::string& path) override { progress_("Measuring " + tildePath(path, scanner_.home())); }

    void artifact(WalkedArtifact found) override
    {
        const ArtifactRule& rule = DiskKnowledge::artifactRules()[found.rule];
        CleanItem item;
        item.id = found.path;
        item.name = lastComponent(parentPath(found.path)) + "/" + lastComponent(found.path);
        item.url = found.path;
        item.category = DiskCategory::rebuildable;
        item.size = found.size;
        item.kind = rule.kind;
        item.whatItIs = rule.what;
        item.createdBy = rule.by;
        item.lossIfDeleted = rule.loss;
        item.safety = rule.safety;
        item.action = CleanAction::trash(found.path);
        item.modified = found.modified;
        item.icon = rule.icon;
        identities[found.path] = found.identity;
        result.artifacts.push_back(std::move(item));
    }

    void file(WalkedFile found) override
    {
        // Describing a file looks at it again by path: not once a mount that
        // may hang covers it (made since the walk found it).
        if (passedOver_(found.path))
            return;
        // A file with several hard links is taken once, at the first path walked.
        if (!seen_.insert({found.device, found.inode}).second)
            return;
        const auto& options = scanner_.options();
        const std::string ext = asciiLower(DiskKnowledge::pathExtension(found.path));
        identities[found.path] = found.identity;
        // Duplicates go by length: identical files can differ in the blocks
        // they occupy (an attribute block, holes, delayed allocation).
        if (found.length >= options.duplicateMin)
            result.bySize[found.length].push_back(found.path);
        if (found.size >= options.archiveMin && DiskKnowledge::archiveExts().count(ext)) {
            result.installerItems.push_back(
                scanner_.describeFile(found.path, found.size, DiskCategory::installers, found.modified, installed_));
        } else if (found.size >= options.largeFileMin) {
            result.largeItems.push_back(
                scanner_.describeFile(found.path, found.size, DiskCategory::large, found.modified, installed_));
        }
    }

    DiskScanner::WalkResult result;
    platform::FileIdentities identities; // of every file and artifact folder taken

private:
    const DiskScanner& scanner_;
    DiskScanner::Progress progress_;
    std::function<bool(const std::string&)> passedOver_;
    const std::vector<DiskKnowledge::InstalledApp> installed_;
    std::set<std::pair<uint64_t, uint64_t>> seen_;
};

} // namespace

DiskScanner::WalkResult DiskScanner::walkHome()
{
    WalkRules rules;
    rules.root = home_;
    // Never entered: what the known locations measure, the Trash (the Mac's and
    // the desktop's), the Library folder.
    // The Library folder's Linux forms hold application-managed data as it
    // does (container image layers, flatpak's store, mail stores, browser
    // profiles): removing a file there breaks the application. The Trash
    // inside ~/.local/share is measured and emptied as the Trash item.
    rules.skipPaths = {home_ + "/Library", home_ + "/.Trash", home_ + "/.local", home_ + "/.config",
                       home_ + "/.var", home_ + "/snap"};
    if (!environment.trashFolder.empty())
        rules.skipPaths.insert(platform::withoutTrailingSlash(environment.trashFolder));
    for (const auto& location : DiskKnowledge::pathRules)
        rules.skipPaths.insert(home_ + "/" + std::string(location.relPath));
    // Every Trash by its identity too: a home reached through a link spells
    // its Trash differently from the walk.
    std::vector<std::string> trashes = environment.otherTrashFolders;
    trashes.push_back(environment.trashFolder);
    for (const std::string& trash : trashes) {
        if (const auto st = trash.empty() || passedOver(trash)
                ? std::nullopt
                : platform::statPath(platform::withoutTrailingSlash(trash));
            st && st->type == platform::FileType::directory)
            rules.skipFolders.insert({st->device, st->inode});
    }
    rules.skipNames = {".git", ".svn", ".hg"};
    rules.mounts = mounts();
    for (const ArtifactRule& rule : DiskKnowledge::artifactRules()) {
        WalkRules::FolderRule folderRule{std::string(rule.dirName), {}, rule.markerInside};
        for (const auto marker : rule.markers)
            folderRule.markers.emplace_back(marker);
        rules.artifactRules.push_back(std::move(folderRule));
    }
    rules.artifactMin = artifactMin;
    rules.fileMin = std::min({options_.largeFileMin, options_.archiveMin, options_.duplicateMin});
    if (environment.allocatedSize)
        rules.sizeOf = [measure = environment.allocatedSize](const std::string& path, int64_t) { return measure(path); };

    // An applications folder on a mount that may hang (~/Applications on a
    // remote file system) is never listed.
    std::vector<std::string> applications;
    for (const std::string& folder : environment.applicationsFolders)
        if (!passedOver(folder))
            applications.push_back(folder);
    Gatherer gatherer(
        *this, [this](const std::string& text) { report(text); }, applications,
        [this](const std::string& path) { return passedOver(path); });
    HomeWalk(std::move(rules)).run(gatherer, environment.walkThreads, [this] { return cancelled(); }, &gatherer,
                                   environment.slowListing);
    for (auto& [path, identity] : gatherer.identities)
        record(path, identity);
    return std::move(gatherer.result);
}

CleanItem DiskScanner::describeFile(const std::string& path, int64_t size, DiskCategory category,
                                    std::optional<TimePoint> modified,
                                    const std::vector<DiskKnowledge::InstalledApp>& installed) const
{
    const std::string ext = DiskKnowledge::pathExtension(path);
    const std::string lowerExt = asciiLower(ext);
    const std::string fileName = lastComponent(path);
    const DiskKnowledge::FileType type = DiskKnowledge::fileType(ext);

    CleanItem item;
    item.id = path;
    item.name = fileName;
    item.url = path;
    item.category = category;
    item.size = size;
    item.kind = type.kind;
    item.whatItIs = type.what;
    item.lossIfDeleted = type.loss;
    item.safety = type.safety;
    item.action = CleanAction::trash(path);
    item.modified = modified;
    item.icon = type.icon;

    if (const auto host = downloadHost(FileInfo::whereFrom(path))) {
        item.createdBy = "Downloaded from " + *host + ".";
        item.lossIfDeleted += " You can re-download it from " + *host + ".";
    } else if (path.find("/Downloads/") != std::string::npos) {
        item.createdBy = "Saved to your Downloads folder (browser, file sharing or mail).";
    } else if (path.find("/Desktop/") != std::string::npos && oneOf(lowerExt, {"mov", "png"})) {
        item.createdBy = "Likely a screen recording / screenshot (Desktop is the default save location).";
    } else {
        item.createdBy = "Saved by you or an app into " + tildePath(parentPath(path), home_) + ".";
    }

    if (oneOf(lowerExt, {"dmg", "pkg", "zip", "xip"})) {
        if (const auto* app = installedMatch(fileName, installed)) {
            item.whatItIs += " Looks like the installer for " + app->name + ", which is already installed.";
            item.lossIfDeleted = "Nothing — " + app->name + ".app is already in Applications. Only the installer goes.";
            item.safety = Safety::safe;
        }
    }

    if (oneOf(lowerExt, {"zip", "rar", "7z", "tar", "tgz", "gz"})) {
        const std::string extracted = path.substr(0, path.size() - ext.size() - 1);
        const auto st = passedOver(extracted) ? std::nullopt : platform::statFollow(extracted);
        if (st && st->type == platform::FileType::directory) {
            item.whatItIs += " An extracted folder \"" + lastComponent(extracted) + "\" sits right next to it.";
            item.lossIfDeleted = "Only the compressed copy — the extracted folder stays.";
            item.safety = Safety::safe;
        }
    }

    item.lastOpened = FileInfo::lastOpened(path);
    return item;
}

} // namespace tarnwick::engine
