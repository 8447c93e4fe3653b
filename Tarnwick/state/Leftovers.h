#pragma once
#include <QSettings>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Finishing what a removal cut short left behind. Deleting at once first
// moves an entry to a private name in its folder; a program killed or a
// machine turned off meanwhile leaves that name, and what is under it,
// behind. The folders where a clean deletes at once are noted in the
// settings before it starts; before the next scan walks, every private name
// in them whose run has ended is removed (it was chosen and confirmed),
// through the same checked removal as any item.
namespace tarnwick::state {

// The folders noted so far, and noting more: the parent folders of `paths`,
// which are returned.
std::vector<std::string> unfinishedRemovalFolders(const QSettings& settings);
std::vector<std::string> noteRemovalFolders(QSettings& settings, const std::vector<std::string>& paths);

struct FinishedLeftovers {
    std::vector<std::string> looked;   // the folders looked in
    std::vector<std::string> pending;  // of those, the ones that still hold a private name
    int64_t count = 0;                 // private names removed
    int64_t bytes = 0;                 // what they measured
    std::vector<std::string> failures; // "<path>: <description>"
};

// Removes every private name in `folders` (below `home`) whose run has
// ended; leaves those of runs still alive. Any thread; blocks.
FinishedLeftovers finishLeftovers(const std::string& home, const std::vector<std::string>& folders,
                                  const std::function<int64_t(const std::string&)>& measure);

// Those of `folders` that hold a private name now (a removal of this run that
// could not be put back leaves one). Any thread; blocks.
std::vector<std::string> foldersHoldingRemovalNames(const std::vector<std::string>& folders);

// The folders still to look in: those noted now, less `looked`, plus `pending`.
void keepUnfinished(QSettings& settings, const std::vector<std::string>& looked,
                    const std::vector<std::string>& pending);

} // namespace tarnwick::state
