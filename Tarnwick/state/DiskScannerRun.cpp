#include "Tarnwick/state/DiskScannerRun.h"

namespace tarnwick::state {

ScanFn diskScannerRun(const std::string& trashFolder)
{
    (void)trashFolder;
    // The scanner's run sequence is not part of the engine yet: until it is,
    // a scan finds nothing and completes at once.
    return {};
}

} // namespace tarnwick::state
