#pragma once
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/monitor/ProcGroup.h"

#include <cstdint>
#include <vector>

// The memory half of demo mode: a fixed memory picture and six sample
// application groups. Whether demo mode is on is engine::Demo::enabled().
namespace tarnwick::monitor::Demo {

// 16 GiB with 11.7 GB in use, elevated pressure. Built once.
const MemStats& memory();

// Six groups sorted by total memory, largest first (Xcode, Google Chrome,
// Slack, node, Simulator, Music); every process belongs to `uid`. Built anew
// at each call.
std::vector<ProcGroup> processGroups(uint32_t uid);
std::vector<ProcGroup> processGroups(); // for the current user

} // namespace tarnwick::monitor::Demo
