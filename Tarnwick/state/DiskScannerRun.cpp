#include "Tarnwick/state/DiskScannerRun.h"

namespace tarnwick::state {

ScanFn diskScannerRun(const std::string& trashFolder)
{
    return [trashFolder](const std::string& home, const engine::DiskScanner::Options& options,
                         engine::DiskScanner::Progress progress, engine::DiskScanner::Publish publish,
                         engine::DiskScanner::IsCancelled isCancelled) {
        engine::DiskScanner scanner(home, options, std::move(progress), std::move(publish), std::move(isCancelled));
        scanner.environment.trashFolder = trashFolder;
        scanner.run();
    };
}

} // namespace tarnwick::state
