#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::platform {

// The figures of the kernel's memory report (meminfo) that the memory picture
// is made from, in bytes. A figure the kernel doesn't report is 0 (Zswap on a
// kernel without it, for instance).
struct MemoryFigures {
    uint64_t memTotal = 0;
    uint64_t memFree = 0;
    uint64_t anonPages = 0;
    uint64_t unevictable = 0;
    uint64_t mlocked = 0;
    uint64_t sUnreclaim = 0;
    uint64_t kernelStack = 0;
    uint64_t pageTables = 0;
    uint64_t zswap = 0;
    uint64_t activeFile = 0;
    uint64_t inactiveFile = 0;
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
};

// The ten-second averages of memory stall (pressure stall information), in
// percent of wall time: `some` when at least one task waited for memory,
// `full` when all non-idle tasks did.
struct MemoryPressure {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};

// Reads memory figures under a proc root that tests may replace with a
// fixture tree. Stateless apart from the root; any thread.
class MemoryInfo {
public:
    explicit MemoryInfo(std::string procRoot = "/proc");

    // ROOT/meminfo; absent when it can't be read or has no MemTotal line.
    std::optional<MemoryFigures> figures() const;
    // ROOT/pressure/memory; absent when unreadable or without a "some" line
    // (kernels without pressure stall information). A missing "full" line is 0.
    std::optional<MemoryPressure> pressure() const;

    // Physical memory in bytes from the C library (pages × page size); 0 when unknown.
    static uint64_t physicalMemory();

private:
    std::string root_;
};

} // namespace tarnwick::platform
