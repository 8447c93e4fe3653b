#include "Tarnwick/monitor/MemStats.h"

#include "Tarnwick/platform/MemoryInfo.h"

#include <algorithm>

namespace tarnwick::monitor {

namespace {

uint64_t sum(std::initializer_list<uint64_t> values)
{
    uint64_t total = 0;
    for (uint64_t v : values)
        total = v > UINT64_MAX - total ? UINT64_MAX : total + v;
    return total;
}

// A ten-second stall share at or above this many percent raises the level.
constexpr double stallPercentThreshold = 10.0;

} // namespace

MemStats MemStats::current()
{
    return current(platform::MemoryInfo());
}

MemStats MemStats::current(const platform::MemoryInfo& source)
{
    MemStats stats = initial();
    if (const auto f = source.figures()) {
        stats.total = f->memTotal;
        stats.app = f->anonPages;
        // Locked (mlock) anonymous pages are in AnonPages and in Unevictable
        // alike; they count as app memory only. meminfo doesn't split Mlocked
        // into anonymous and file pages, so at most the anonymous pages (and
        // no more than Unevictable holds) come off the wired figure.
        const uint64_t lockedAnonymous = std::min({f->mlocked, f->anonPages, f->unevictable});
        stats.wired = sum({f->unevictable - lockedAnonymous, f->sUnreclaim, f->kernelStack, f->pageTables});
        stats.compressed = f->zswap;
        stats.cached = sum({f->activeFile, f->inactiveFile});
        stats.free = f->memFree;
        stats.swapUsed = f->swapTotal > f->swapFree ? f->swapTotal - f->swapFree : 0;
    }
    if (const auto p = source.pressure()) {
        if (p->fullAvg10 >= stallPercentThreshold)
            stats.pressure = 4;
        else if (p->someAvg10 >= stallPercentThreshold)
            stats.pressure = 2;
    }
    return stats;
}

MemStats MemStats::initial()
{
    MemStats stats;
    stats.total = platform::MemoryInfo::physicalMemory();
    return stats;
}

} // namespace tarnwick::monitor
