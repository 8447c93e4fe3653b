#pragma once
#include "Tarnwick/engine/CleanItem.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Demo mode: fixed sample data in place of scans and process snapshots.
namespace tarnwick::engine::Demo {

// Whether "--demo" is among the launch arguments after the program name.
bool enabled();
bool enabled(const std::vector<std::string>& launchArguments);

// The disk sample data: sixteen items under the made-up home folder
// "/Users/demo", all four categories present, each list largest first.
// Their ids are fixed: the path relative to that folder, or the name for the
// one simulator runtime (which has no file). Built anew at each call; `now`
// is read once for every date (N days before it for `modified`, 2N for
// `lastOpened`). Any thread.
std::map<DiskCategory, std::vector<CleanItem>> items();
std::map<DiskCategory, std::vector<CleanItem>> items(const std::function<TimePoint()>& now);

} // namespace tarnwick::engine::Demo
