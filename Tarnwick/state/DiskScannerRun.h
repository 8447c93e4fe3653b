#pragma once
#include "Tarnwick/engine/DiskScanner.h"

#include <functional>
#include <string>

namespace tarnwick::state {

// Runs one whole scan on the calling (background) thread; the callbacks are
// the scanner's.
using ScanFn = std::function<void(const std::string& home, const engine::DiskScanner::Options& options,
                                  engine::DiskScanner::Progress progress, engine::DiskScanner::Publish publish,
                                  engine::DiskScanner::IsCancelled isCancelled)>;

// The scan the application runs: a fresh DiskScanner for the home folder,
// measuring the Trash at `trashFolder`, run once.
ScanFn diskScannerRun(const std::string& trashFolder);

} // namespace tarnwick::state
