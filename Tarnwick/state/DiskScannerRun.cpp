/*
 * Wraps the scanner as a ScanFn. Each call builds a fresh DiskScanner for the given home and
 * callbacks, and sets its Trash folder. When a supplier is given, it also sets the other Trash
 * folders as they are at that moment. It then runs the whole scan on the calling thread.
 */
#include "Tarnwick/state/DiskScannerRun.h"

namespace tarnwick::state {

ScanFn diskScannerRun(const std::string& trashFolder, std::function<std::vector<std::string>()> otherTrashFolders)
{
    return [trashFolder, otherTrashFolders](const std::string& home, const engine::DiskScanner::Options& options,
                         engine::DiskScanner::Progress progress, engine::DiskScanner::Publish publish,
                         engine::DiskScanner::IsCancelled isCancelled) {
        engine::DiskScanner scanner(home, options, std::move(progress), std::move(publish), std::move(isCancelled));
        scanner.environment.trashFolder = trashFolder;
        if (otherTrashFolders)
            scanner.environment.otherTrashFolders = otherTrashFolders();
        scanner.run();
    };
}

} // namespace tarnwick::state
