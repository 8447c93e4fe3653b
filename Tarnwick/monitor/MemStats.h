#pragma once
#include <cstdint>

namespace tarnwick::platform { class MemoryInfo; }

namespace tarnwick::monitor {

// The machine's memory picture at one moment, in bytes. A plain value with no
// equality: every publication counts as a change. Memory in use is
// app + wired + compressed.
struct MemStats {
    uint64_t total = 0;      // physical memory
    uint64_t app = 0;        // anonymous pages of processes
    uint64_t wired = 0;      // memory the kernel can't reclaim or swap
    uint64_t compressed = 0; // held by the compressed swap cache
    uint64_t cached = 0;     // file-backed pages
    uint64_t free = 0;
    uint64_t swapUsed = 0;
    int32_t pressure = 1;    // 1 normal, 2 elevated, 4 critical; passed on unchecked

    // Reads the host now. Any thread; always a complete value: figures that
    // can't be read are 0, the pressure 1, the total the physical memory.
    static MemStats current();
    static MemStats current(const platform::MemoryInfo& source);

    // What the monitor shows before its first reading: the physical memory,
    // every other figure 0, pressure 1.
    static MemStats initial();
};

} // namespace tarnwick::monitor
