#pragma once
#include "Tarnwick/engine/DiskScanner.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::state {

// Runs one whole scan on the calling (background) thread; the callbacks are
// the scanner's.
using ScanFn = std::function<void(const std::string& home, const engine::DiskScanner::Options& options,
                                  engine::DiskScanner::Progress progress, engine::DiskScanner::Publish publish,
                                  engine::DiskScanner::IsCancelled isCancelled)>;

// The scan the application runs: a fresh DiskScanner for the home folder,
// measuring the Trash at `trashFolder` and the folders `otherTrashFolders`
// gives at the start of the scan (none when empty), run once.
ScanFn diskScannerRun(const std::string& trashFolder,
                      std::function<std::vector<std::string>()> otherTrashFolders = {});

} // namespace tarnwick::state
