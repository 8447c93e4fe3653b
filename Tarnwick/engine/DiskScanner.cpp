#include "Tarnwick/engine/DiskScanner.h"

#include "Tarnwick/engine/DiskKnowledge.h"

#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Trash.h"

#include <algorithm>

namespace tarnwick::engine {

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
}

void DiskScanner::sortBySize(std::vector<CleanItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
}

} // namespace tarnwick::engine
