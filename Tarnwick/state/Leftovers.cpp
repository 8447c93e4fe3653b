/*
 * Keeps a set of folders in the settings where an immediate delete may have left private removal
 * names behind, and clears those names out. readFolders and writeFolders store the set under one
 * key, percent-encoded, and drop the key when the set is empty. noteRemovalFolders adds the parent
 * folders of the paths before a clean. finishLeftovers then removes the names whose run has ended
 * and reports which folders still hold some, and keepUnfinished folds that report back into the
 * set. The settings are written only when the set actually changes.
 */
#include "Tarnwick/state/Leftovers.h"

#include "Tarnwick/platform/FileManager.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/RemovalName.h"
#include "Tarnwick/platform/TrashOps.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <fcntl.h>
#include <set>

namespace tarnwick::state {
namespace {

constexpr const char* foldersKey = "unfinishedRemovalFolders";

// Paths are bytes, not always UTF-8: kept percent-encoded.
std::set<std::string> readFolders(const QSettings& settings)
{
    std::set<std::string> folders;
    // toLatin1 turns each character back into one byte, so percent-decoding restores the raw path
    // bytes; the std::set drops duplicates and keeps them sorted.
    for (const QString& entry : settings.value(foldersKey).toStringList())
        folders.insert(QByteArray::fromPercentEncoding(entry.toLatin1()).toStdString());
    return folders;
}

void writeFolders(QSettings& settings, const std::set<std::string>& folders)
{
    // An empty set removes the key instead of storing an empty list.
    if (folders.empty()) {
        settings.remove(foldersKey);
        return;
    }
    QStringList list;
    for (const std::string& folder : folders)
        list.append(QString::fromLatin1(QByteArray::fromStdString(folder).toPercentEncoding("/")));
    settings.setValue(foldersKey, list);
}

} // namespace

std::vector<std::string> unfinishedRemovalFolders(const QSettings& settings)
{
    const std::set<std::string> folders = readFolders(settings);
    return {folders.begin(), folders.end()};
}

std::vector<std::string> noteRemovalFolders(QSettings& settings, const std::vector<std::string>& paths)
{
    std::set<std::string> noted;
    for (const std::string& path : paths)
        noted.insert(platform::parentFolder(path));
    std::set<std::string> folders = readFolders(settings);
    const size_t before = folders.size();
    folders.insert(noted.begin(), noted.end());
    // Nothing is written when every parent was already noted.
    if (folders.size() != before)
        writeFolders(settings, folders);
    // Returns only this call's parents, sorted and without duplicates, including any that were
    // noted before.
    return {noted.begin(), noted.end()};
}

FinishedLeftovers finishLeftovers(const std::string& home, const std::vector<std::string>& folders,
                                  const std::function<int64_t(const std::string&)>& measure)
{
    FinishedLeftovers result;
    for (const std::string& folder : folders) {
        // A folder counts as looked in even when it cannot be opened, so keepUnfinished forgets
        // it.
        result.looked.push_back(folder);
        const platform::FdGuard dir(platform::openDirAt(AT_FDCWD, folder.c_str()));
        if (!dir)
            continue; // gone with everything in it
        std::vector<platform::DirEntry> entries;
        platform::listDir(dir.get(), entries);
        bool left = false;
        for (const platform::DirEntry& entry : entries) {
            if (!platform::isRemovalName(entry.name))
                continue;
            const auto st = platform::statAt(dir.get(), entry.name.c_str());
            if (!st || !platform::removalRunEnded(entry.name)) {
                // A name that vanished before the stat leaves nothing behind; a name whose run is
                // still alive does, so the folder stays pending.
                left = left || st.has_value(); // its run still goes on: its own to finish
                continue;
            }
            // Whatever lies under the name now, as long as it stays that entry
            // while it is removed, below the home folder, through no link.
            const std::string path = (folder == "/" ? "" : folder) + "/" + entry.name;
            // Measured before removal, while there is still something to measure; with no measure
            // function the bytes stay 0.
            const int64_t size = measure ? measure(path) : 0;
            const std::string error = platform::removeNow(platform::CleanTarget {home, path, platform::identityOf(*st)});
            if (error.empty()) {
                ++result.count;
                result.bytes += size;
            } else {
                result.failures.push_back(path + ": " + error);
                // A failed removal keeps the folder pending, so it is tried again next time.
                left = true;
            }
        }
        if (left)
            result.pending.push_back(folder);
    }
    return result;
}

std::vector<std::string> foldersHoldingRemovalNames(const std::vector<std::string>& folders)
{
    std::vector<std::string> holding;
    std::vector<platform::DirEntry> entries;
    for (const std::string& folder : folders) {
        const platform::FdGuard dir(platform::openDirAt(AT_FDCWD, folder.c_str()));
        // The same vector is reused for each folder. A folder that cannot be opened or listed is
        // not reported.
        entries.clear();
        if (dir && platform::listDir(dir.get(), entries)
            && std::any_of(entries.begin(), entries.end(),
                           [](const platform::DirEntry& entry) { return platform::isRemovalName(entry.name); }))
            holding.push_back(folder);
    }
    return holding;
}

void keepUnfinished(QSettings& settings, const std::vector<std::string>& looked, const std::vector<std::string>& pending)
{
    std::set<std::string> folders = readFolders(settings);
    // The copy is compared afterwards, so the settings are written only on a change.
    const std::set<std::string> before = folders;
    for (const std::string& folder : looked)
        folders.erase(folder);
    // Pending folders are inserted after the erase, so a folder that is both looked in and pending
    // stays noted.
    folders.insert(pending.begin(), pending.end());
    if (folders != before)
        writeFolders(settings, folders);
}

} // namespace tarnwick::state
