#pragma once
#include "Tarnwick/engine/DiskCategory.h"
#include "Tarnwick/engine/DiskStatus.h"
#include "Tarnwick/engine/Safety.h"
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/views/Style.h"

#include <QString>

#include <cstdint>
#include <string_view>

// The one source of the words, symbols and colours of every category, disk
// alert level, memory-pressure level and safety rating, and of the two used
// fractions every disk and memory bar shows. Pure functions of their key.
// The words are translated (context "DiskCategory", "Safety" or "MemStats");
// symbols are system symbol names (see Style.h: symbolIcon).
namespace tarnwick::views {

// Categories: sidebar, overview cards, category header.
QString title(engine::DiskCategory category);
std::string_view icon(engine::DiskCategory category);
Tint tint(engine::DiskCategory category);
QString summary(engine::DiskCategory category);

// Disk alert level: green, orange, red.
Tint tint(engine::AlertLevel level);

// Memory pressure: exactly 4 is "Critical" (red), exactly 2 "Elevated"
// (orange); any other value, 1 included, "Normal" (green).
QString pressureLabel(int32_t pressure);
Tint pressureTint(int32_t pressure);

// Safety rating: the badge's title and symbol, its colour and the advice line.
QString title(engine::Safety safety);
std::string_view icon(engine::Safety safety);
Tint tint(engine::Safety safety);
QString advice(engine::Safety safety);

// max(0, total − available) ÷ total; 0 when total ≤ 0. Uses `available`, not `free`.
double diskUsedFraction(const engine::DiskStatus& disk);
// (app + wired + compressed) ÷ total, at most 1; 0 when total is 0.
double memoryUsedFraction(const monitor::MemStats& stats);
// part ÷ total as a double, not clamped; 0 when total is 0.
double fraction(uint64_t part, uint64_t total);

} // namespace tarnwick::views
